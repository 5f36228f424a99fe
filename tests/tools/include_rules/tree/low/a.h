#include "low/a.h"
#include "high/engine/e.h"
