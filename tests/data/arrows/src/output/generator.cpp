#include "masks/mask.h"
#include "masks/mask_file.h"
#include "queue/spooler.h"
#include <vector>
