// The package `interface`: windows and controls of the kbgui toolkit for
// Varno+ programs. Start-up registers it; the program runner asks
// loopNeeded after the main file to hand the program over to the GUI loop.
#pragma once

#include "lang/interp.h"

namespace varno {

void initInterface();
// The program left windows open without having run the GUI loop itself.
bool interfaceLoopNeeded(Interp& ctx);
// Marks the loop as run for this interpreter (the runner runs it next).
void interfaceMarkLoopRan(Interp& ctx);

}  // namespace varno
