#include "low/a.h"
#include "low/b1.h"
#include "low/c.h"
#include <vector>
#include "local.h"
#include "high/script/x.h"
