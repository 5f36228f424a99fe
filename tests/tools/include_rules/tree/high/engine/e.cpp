#include "high/script/s.h"
#include "low/b2.h"
#include "high/top.h"
