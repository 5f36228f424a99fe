// The document side of the PDF viewer: one PDFium document per viewer, what
// the viewer derives from it (page sizes, the flattened outline, a
// generation counter that makes old renders worthless, the modified flag),
// a one-page cache of PDFium page handles, the page edits, and the by-id
// operations that programs and the viewer's commands call.
//
// Page indices are 0-based inside this layer and 1-based in the by-id
// operations; positions on a page are PDF points (origin bottom left).
//
// Locks, always in this order: the GUI lock, then pdfLock, then
// viewerLock. The by-id operations take the GUI lock; the inner operations
// take pdfLock themselves unless they say "pdfLock held"; Change events go
// out after pdfLock is released, with the GUI lock still held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/target.h"
#include "gui/pdf/pdfium.h"

namespace kbgui {
struct FindRequest;  // gui/dialogs/find.h: what the find dialog hands back
}  // namespace kbgui

namespace kbgui::pdf {

// One outline entry: nesting level (0 at the top), title, 0-based page of
// its destination (-1 when it has none).
struct OutlineItem {
  std::int64_t level = 0;
  std::string title;
  std::int64_t page = -1;
};

// A rectangle on a page, in points; top >= bottom.
struct PageRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Outcome of loadData.
struct LoadResult {
  bool ok = false;
  bool needsPassword = false;
  std::string errorText;
};

// One line of the document information.
struct InfoEntry {
  std::string label;
  std::string value;
};

// Limits of the outline walk: levels 0..16 are read, at most 5000 entries
// under one parent, and at most kOutlineMaxItems in all, so that a hostile
// outline (shared or looping /First and /Next chains) ends in bounded time.
constexpr int kOutlineMaxLevel = 16;
constexpr int kOutlineMaxChildren = 5000;
constexpr std::size_t kOutlineMaxItems = 100000;

// PDFium takes a document's length as an int: files this large are refused.
constexpr std::int64_t kMaxPdfFileSize = std::int64_t{1} << 31;

// The rectangles covering characters [first, first + count) of a text page.
// pdfLock held.
std::vector<PageRect> textRects(FPDF_TEXTPAGE textPage, int first, int count);

// The dialogs of the PDF layer and of the viewer's commands. Unset, each
// is the toolkit's own (`confirm`, `prompt` with a password field when
// `masked`, `alert`, the file dialogs, the find dialog); tests plug their
// own answers in here. Each blocks its caller: never call one with a lock
// held.
struct PdfDialogs {
  std::function<int(int icon, const std::string& message, const std::string& title)> confirm;
  std::function<std::string(int icon, const std::string& message, const std::string& def, const std::string& title,
                            bool masked)>
      prompt;
  std::function<void(int icon, const std::string& message, const std::string& title)> alert;
  std::function<std::string(const std::string& title, const std::string& folder, const std::string& filters)> openFile;
  std::function<std::string(const std::string& title, const std::string& folder, const std::string& name,
                            const std::string& filters, bool confirmOverwrite)>
      saveFile;
  // 1 when the user asks to search, with req updated.
  std::function<int(FindRequest& req)> find;
};
PdfDialogs& pdfDialogs();
int askConfirm(int icon, const std::string& message, const std::string& title);
std::string askPrompt(int icon, const std::string& message, const std::string& def, const std::string& title,
                      bool masked);
void askAlert(int icon, const std::string& message, const std::string& title);
std::string askOpenFile(const std::string& title, const std::string& folder, const std::string& filters);
std::string askSaveFile(const std::string& title, const std::string& folder, const std::string& name,
                        const std::string& filters, bool confirmOverwrite);
int askFind(FindRequest& req);

// "500B", "1.5KiB", "256.798KiB": powers of 1024, three decimals at most.
std::string formatByteSize(std::uint64_t bytes);

// Reads a whole file for PDFium. False with `error` empty when it cannot be
// read, with "file too large" when it is 2 GiB or more (checked before
// reading).
bool readPdfFile(const std::string& path, std::string& out, std::string& error);

// --- By id (GUI lock taken inside; neutral result for an id that is no
// PDF viewer) -------------------------------------------------------------------
bool pdfOpen(const Target& id, const std::string& path, const std::string& password);

// How an open ended, for the viewer's "open" command, which words its error
// box by it: Unreadable (the file could not be read at all), Cancelled (the
// password question was answered with nothing), Failed (the reason is in
// the viewer's `message`).
enum class OpenOutcome { Opened, Unreadable, Cancelled, Failed };
OpenOutcome openDocument(const Target& id, const std::string& path, const std::string& password);
bool pdfNew(const Target& id, double width, double height);
bool pdfSave(const Target& id, const std::string& path);
std::string pdfImportPages(const Target& id, const std::string& path, const std::string& range, std::int64_t before);
bool pdfFind(const Target& id, const std::string& text, bool matchCase, bool wholeWord, bool backwards);
void pdfAddText(const Target& id, std::int64_t page, const std::string& text, Color colour, double x, double y,
                double size);
void pdfAddNote(const Target& id, std::int64_t page, const std::string& text, double x, double y);
std::vector<InfoEntry> pdfInfo(const Target& id);
std::int64_t pdfPageCount(const Target& id);
std::int64_t pdfCurrentPage(const Target& id);
void pdfGoto(const Target& id, std::int64_t page);
bool pdfModified(const Target& id);
std::string pdfPath(const Target& id);
std::string folderOf(std::int64_t id);
// True when the document may be replaced: unmodified, or the user said OK.
// Asks with no lock held; call it on a thread that may block.
bool confirmDiscard(std::int64_t id);

}  // namespace kbgui::pdf
