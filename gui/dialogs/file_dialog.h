// The file dialog: the toolkit's own chooser for a file to open or a name
// to save under. A modal dialog with a list of places, a path field, a
// table of the shown folder's sub-folders and matching files, a name field,
// a filter choice and the buttons. It reads the file system itself and
// reaches its controls only through the control API by id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs/modal.h"

namespace kbgui {

struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;  // globs: "*" and "?"
};

// The dialog's state. Its fields after DialogState's are written by the
// opening thread before the window is shown, then only by fileEvent,
// which dialogDispatch runs under `handlerMutex`: two quick clicks on
// places, handled on two threads, never interleave two listings.
struct FileDialogState : DialogState {
  bool saveMode = false;
  bool confirmOverwrite = false;
  std::string title;                // of the window and of the message boxes it opens
  std::string folder;               // absolute and normalized
  std::string chosen;               // set just before the dialog finishes with 1
  std::vector<FileFilter> filters;  // never empty
  std::vector<std::string> places;  // folder paths, in the order of the list
  std::int64_t pathField = 0;
  std::int64_t nameField = 0;
  std::int64_t fileTable = 0;
  std::int64_t filterCombo = 0;
  std::int64_t placesList = 0;
  std::int64_t upButton = 0;
  std::int64_t acceptButton = 0;
};

// The chosen path, or "" when cancelled, closed or when the caller may not
// block (a warning is written then).
std::string fileDialog(const std::string& title, const std::string& folder, const std::string& name,
                       const std::string& filters, bool saveMode, bool confirmOverwrite);
std::string openFileDialog(const std::string& title, const std::string& folder, const std::string& filters);
std::string saveFileDialog(const std::string& title, const std::string& folder, const std::string& name,
                           const std::string& filters, bool confirmOverwrite);

// --- The parts, for the dialog and its tests ---------------------------------

// One filter a line ("label|*.a;*.b"); never empty.
std::vector<FileFilter> parseFilters(const std::string& text);
// ASCII case-blind glob over bytes, one back-track point: linear in practice.
bool globMatch(const std::string& name, const std::string& pattern);
// "512B", "1.5KiB", "1MiB": the remainder is dropped before the last
// division from MiB on.
std::string fileSizeText(std::uint64_t bytes);
// "yyyy-MM-dd HH:mm" in local time.
std::string fileDateText(std::int64_t seconds);
// path made absolute against the current directory, without ".", ".." or
// repeated separators.
std::string normalizePath(const std::string& path);
bool isFolder(const std::string& path);
// The rows of a folder: sub-folders ("name/") then files matching one of
// the patterns, each group ordered by ASCII-case-folded bytes; hidden
// entries never. An unreadable folder gives no rows.
std::vector<std::vector<std::string>> folderRows(const std::string& folder, const std::vector<std::string>& patterns);

void refreshFolder(FileDialogState& st);
void navigate(FileDialogState& st, const std::string& path);
void accept(FileDialogState& st);
bool fileEvent(DialogState& st, Event& ev);

}  // namespace kbgui
