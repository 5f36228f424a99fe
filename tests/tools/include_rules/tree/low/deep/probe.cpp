#include "../../high/script/s.h"
#include <high/script/s.h>
#include "../b1.h"
#include <vector>
