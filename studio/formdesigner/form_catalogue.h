// The control catalogue of the form designer: which kinds of control a form
// can hold and what each offers (palette section and glyph, whether it takes
// children, its typed properties with defaults, its events).
//
// One process-wide list: the built-in kinds, one per row of the kind rows
// (gui_package/kinds.h, `ui::controlKinds`), then the user kinds of the
// project's palette file (studio/palette_file.h). The window entry is never
// stored in it: `findEntry` and the lookups answer "fenetre" apart. Every
// operation here takes the toolkit's GUI lock (re-entrant), which
// serialises them with the designer's canvas and the GUI package; lookups
// hand out copies.
//
// Invariants: the list is empty or starts with the built-ins in the order
// of their rows; kinds are compared exactly, so the first entry of a kind
// shadows any later one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/propdef.h"
#include "gui_package/vocabulary.h"

namespace varno {

struct PaletteEntry {
  std::string kind;      // the catalogue key
  std::string category;  // palette section; empty for the window and unknown kinds
  std::string base;      // the built-in kind that renders it; == kind for built-ins
  bool container = false;
  std::vector<PropDef> props;  // own properties, common ones excluded
  std::string ctor;            // constructor expression of a user kind
  std::vector<std::string> events;
  std::string letter;  // one UTF-8 glyph
};

// The eight events every built-in control offers, in order.
const std::vector<std::string>& commonEvents();
// The seven layouts, in order: the choices of every "disposition".
const std::vector<std::string>& layoutNames();

// A built-in entry: base = kind, no ctor, events = the common ones then extra.
PaletteEntry entry(std::string kind, std::string category, std::string letter, bool container,
                   std::vector<PropDef> props, std::vector<std::string> extraEvents);
// The twelve properties appended to every kind but the window: the control
// vocabulary's designer sheet.
std::vector<PropDef> commonProps();
// Whether a form writes a sheet property into its source, and the preview
// shows it, for the text the node holds under the property's name (its
// default included); `absolute` when the node's parent lays it out at
// absolute positions.
bool sheetWrites(const ui::ControlProperty& p, std::string_view text, bool absolute);

// Replaces the whole catalogue with the built-ins.
void initPalette();
// Replaces the whole catalogue with the built-ins followed by `user`.
void setUserEntries(std::vector<PaletteEntry> user);
// A copy of the catalogue as it stands (built-ins first), filled if empty.
std::vector<PaletteEntry> paletteEntries();

// The kind's entry: the window entry for "fenetre", else the first entry
// of that kind, else a fallback drawn like a label (base "etiquette",
// letter "?").
PaletteEntry findEntry(const std::string& kind);
// Every property of the kind: the base's first for a user or unknown kind,
// then its own not already named, then the common ones (none for "fenetre").
std::vector<PropDef> allProps(const std::string& kind);
bool isContainerKind(const std::string& kind);
std::string baseOf(const std::string& kind);
// Whether a node of the kind (a user kind: of its base) is made by its
// parent's method, as a page by its tabs: it stands under that parent only
// and is never moved out of it.
bool madeByParent(const std::string& kind);
// The kind of the nodes a node of the kind holds, each made by one of its
// methods (a tab control's pages), or "": such a node holds nothing else
// and shows one of them at a time.
std::string childKindOf(const std::string& kind);

// --- Lookups without copies, for the hot paths (property reads during
// generation). The caller holds the GUI lock for as long as it uses the
// view: the pointers point into the catalogue.
struct KindView {
  const PaletteEntry* entry = nullptr;      // never null
  const PaletteEntry* baseEntry = nullptr;  // null unless base != kind
  bool window = false;
  // The first definition named key in allProps order, or null.
  const PropDef* def(std::string_view key) const;
};
KindView resolveKind(const std::string& kind);

// The same, against a list that is not (yet) the catalogue: the palette
// file reader resolves bases among the user kinds read before.
KindView resolveKindIn(const std::vector<PaletteEntry>& list, const std::string& kind);

}  // namespace varno
