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
#include <unordered_set>
#include <vector>

#include "gui/core/control.h"
#include "gui/pdf/pdfium.h"
#include "gui/pdf/render_queue.h"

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

// The PDF viewer widget's base: the document fields and their operations.
// The screen side (toolbars, page view, sidebar, render thread) builds on
// this class.
//
// Invariant: `data` is set whenever `doc` came from bytes and lives as long
// as `doc`; `pageSizes` and `outline` describe `doc` as of the last
// refreshStructure (both empty without a document); 0 <= currentPage <
// max(page count, 1); the cached page, when set, was loaded for
// `cachedIndex` in `cachedGeneration`. The document fields are written
// under pdfLock; `requests` and `results` under viewerLock.
class PdfViewer : public Supercontrol {
 public:
  PdfViewer();
  ~PdfViewer() override;

  std::string typeName() override { return "PDF Viewer"; }
  Size preferredSize(Drawing&, const Theme&) override { return {800, 600}; }

  FPDF_DOCUMENT doc = nullptr;
  std::shared_ptr<const std::string> data;  // the bytes PDFium reads `doc` from
  std::string path;
  bool modified = false;
  std::int64_t generation = 0;
  std::vector<std::pair<double, double>> pageSizes;  // (width, height) in points
  std::vector<OutlineItem> outline;                  // pre-order
  std::int64_t currentPage = 0;
  std::vector<RenderRequest> requests;  // viewerLock
  std::vector<RenderResult> results;    // viewerLock
  // Keys whose render or texture failed: not asked for again until the
  // key changes (another width, or a new generation after an edit).
  std::unordered_set<std::string> failedKeys;  // viewerLock
  std::string renderingKey;                    // viewerLock: on the render thread now
  std::vector<PageTexture> textures;           // UI thread; least recently used first
  bool structureChanged = false;
  std::int64_t scrollToPage = -1;
  std::int64_t hitPage = -1;
  std::int64_t hitIndex = 0;
  std::vector<PageRect> hitRects;
  std::int64_t selPage = -1;
  std::vector<PageRect> selRects;
  std::string selText;
  FPDF_PAGE cachedPage = nullptr;
  std::int64_t cachedIndex = -1;
  std::int64_t cachedGeneration = 0;
  std::string message;

  std::int64_t pageCount() const { return static_cast<std::int64_t>(pageSizes.size()); }

  // --- pdfLock held -----------------------------------------------------------
  // The page through the one-page cache (owned by the cache; never close it);
  // null for a bad index, no document, or a page PDFium cannot load.
  FPDF_PAGE pageHandle(std::int64_t index);
  void dropCache();
  // Rebuilds the derived data after any change: new generation, render
  // queues emptied, sizes and outline read again, match and selection gone.
  void refreshStructure();
  void closeDoc();

  // Sets `modified` and emits Change "word". After pdfLock is released.
  void changedBy(const std::string& word);

  // --- Page edits (take pdfLock themselves) -----------------------------------
  void rotatePage(std::int64_t index, int delta);
  void deletePage(std::int64_t index);
  bool movePage(std::int64_t index, std::int64_t target);
  void insertBlank(std::int64_t index, double width, double height);
  bool highlightSelection(Color colour);

  // --- Document I/O, search and annotations (take pdfLock themselves) ---------
  LoadResult loadData(std::shared_ptr<const std::string> bytes, const std::string& path,
                      const std::string& password);
  bool newDoc(double width, double height);
  bool saveTo(const std::string& path);
  std::string importPages(const std::string& bytes, const std::string& range,
                          std::int64_t index);
  bool findText(const std::string& text, bool matchCase, bool wholeWord, bool backwards);
  void addText(std::int64_t page, const std::string& text, Color colour, double x, double y,
               double size);
  void addNote(std::int64_t page, const std::string& text, double x, double y);
  std::vector<InfoEntry> info();

 private:
  void walkOutline();                          // pdfLock held
  std::string metaText(const char* key);       // pdfLock held
};

// The rectangles covering characters [first, first + count) of a text page.
// pdfLock held.
std::vector<PageRect> textRects(FPDF_TEXTPAGE textPage, int first, int count);

// The two questions this layer asks the user. Unset, they are the toolkit's
// message boxes (`confirm`, and `prompt` with a password field when
// `masked`); tests plug their own answers in here.
struct PdfDialogs {
  std::function<int(int icon, const std::string& message, const std::string& title)> confirm;
  std::function<std::string(int icon, const std::string& message, const std::string& def,
                            const std::string& title, bool masked)>
      prompt;
};
PdfDialogs& pdfDialogs();

// "500B", "1.5KiB", "256.798KiB": powers of 1024, three decimals at most.
std::string formatByteSize(std::uint64_t bytes);

// Reads a whole file for PDFium. False with `error` empty when it cannot be
// read, with "file too large" when it is 2 GiB or more (checked before
// reading).
bool readPdfFile(const std::string& path, std::string& out, std::string& error);

// --- By id (GUI lock taken inside; neutral result for an id that is no
// PDF viewer) -------------------------------------------------------------------
bool pdfOpen(std::int64_t id, const std::string& path, const std::string& password);
bool pdfNew(std::int64_t id, double width, double height);
bool pdfSave(std::int64_t id, const std::string& path);
std::string pdfImportPages(std::int64_t id, const std::string& path, const std::string& range,
                           std::int64_t before);
bool pdfFind(std::int64_t id, const std::string& text, bool matchCase, bool wholeWord,
             bool backwards);
void pdfAddText(std::int64_t id, std::int64_t page, const std::string& text, Color colour,
                double x, double y, double size);
void pdfAddNote(std::int64_t id, std::int64_t page, const std::string& text, double x, double y);
std::vector<InfoEntry> pdfInfo(std::int64_t id);
std::int64_t pdfPageCount(std::int64_t id);
std::int64_t pdfCurrentPage(std::int64_t id);
void pdfGoto(std::int64_t id, std::int64_t page);
bool pdfModified(std::int64_t id);
std::string pdfPath(std::int64_t id);
std::string folderOf(std::int64_t id);
// True when the document may be replaced: unmodified, or the user said OK.
// Asks with no lock held; call it on a thread that may block.
bool confirmDiscard(std::int64_t id);

}  // namespace kbgui::pdf
