#pragma once
#include "shell/screen.h"
