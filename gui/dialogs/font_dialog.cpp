/*
 * Finds font files by name alone, groups them into families and styles, and runs the dialog in
 * which the user picks one. A scan turns file names into faces; the sorted family list is drawn
 * from those, and picking a family rebuilds the style list together with the vector of faces
 * behind it. List rows are matched to these vectors by position, so a list and its vector must
 * change together. Events arrive with the dialog's handlerMutex held, and the dialog function
 * takes the same mutex for the first selection and for reading the answer. The caller's choice is
 * written only after an accepted dialog.
 */
#include "gui/dialogs/font_dialog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/text.h"
#include "gui/app/api.h"
#include "gui/app/api_lists.h"
#include "gui/controls/check_box.h"
#include "gui/controls/font_preview.h"
#include "gui/controls/label.h"
#include "gui/controls/list_box.h"
#include "gui/controls/spin.h"
#include "gui/core/registry.h"
#include "base/unicase.h"
#include <unordered_set>

namespace kbgui {

namespace {

// Walks one font folder, appending faces until out holds maxFontFaces.
// Subfolders wait in a stack and are walked after the other entries of
// the folder being read, the last found first. False when the scan is
// full.
bool walkFolder(const std::string& top, std::vector<FontFace>& out) {
  std::vector<std::string> pending{""};  // paths below top
  while (!pending.empty()) {
    // Copied, not referenced, because pop_back destroys the element. The empty path stands for top
    // itself and gets no slash.
    std::string rel = pending.back();
    pending.pop_back();
    std::string folder = rel.empty() ? top : top + "/" + rel;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;  // ends this font folder's walk only
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string sub = rel.empty() ? name : rel + "/" + name;
      unsigned char type = e->d_type;
      // Some file systems don't report entry types through readdir. lstat then decides without
      // following a link, so links are still recognised and skipped below; an entry that can't be
      // examined is passed over.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (lstat((top + "/" + sub).c_str(), &st) != 0) continue;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      // Skipping links keeps a link to a parent folder from sending the walk round in a loop.
      if (type == DT_LNK) continue;
      if (type == DT_DIR) {
        pending.push_back(sub);
        continue;
      }
      FontFace face;
      if (!fontFaceOf(name, top + "/" + sub, face)) continue;
      out.push_back(std::move(face));
      if (out.size() >= maxFontFaces) {
        // The early return bypasses the closedir after the loop, so the folder handle is released
        // here. The false result also makes scanFonts leave out the remaining font folders.
        closedir(dir);
        return false;
      }
    }
    closedir(dir);
  }
  return true;
}

}  // namespace

bool lessIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return varno::compareIgnoringAsciiCase(a, b) < 0;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) { return varno::equalsIgnoringAsciiCase(a, b); }

std::vector<std::string> fontDirs() {
  const char* home = std::getenv("HOME");
  std::string h = std::string(home ? home : "") + "/";
  return {"/usr/share/fonts", "/usr/local/share/fonts", h + ".fonts", h + ".local/share/fonts"};
}

bool fontFaceOf(const std::string& fileName, const std::string& path, FontFace& out) {
  // The extension starts at the last "."; one that begins or ends the
  // name does not count.
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return false;
  std::string ext = varno::asciiLower(fileName.substr(dot));
  if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") return false;
  std::string name = fileName.substr(0, dot);
  out.family = name;
  out.style = "Regular";
  out.path = path;
  // "Noto-Sans-Bold.ttf" has its last dash at 9 and gives family "Noto-Sans", style "Bold".
  // "-Odd.ttf" has its only dash at 0, so the family stays "-Odd" and the style "Regular".
  // "Odd-.ttf" gives an empty style.
  std::size_t dash = name.rfind('-');
  if (dash != std::string::npos && dash >= 1) {
    out.family = name.substr(0, dash);
    out.style = name.substr(dash + 1);
  }
  return true;
}

std::vector<FontFace> scanFonts(const std::vector<std::string>& dirs) {
  std::vector<FontFace> out;
  for (const std::string& dir : dirs) {
    struct stat st {};
    // A font folder that doesn't exist is passed over. stat follows links, so a listed folder may
    // itself be a link, unlike the entries below it.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!walkFolder(dir, out)) break;
  }
  return out;
}

std::vector<FontFace> scanFonts() { return scanFonts(fontDirs()); }

std::vector<std::string> fontFamilies(const std::vector<FontFace>& fonts) {
  std::vector<std::string> families;
  std::unordered_set<std::string> seen;
  for (const FontFace& f : fonts) {
    if (seen.insert(f.family).second) families.push_back(f.family);
  }
  // Duplicates were dropped byte for byte, so "Arial" and "arial" both remain; they compare equal
  // here, and the stable sort keeps them in the order found.
  std::stable_sort(families.begin(), families.end(), lessIgnoringAsciiCase);
  return families;
}

std::vector<FontFace> facesOf(const std::vector<FontFace>& fonts, const std::string& family) {
  std::vector<FontFace> shown;
  for (const FontFace& f : fonts) {
    if (f.family == family) shown.push_back(f);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const FontFace& a, const FontFace& b) { return lessIgnoringAsciiCase(a.style, b.style); });
  return shown;
}

bool styleIsBold(const std::string& style) {
  std::string t = varno::asciiLower(style);
  // Matches anywhere in the style, so "SemiBold" counts as bold, and "BoldItalic" is both bold and
  // italic.
  return t.find("bold") != std::string::npos || t.find("black") != std::string::npos ||
         t.find("heavy") != std::string::npos;
}

bool styleIsItalic(const std::string& style) {
  std::string t = varno::asciiLower(style);
  return t.find("italic") != std::string::npos || t.find("oblique") != std::string::npos;
}

const std::vector<std::string> standardFontSizes = {"8",  "9",  "10", "11", "12", "14", "16",
                                                    "18", "20", "24", "28", "36", "48", "72"};

FontFace currentFont(FontDialogState& st) {
  // Selections count from 1, the vector from 0: row 3 is shown[2]. The range check also covers a
  // list without a selection and an empty `shown`.
  std::int64_t i = api::listSelect(st.styleList, 1);
  if (i >= 1 && i <= static_cast<std::int64_t>(st.shown.size())) {
    return st.shown[static_cast<std::size_t>(i - 1)];
  }
  return {};
}

void updateFontPreview(FontDialogState& st) {
  FontFace face = currentFont(st);
  double size = api::valueNum(st.sizeSpin);
  bool under = api::value(st.underlineCheck) == "1";
  {
    // The control values were read above; the UI lock is held just for writing the preview's
    // fields, so that they change together. The cast gives null if the id no longer names a
    // preview, and nothing is written.
    GuiLock lock;
    if (auto* p = dynamic_cast<FontPreview*>(control(st.preview).get())) {
      p->path = face.path;
      p->size = size;
      p->underline = under;
      markDirty(p);
    }
  }
  wakeUI();
}

void showStyles(FontDialogState& st, const std::string& family, const std::string& preferred) {
  st.shown = facesOf(st.fonts, family);
  api::listDeleteAll(st.styleList);
  // The first row is the fallback. With Bold, Italic, Regular listed, preferred "italic" selects
  // 2, an empty one selects 3, and "Medium" selects 1, since "Regular" is looked for only when
  // nothing is preferred. Of several matching rows the last wins.
  std::int64_t sel = 1;
  std::int64_t i = 0;
  for (const FontFace& face : st.shown) {
    ++i;
    api::listAdd(st.styleList, face.style);
    if (equalIgnoringAsciiCase(face.style, preferred)) {
      sel = i;
    } else if (preferred.empty() && equalIgnoringAsciiCase(face.style, "Regular")) {
      sel = i;
    }
  }
  if (!st.shown.empty()) api::listSelectPlus(st.styleList, sel);
  updateFontPreview(st);
}

// Runs from dialogDispatch, which already holds handlerMutex; that mutex isn't recursive, so it
// must not be locked again here. True ends the event's handling; false leaves it to the
// dispatcher, which is how the buttons and the close box finish the dialog.
bool fontEvent(DialogState& base, Event& ev) {
  auto& st = static_cast<FontDialogState&>(base);
  if (ev.kind == EventKind::Change && (ev.id == st.sizeSpin || ev.id == st.underlineCheck)) {
    updateFontPreview(st);
    return true;
  }
  if (ev.kind != EventKind::Selection) return false;
  if (ev.id == st.familyList) {
    std::int64_t i = api::listSelect(st.familyList, 1);
    if (i < 1 || i > static_cast<std::int64_t>(st.families.size())) return true;
    // Read before showStyles empties the list, so that the style carries over to the new family
    // when it has one of the same name.
    std::string style = api::listItem(st.styleList, api::listSelect(st.styleList, 1));
    showStyles(st, st.families[static_cast<std::size_t>(i - 1)], style);
    return true;
  }
  if (ev.id == st.styleList) {
    updateFontPreview(st);
    return true;
  }
  if (ev.id == st.sizeList) {
    std::int64_t i = api::listSelect(st.sizeList, 1);
    if (i >= 1 && i <= static_cast<std::int64_t>(standardFontSizes.size())) {
      // The spin holds the size that the preview and the result use; the list merely fills it in.
      // Row 6 is index 5 and sets "14".
      api::setValue(st.sizeSpin, standardFontSizes[static_cast<std::size_t>(i - 1)]);
    }
    updateFontPreview(st);
    return true;
  }
  return false;
}

int fontDialog(FontChoice& choice, const std::string& title, const std::string& sample) {
  if (!canBlock()) return 2;
  auto st = std::make_shared<FontDialogState>();
  st->handler = fontEvent;
  // Scanning happens before the UI lock is taken, so a slow disk doesn't hold up the interface.
  st->fonts = scanFonts();
  st->families = fontFamilies(st->fonts);
  const double startSize = choice.size > 0 ? choice.size : 14;
  {
    GuiLock lock;
    auto w = newDialogWindow(st, title, 680, 460);
    addButtonRow(*st, w, {{"Annuler", dialogCancel}, {"OK", dialogAccept}});

    auto preview = newFontPreview(choice.path, startSize, choice.underline, sample);
    preview->requestedHeight = 96;
    preview->dock = DockSide::DockBottom;
    st->preview = addChild(w, preview)->id;

    auto options = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
    options->dock = DockSide::DockBottom;
    addChild(w, options);
    st->underlineCheck = addChild(options, newCheckBox("Souligné", choice.underline, false))->id;

    auto main = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
    main->dock = DockSide::DockFill;
    addChild(w, main);
    // The columns take the whole height and their lists what is left under
    // the captions (and the size field): a list asks for two rows only, so
    // none runs past the bottom of the dialog.
    auto column = [&](const std::string& caption) {
      auto c = newSupercontrol(LayoutKind::LayoutVertical, -1);
      c->stretch = true;
      addChild(main, c);
      addChild(c, newLabel(caption, TextAlign::Left, false));
      return c;
    };
    auto list = [&](const std::shared_ptr<Supercontrol>& c, const std::vector<std::string>& items) {
      auto l = newListBox(items, false);
      l->grow = 1.0;
      l->requestedHeight = 2 * w->theme.rowHeight + 4;
      return addChild(c, l)->id;
    };
    auto familyColumn = column("Famille");
    familyColumn->grow = 1.0;
    st->familyList = list(familyColumn, st->families);
    auto styleColumn = column("Style");
    styleColumn->requestedWidth = 170;
    // Starts empty; showStyles fills it once a family is selected.
    st->styleList = list(styleColumn, {});
    auto sizeColumn = column("Size");
    sizeColumn->requestedWidth = 90;
    st->sizeSpin = addChild(sizeColumn, newSpin(startSize, 4, 400, 1))->id;
    st->sizeList = list(sizeColumn, standardFontSizes);
  }
  if (!st->families.empty()) {
    // The window is already listed, so an event could reach fontEvent while this first selection
    // is being made; the mutex keeps the two apart. It is taken after the UI lock has been
    // released, matching dialogDispatch's order of mutex first, then UI lock.
    std::lock_guard<std::mutex> serial(st->handlerMutex);
    std::size_t i = 0;
    // The family must match byte for byte; an unknown or empty one leaves index 0, the first
    // family.
    auto it = std::find(st->families.begin(), st->families.end(), choice.family);
    if (it != st->families.end()) i = static_cast<std::size_t>(it - st->families.begin());
    api::listSelectPlus(st->familyList, static_cast<std::int64_t>(i) + 1);
    showStyles(*st, st->families[i], choice.style);
  }
  int r = runModal(st);
  if (r != 1) return 2;
  // The dialog can be done while a handler is still running, so `shown` and the selection are read
  // under the mutex. With no fonts found, the face is empty and OK hands back empty family, style
  // and path, but still the size and underlining.
  std::lock_guard<std::mutex> serial(st->handlerMutex);
  FontFace face = currentFont(*st);
  choice.family = face.family;
  choice.style = face.style;
  choice.path = face.path;
  choice.size = api::valueNum(st->sizeSpin);
  choice.bold = styleIsBold(face.style);
  choice.italic = styleIsItalic(face.style);
  choice.underline = api::value(st->underlineCheck) == "1";
  return 1;
}

}  // namespace kbgui
