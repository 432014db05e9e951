#pragma once
#include "masks/mask.h"
