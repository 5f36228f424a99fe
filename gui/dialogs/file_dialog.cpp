/*
 * Lets the user browse folders and pick a file to open or a name to save under. fileDialog fills
 * the state, has buildWindow create the controls, lists the first folder and blocks in runModal
 * until the dialog finishes. In between, fileEvent turns clicks and selections into navigate,
 * which changes the folder and relists it, or accept, which checks the name and either moves to a
 * folder, shows a message or ends the dialog. Folder listings come from folderRows, filtered with
 * the patterns of the selected filter. The window must exist before refreshFolder runs, since that
 * reads the filter control and fills the table by id.
 */
#include "gui/dialogs/file_dialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/paths.h"
#include "base/text.h"
#include "gui/app/api.h"
#include "gui/app/api_lists.h"
#include "gui/controls/button.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/controls/list_box.h"
#include "gui/controls/table.h"
#include "gui/core/number_text.h"
#include "gui/core/registry.h"
#include "gui/dialogs/message_boxes.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Texts: filters, globs, sizes, dates, paths

namespace {

// Empty pieces are kept: "a||b" gives "a", "", "b", and an empty text gives one empty piece. The
// result therefore has at least one element, which lets parseFilters read parts[0] without a
// check.
std::vector<std::string> splitAt(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string stripped(const std::string& s) { return std::string(stripUnicodeSpace(s)); }

// The root already ends in a slash, so it is special-cased to give "/x" and not "//x".
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder holding path: "" for "/", "/" for "/x".
std::string parentOf(const std::string& path) {
  // The empty result is what makes the parent button do nothing at the root: navigate ignores an
  // empty path.
  if (path == "/" || path.empty()) return "";
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows links, so a link to a regular file counts as one, and a dangling link does not.
bool isRegularFile(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

std::string currentDirectory() {
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small, so it doubles from 4096 bytes and the call is repeated.
  // Any other error, or a buffer already past 1 MiB, ends the search with "/" so that callers
  // still get an absolute path.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

std::vector<FileFilter> parseFilters(const std::string& text) {
  std::vector<FileFilter> out;
  std::string normalized;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\r\n" and a lone "\r" both become one "\n", so the split below has a single separator to
    // handle.
    if (text[i] == '\r') {
      normalized += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalized += text[i];
    }
  }
  for (const std::string& line : splitAt(normalized, '\n')) {
    if (stripped(line).empty()) continue;
    const std::vector<std::string> parts = splitAt(line, '|');
    FileFilter f;
    f.label = stripped(parts[0]);
    // A line without "|" serves as both label and pattern list. "Images|*.png; *.jpg;" gives the
    // patterns "*.png" and "*.jpg", the empty piece after the last ";" being dropped. With nothing
    // after the "|" the filter has no patterns, and folderRows then lists folders only.
    for (const std::string& p : splitAt(parts.size() >= 2 ? parts[1] : parts[0], ';')) {
      std::string pat = stripped(p);
      if (!pat.empty()) f.patterns.push_back(std::move(pat));
    }
    out.push_back(std::move(f));
  }
  // Keeps the list non-empty, so the filter choice has at least one entry.
  if (out.empty()) out.push_back({"Tous les fichiers", {"*"}});
  return out;
}

bool globMatch(const std::string& nameIn, const std::string& patternIn) {
  const std::string name = varno::asciiLower(nameIn), pattern = varno::asciiLower(patternIn);
  std::size_t n = 0, p = 0, mark = 0;
  std::size_t star = std::string::npos;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star == std::string::npos) {
      return false;
    } else {
      // On a mismatch the latest star takes one more byte and the pattern restarts just after it.
      // Matching "aab" with "*ab": the first "a" fits, the second is not "b", so mark moves to 1
      // and "ab" then matches to the end. Remembering only the latest star is enough, because the
      // part before it has already matched as early as it can.
      n = ++mark;
      p = star + 1;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here; stars left over match nothing, while any other leftover pattern byte
  // means no match.
  return p == pattern.size();
}

std::string fileSizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + "B";
  static const char* const units[] = {"", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Finds the highest set bit, and every 10 bits is one unit. Sizes under 1024 have returned
  // already, so a set bit exists and the loop ends. For 1536 the bit is 10, k is 1 and the text is
  // "1.5KiB"; bit 63 gives k 6, the last unit.
  int high = 63;
  while (!(bytes >> high)) --high;
  const int k = high / 10;
  double value;
  if (k >= 2) {
    // The shift leaves a number from 1024 to 1048575, which a double holds exactly. For 1572864
    // bytes k is 2, whole is 1536 and the text becomes "1.5MiB".
    const std::uint64_t whole = bytes >> (10 * (k - 1));  // remainder dropped
    value = static_cast<double>(whole) / 1024.0;
  } else {
    value = static_cast<double>(bytes) / 1024.0;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  // Trailing zeros go first, then a bare point: "10.000" becomes "10." and then "10". The point
  // stops the loop before it reaches the zero of the whole part.
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + units[k];
}

std::string fileDateText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // A time that cannot be broken down gives an empty cell instead of a wrong date.
  if (!::localtime_r(&t, &tm)) return "";
  char buf[64];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) ? std::string(buf) : "";
}

std::string normalizePath(const std::string& path) {
  // Works on the text alone and does not look at links or at whether the path exists.
  // "/a/./b//../c" becomes "/a/c", and a ".." at the root is dropped.
  const std::string full = (!path.empty() && path[0] == '/') ? path : currentDirectory() + "/" + path;
  std::vector<std::string> parts;
  for (const std::string& part : splitAt(full, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool isFolder(const std::string& path) {
  struct stat sb;
  return !path.empty() && ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// ---------------------------------------------------------------------------
// Listing

std::vector<std::vector<std::string>> folderRows(const std::string& folder, const std::vector<std::string>& patterns) {
  std::vector<std::vector<std::string>> folders, files;
  DIR* dir = ::opendir(folder.c_str());
  // Returning no rows makes a folder that cannot be read look empty in the table.
  if (!dir) return {};
  while (const dirent* e = ::readdir(dir)) {
    const std::string fname = e->d_name;
    // Hidden entries, "." and ".." among them, are never listed.
    if (fname.empty() || fname[0] == '.') continue;
    const std::string full = joinPath(folder, fname);
    struct stat target;
    // Fails for a dangling link or an entry out of reach. target is then unset, so haveTarget is
    // tested before each use, and the size and date cells stay empty.
    const bool haveTarget = ::stat(full.c_str(), &target) == 0;  // follows links
    bool dirKind;
    if (e->d_type == DT_DIR) {
      dirKind = true;
    } else if (e->d_type == DT_LNK) {
      dirKind = haveTarget && S_ISDIR(target.st_mode);  // a dangling link is a file
    } else if (e->d_type != DT_UNKNOWN) {
      dirKind = false;
    } else {
      // Some file systems do not report an entry type, so the entry itself is asked. One that has
      // vanished since readdir is skipped.
      struct stat own;
      if (::lstat(full.c_str(), &own) != 0) continue;
      dirKind = S_ISLNK(own.st_mode) ? (haveTarget && S_ISDIR(target.st_mode)) : S_ISDIR(own.st_mode);
    }
    const std::string date = haveTarget ? fileDateText(target.st_mtime) : std::string();
    if (dirKind) {
      // The trailing slash is more than decoration: fileEvent recognises folder rows by it. A file
      // name cannot contain a slash, so the two kinds cannot be confused. Folders skip the pattern
      // test and stay reachable under any filter.
      folders.push_back({fname + "/", "", date});
      continue;
    }
    const bool matches =
        std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return globMatch(fname, p); });
    if (!matches) continue;
    files.push_back({fname, haveTarget ? fileSizeText(static_cast<std::uint64_t>(target.st_size)) : "", date});
  }
  ::closedir(dir);
  // Names that differ only in ASCII case compare equal, and the stable sort leaves them in the
  // order readdir gave.
  auto byName = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return varno::compareIgnoringAsciiCase(a[0], b[0]) < 0;
  };
  std::stable_sort(folders.begin(), folders.end(), byName);
  std::stable_sort(files.begin(), files.end(), byName);
  for (auto& f : files) folders.push_back(std::move(f));
  return folders;
}

// ---------------------------------------------------------------------------
// The dialog's logic (handler threads, under the state's handlerMutex)

namespace {

// List positions count from 1, so selection 2 reads filters[1]. With no valid selection the
// pattern falls back to "*".
std::vector<std::string> currentPatterns(FileDialogState& st) {
  const std::int64_t i = api::listSelect(st.filterCombo, 1);
  if (i >= 1 && i <= static_cast<std::int64_t>(st.filters.size())) {
    return st.filters[static_cast<std::size_t>(i - 1)].patterns;
  }
  return {"*"};
}

}  // namespace

void refreshFolder(FileDialogState& st) {
  // The file system is read without the UI lock; the table is then
  // replaced in one hold, so that no frame shows it half filled.
  const std::vector<std::vector<std::string>> rows = folderRows(st.folder, currentPatterns(st));
  GuiLock hold;
  api::tableDeleteAll(st.fileTable);
  for (const auto& row : rows) api::tableAddLine(st.fileTable, row);
  // Replaces whatever was typed in the path field with the folder actually listed.
  api::setValue(st.pathField, st.folder);
}

// A path that is empty or not a folder leaves the current listing as it is. The folder is stored
// before the refresh because refreshFolder reads it from the state.
void navigate(FileDialogState& st, const std::string& path) {
  if (path.empty() || !isFolder(path)) return;
  st.folder = normalizePath(path);
  refreshFolder(st);
}

// The dialog ends only at the last line. Every earlier return keeps it open, either in a newly
// shown folder or after a message, so the user can correct the entry.
void accept(FileDialogState& st) {
  const std::string name = stripped(api::value(st.nameField));
  const std::string pathText = stripped(api::value(st.pathField));
  if (name.empty()) {
    // With no file name, the button opens the folder typed in the path field if it differs from
    // the one shown, and otherwise does nothing.
    if (!pathText.empty() && pathText != st.folder && isFolder(pathText)) navigate(st, pathText);
    return;
  }
  // A name starting with "/" replaces the shown folder instead of being joined to it.
  std::string full = name[0] == '/' ? name : joinPath(st.folder, name);
  // Naming a folder opens it rather than choosing it. The name field is cleared so that the next
  // press does not look for that name inside the new folder.
  if (isFolder(full)) {
    navigate(st, full);
    api::setValue(st.nameField, "");
    return;
  }
  if (st.saveMode) {
    const std::string last = varno::lastComponent(full);
    // The search starts at the second character, so the leading dot of a name like ".notes" does
    // not count as an extension.
    if (last.find('.', 1) == std::string::npos) {
      const std::vector<std::string> pats = currentPatterns(st);
      // An extension is added only when the filter's first pattern is "*." followed by text
      // without another star. With "*.txt", "notes" becomes "notes.txt"; with "*.*" it stays
      // "notes".
      if (!pats.empty() && pats[0].size() > 2 && pats[0].compare(0, 2, "*.") == 0 &&
          pats[0].find('*', 2) == std::string::npos) {
        full += pats[0].substr(1);
      }
    }
    const std::string parent = parentOf(full);
    if (!isFolder(parent)) {
      alert(1, "Le dossier \"" + parent + "\" n'existe pas.", st.title);
      return;
    }
    // Tested after the extension was added, so the question is about the file that will really be
    // written.
    if (isRegularFile(full) && st.confirmOverwrite) {
      const std::string message = "\"" + varno::lastComponent(full) + "\" existe déjà.\nVoulez-vous le remplacer ?";
      if (confirm(2, message, st.title) != 1) return;
    }
  } else if (!isRegularFile(full)) {
    alert(2, "\"" + name + "\" introuvable.\nVérifiez le nom du fichier et réessayez.", st.title);
    return;
  }
  // Must precede finish: fileDialog reads the chosen path as soon as runModal returns.
  st.chosen = full;
  finish(st, dialogAccept);
}

bool fileEvent(DialogState& base, Event& ev) {
  auto& st = static_cast<FileDialogState&>(base);
  if (ev.kind == EventKind::Click && ev.id == st.upButton) {
    navigate(st, parentOf(st.folder));
    return true;
  }
  if (ev.kind == EventKind::Click && ev.id == st.acceptButton) {
    accept(st);
    return true;
  }
  // Selecting a file row only copies its name to the name field, and selecting a folder row
  // changes nothing. A double click opens the folder, or accepts the file through the same checks
  // as the button.
  if ((ev.kind == EventKind::DoubleClick || ev.kind == EventKind::Selection) && ev.id == st.fileTable) {
    const std::int64_t r = api::tableSelect(st.fileTable, 1);
    if (r < 1) return true;
    const std::string cell = api::tableCell(st.fileTable, r, 1);
    const bool folderRow = !cell.empty() && cell.back() == '/';
    if (ev.kind == EventKind::DoubleClick) {
      if (folderRow) {
        // The slash that marks a folder row is removed before the name is joined to the path.
        navigate(st, joinPath(st.folder, cell.substr(0, cell.size() - 1)));
      } else {
        api::setValue(st.nameField, cell);
        accept(st);
      }
    } else if (!folderRow) {
      api::setValue(st.nameField, cell);
    }
    return true;
  }
  if (ev.kind == EventKind::Selection && ev.id == st.placesList) {
    const std::int64_t i = api::listSelect(st.placesList, 1);
    if (i >= 1 && i <= static_cast<std::int64_t>(st.places.size())) {
      navigate(st, st.places[static_cast<std::size_t>(i - 1)]);
    }
    return true;
  }
  if (ev.kind == EventKind::Selection && ev.id == st.filterCombo) {
    refreshFolder(st);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Building and running

namespace {

void buildWindow(const std::shared_ptr<FileDialogState>& st, const std::string& name,
                 const std::vector<std::string>& placeLabels) {
  GuiLock hold;
  const std::shared_ptr<Window> w = newDialogWindow(st, st->title, 720, 480);

  auto buttons = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
  buttons->dock = DockSide::DockBottom;
  addChild(w, buttons);
  // An empty label that takes the free width and so pushes the buttons to the far end of the row.
  auto spacer = newLabel("", TextAlign::Left, false);
  spacer->grow = 1.0;
  addChild(buttons, spacer);
  auto cancel = newButton("Annuler", false, true);
  auto ok = newButton(st->saveMode ? "Enregistrer" : "Ouvrir", true, false);
  if (w->theme.platform == Platform::Windows) {
    addChild(buttons, ok);
    addChild(buttons, cancel);
  } else {
    addChild(buttons, cancel);
    addChild(buttons, ok);
  }
  // Only the cancel button is tied to a result code. The accept button is kept apart by its id so
  // that fileEvent can run accept, which may refuse and leave the dialog open.
  st->buttons.push_back({cancel->id, static_cast<std::uint8_t>(dialogCancel)});
  st->acceptButton = ok->id;

  auto nameRow = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
  nameRow->dock = DockSide::DockBottom;
  addChild(w, nameRow);
  auto caption = newLabel(st->saveMode ? "Enregistrer sous:" : "Nom du fichier:", TextAlign::Left, false);
  caption->requestedWidth = 100;
  addChild(nameRow, caption);
  auto nameInput = newEdit(name, InputKind::ikText, false, "");
  nameInput->grow = 1.0;
  addChild(nameRow, nameInput);
  st->nameField = nameInput->id;
  std::vector<std::string> labels;
  for (const FileFilter& f : st->filters) labels.push_back(f.label);
  auto combo = newComboBox(labels, 0);
  combo->requestedWidth = 200;
  addChild(nameRow, combo);
  st->filterCombo = combo->id;

  auto pathRow = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
  pathRow->dock = DockSide::DockTop;
  addChild(w, pathRow);
  auto up = newButton("⬅ Parent", false, false);
  addChild(pathRow, up);
  st->upButton = up->id;
  auto pathInput = newEdit(st->folder, InputKind::ikText, false, "");
  pathInput->grow = 1.0;
  addChild(pathRow, pathInput);
  st->pathField = pathInput->id;

  auto places = newListBox(placeLabels, false);
  places->dock = DockSide::DockLeft;
  places->requestedWidth = 150;
  addChild(w, places);
  st->placesList = places->id;

  auto table = newTable(false);
  table->dock = DockSide::DockFill;
  // The columns follow the cell order of folderRows: name, size, date. fileEvent reads the name
  // back from column 1.
  table->addColumn("Nom", 300, TextAlign::Left);
  table->addColumn("Taille", 90, TextAlign::Right);
  table->addColumn("Dernière Modif.", 150, TextAlign::Left);
  addChild(w, table);
  st->fileTable = table->id;

  initialFocus(w, nameInput);
}

}  // namespace

std::string fileDialog(const std::string& title, const std::string& folder, const std::string& name,
                       const std::string& filters, bool saveMode, bool confirmOverwrite) {
  if (!canBlock()) return "";
  auto st = std::make_shared<FileDialogState>();
  st->saveMode = saveMode;
  st->confirmOverwrite = confirmOverwrite;
  st->title = title;
  st->filters = parseFilters(filters);
  st->handler = fileEvent;
  // A starting folder that is empty or does not exist is replaced by the current directory.
  st->folder = (!folder.empty() && isFolder(folder)) ? normalizePath(folder) : currentDirectory();

  std::vector<std::string> labels;
  const char* home = std::getenv("HOME");
  // The slash is part of homeDir, so the sub-folder names below are appended directly. Without
  // HOME it is "/".
  const std::string homeDir = std::string(home ? home : "") + "/";
  const std::pair<std::string, std::string> candidates[] = {
      {"Utilisateur", homeDir},
      {"Bureau", homeDir + "Desktop"},
      {"Documents", homeDir + "Documents"},
      {"Téléchargements", homeDir + "Downloads"},
      {"Dossier actuel", currentDirectory()},
      {"Ordinateur", "/"},
  };
  // Label and path are added together, so row i of the places list stays places[i - 1] even when
  // some candidates are skipped.
  for (const auto& [label, path] : candidates) {
    if (!isFolder(path)) continue;
    labels.push_back(label);
    st->places.push_back(path);
  }

  buildWindow(st, name, labels);
  {
    // Events may already arrive: the first listing takes the handler's
    // mutex like every later one.
    std::lock_guard<std::mutex> serial(st->handlerMutex);
    refreshFolder(*st);
  }
  const int code = runModal(st);
  // chosen is read only after an accept; every other ending gives the empty string.
  return code == dialogAccept ? st->chosen : std::string();
}

// The overwrite flag has no effect here, since accept asks that question only in save mode.
std::string openFileDialog(const std::string& title, const std::string& folder, const std::string& filters) {
  return fileDialog(title, folder, "", filters, false, false);
}

std::string saveFileDialog(const std::string& title, const std::string& folder, const std::string& name,
                           const std::string& filters, bool confirmOverwrite) {
  return fileDialog(title, folder, name, filters, true, confirmOverwrite);
}

}  // namespace kbgui
