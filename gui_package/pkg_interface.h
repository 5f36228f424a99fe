// The package `interface`: windows and controls of the kbgui toolkit for
// Varno+ programs. Start-up registers it; the program runner asks
// loopNeeded after the main file to hand the program over to the GUI loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/interp.h"

namespace varno {

void initInterface();
// The program left windows open without having run the GUI loop itself.
bool interfaceLoopNeeded(Interp& ctx);
// Runs the GUI loop for this interpreter, once (its lock held on entry and
// on return, left meanwhile). Should the display go away meanwhile, the
// program ends there: the interpreter is stopped, its closers run,
// standard output is flushed and the process exits with status 1.
void interfaceRunLoop(Interp& ctx);
// The program had windows to show and the GUI loop could not start (no
// display): its windows were never seen, so its end is a failure.
bool interfaceLoopFailed(Interp& ctx);

// The picture decoder of `interface.icone` belongs to a higher layer (the
// reports' decoders), so start-up installs it here. It returns RGBA pixels
// (4 bytes each, rows top-down) and throws on any failure; without one,
// every icon is refused.
struct IconPicture {
  int64_t width = 0, height = 0;
  std::string pixels;
};
using IconDecoder = IconPicture (*)(const std::string& path);
void setIconDecoder(IconDecoder decode);

// What the reference publishes beside the function and method rows: the
// control properties (the property rows, a name twice where kinds split
// it) and the handler slots of the events ("surclic"..., "surevenement"),
// each with its description, in the rows' order.
struct ReferenceRow {
  std::string name, description;
};
std::vector<ReferenceRow> interfacePropertyRows();
std::vector<ReferenceRow> interfaceEventRows();
// The handler slots the code editor offers, in the order it offers them:
// the events' slots, then "surevenement".
std::vector<std::string> offeredEventSlots();
// The fields of the event table a handler receives.
std::string interfaceEventFields();
// Which controls send which events: what every control gets from the
// mouse and the keyboard, then one row per constructor with the events
// that control sends of its own.
std::string interfaceControlEventsIntro();
std::vector<ReferenceRow> interfaceControlEventRows();

// The methods of each kind as the reference lists them, from the rows the
// package registers: a kind's own methods in registration order, with the
// call's form, the kinds of its arguments, what it gives and what it does,
// and what interfaceControlEventRows says of the kind's own events. Kind
// "*" holds the methods every control has; a kind with no method of its
// own has none listed. The methods of the kinds built above the package
// (the editor, the designers) are known by their documentation pair only:
// `typed` is false for them.
struct MethodReference {
  std::string call;    // "kanban:ajouter(liste, texte)"
  std::string kinds;   // "entier, texte"; "" without arguments
  std::string result;  // "" when it gives nothing
  std::string text;
  bool typed = true;
};
struct KindReference {
  std::string kind;
  std::vector<MethodReference> methods;
  std::string events;  // "" when the kind raises none of its own
};
std::vector<KindReference> interfaceKindReference();

}  // namespace varno
