#include "high/engine/e.h"
#include "low/b2.h"
