// The built-in catalogue and its lookups. The list is filled lazily (the
// first lookup, or the palette file's loader), always under the GUI lock.

#include "studio/formdesigner/form_catalogue.h"

#include "gui/core/registry.h"
#include "gui_package/kinds.h"
#include "gui_package/vocabulary.h"
#include "studio/formdesigner/form_model.h"
#include "studio/formdesigner/form_names.h"

namespace varno {

namespace {

// Builds the designer's kind entries from the toolkit's kind rows and answers lookups on them from
// one shared, replaceable list. A lookup fills the list if it is empty, then resolves a kind to
// pointers: the window entry kept apart, the first match in the list, or a fallback. Property
// searches then go through the base, the kind itself and the common sheet. Replacing the list
// leaves earlier pointers into it dangling, so the GUI lock must span both the resolving and the
// use of the result.
std::vector<PaletteEntry>& catalogue() {
  static std::vector<PaletteEntry> list;
  return list;
}

std::vector<std::string> strings(std::span<const std::string_view> words) {
  return std::vector<std::string>(words.begin(), words.end());
}

PropDef defOf(std::string_view name, PropKind kind, std::string_view value, std::span<const std::string_view> choices) {
  return prop(std::string(name), kind, std::string(value), strings(choices));
}
PropDef defOf(const ui::KindProp& p) { return defOf(p.name, p.kind, p.value, p.choices); }

// A kind's own properties, each shared group it names in its place.
std::vector<PropDef> ownProps(const ui::ControlKind& k) {
  std::vector<PropDef> props;
  for (const ui::KindProp& p : k.props) {
    if (p.group == ui::KindGroup::None) {
      props.push_back(defOf(p));
      continue;
    }
    for (const ui::KindProp& g : ui::groupProps(p.group)) props.push_back(defOf(g));
  }
  return props;
}

const PaletteEntry& windowEntryRef() {
  static const PaletteEntry e = [] {
    const ui::ControlKind& k = ui::windowKind();
    PaletteEntry w;
    w.kind = k.name;
    w.base = k.name;
    w.container = k.traits.container;
    w.letter = k.glyph;
    // Unlike entry(), this does not put the common events in front: the window offers just those
    // of its row.
    w.events = strings(k.events);
    w.props = ownProps(k);
    return w;
  }();
  return e;
}

// The control vocabulary's designer sheet: what a program can write on every
// control, with the designer's defaults.
const std::vector<PropDef>& commonPropsRef() {
  static const std::vector<PropDef> props = [] {
    std::vector<PropDef> defs;
    for (const ui::ControlProperty* p : ui::designSheet())
      defs.push_back(defOf(p->name, p->design.kind, p->design.value, p->design.choices));
    return defs;
  }();
  return props;
}

// What an unknown kind resolves to: no properties of its own, drawn as a
// label. Its `kind` is left empty in views; findEntry fills it in copies.
const PaletteEntry& fallbackRef() {
  static const PaletteEntry e = [] {
    PaletteEntry f;
    // This base differs from the unknown kind's name, so resolveKindIn goes on to look up
    // "etiquette" and the unknown kind gets that entry's properties as its base ones.
    f.base = "etiquette";
    f.letter = "?";
    return f;
  }();
  return e;
}

std::vector<PaletteEntry> builtIns() {
  std::vector<PaletteEntry> v;
  v.reserve(ui::controlKinds().size());
  for (const ui::ControlKind& k : ui::controlKinds())
    v.push_back(entry(std::string(k.name), std::string(k.section), std::string(k.glyph), k.traits.container,
                      ownProps(k), strings(k.events)));
  return v;
}

void ensureFilled() {
  // Emptiness is the only sign of an unfilled list. setUserEntries puts the built-ins first, so
  // user entries it stored are not overwritten here. The caller holds the GUI lock.
  if (catalogue().empty()) catalogue() = builtIns();
}

const PaletteEntry* firstOf(const std::vector<PaletteEntry>& list, const std::string& kind) {
  // Tested before the list, so an entry stored there under the window's name is never reached.
  if (kind == ui::windowKind().name) return &windowEntryRef();
  for (const PaletteEntry& e : list)
    if (e.kind == kind) return &e;
  return nullptr;
}

const PropDef* findIn(const std::vector<PropDef>& props, std::string_view key) {
  for (const PropDef& p : props)
    if (p.name == key) return &p;
  return nullptr;
}

}  // namespace

const std::vector<std::string>& commonEvents() {
  static const std::vector<std::string> ev = strings(ui::commonKindEvents());
  return ev;
}

const std::vector<std::string>& layoutNames() {
  static const std::vector<std::string> names = strings(ui::layoutKinds());
  return names;
}

PaletteEntry entry(std::string kind, std::string category, std::string letter, bool container,
                   std::vector<PropDef> props, std::vector<std::string> extraEvents) {
  PaletteEntry e;
  // Copied before the next line moves `kind` away; in the other order the base would be lost.
  e.base = kind;
  e.kind = std::move(kind);
  e.category = std::move(category);
  e.letter = std::move(letter);
  e.container = container;
  e.props = std::move(props);
  e.events = commonEvents();
  e.events.insert(e.events.end(), extraEvents.begin(), extraEvents.end());
  return e;
}

std::vector<PropDef> commonProps() { return commonPropsRef(); }

bool sheetWrites(const ui::ControlProperty& p, std::string_view text, bool absolute) {
  using R = ui::DesignRule;
  switch (p.design.rule) {
    case R::Filled: return !text.empty();
    case R::Cleared: return !isTrue(text);
    // Compared as text: with a default of "12", "12" and "" are left out, while "14" and even
    // "12.0" are written.
    case R::Changed: return !text.empty() && text != p.design.value;
    // Text that reads as no number counts as 0, so it is left out like "0" or "-3".
    case R::Positive: return pnum(text, 0) > 0;
    case R::Placed: return absolute;
  }
  return false;
}

void initPalette() {
  kbgui::GuiLock hold;
  catalogue() = builtIns();
}

void setUserEntries(std::vector<PaletteEntry> user) {
  // Built before the lock is taken, which is then held just for the swap.
  std::vector<PaletteEntry> list = builtIns();
  list.insert(list.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  kbgui::GuiLock hold;
  catalogue() = std::move(list);
}

std::vector<PaletteEntry> paletteEntries() {
  kbgui::GuiLock hold;
  ensureFilled();
  return catalogue();
}

// The search order must stay that of allProps. If a base defines a property with default "A" and a
// user kind redefines it with "B", the base's "A" is found.
const PropDef* KindView::def(std::string_view key) const {
  if (window) return findIn(entry->props, key);
  if (baseEntry)
    if (const PropDef* p = findIn(baseEntry->props, key)) return p;
  if (const PropDef* p = findIn(entry->props, key)) return p;
  return findIn(commonPropsRef(), key);
}

KindView resolveKindIn(const std::vector<PaletteEntry>& list, const std::string& kind) {
  KindView v;
  v.window = kind == ui::windowKind().name;
  const PaletteEntry* e = firstOf(list, kind);
  v.entry = e ? e : &fallbackRef();
  // Only one level is followed: for a user kind based on another user kind, baseEntry is that
  // second entry, and its own base is not looked up.
  if (!v.window && v.entry->base != kind) {
    const PaletteEntry* b = firstOf(list, v.entry->base);
    // A base absent from the list still yields an entry, so baseEntry is non-null whenever the
    // base differs from the kind.
    v.baseEntry = b ? b : &fallbackRef();
  }
  return v;
}

KindView resolveKind(const std::string& kind) {
  ensureFilled();
  return resolveKindIn(catalogue(), kind);
}

PaletteEntry findEntry(const std::string& kind) {
  kbgui::GuiLock hold;
  ensureFilled();
  const PaletteEntry* e = firstOf(catalogue(), kind);
  if (e) return *e;
  PaletteEntry f = fallbackRef();
  f.kind = kind;
  return f;
}

std::vector<PropDef> allProps(const std::string& kind) {
  // Held until `out` is complete, since the view points into the shared list.
  kbgui::GuiLock hold;
  KindView v = resolveKind(kind);
  if (v.window) return v.entry->props;
  std::vector<PropDef> out;
  if (v.baseEntry) out = v.baseEntry->props;
  // Names are checked against what is already in `out`, so a name repeated within the kind's own
  // list is also kept once. The common ones are appended unchecked; on a clash the earlier
  // definition is the one def() returns.
  for (const PropDef& p : v.entry->props)
    if (!findIn(out, p.name)) out.push_back(p);
  const auto& common = commonPropsRef();
  out.insert(out.end(), common.begin(), common.end());
  return out;
}

bool isContainerKind(const std::string& kind) {
  kbgui::GuiLock hold;
  KindView v = resolveKind(kind);
  // Either flag is enough: a user kind over a container takes children even if its own flag is
  // false.
  if (v.entry->container) return true;
  return v.baseEntry && v.baseEntry->container;
}

std::string baseOf(const std::string& kind) {
  kbgui::GuiLock hold;
  return resolveKind(kind).entry->base;
}

bool madeByParent(const std::string& kind) {
  // The lock is released once baseOf has copied the name, as the kind rows are not part of the
  // replaceable list. A base that has no row, such as another user kind, gives false.
  const ui::ControlKind* k = ui::findKind(baseOf(kind));
  return k && ui::madeByParent(*k);
}

std::string childKindOf(const std::string& kind) {
  const ui::ControlKind* k = ui::kindMadeUnder(baseOf(kind));
  return k ? std::string(k->name) : std::string();
}

}  // namespace varno
