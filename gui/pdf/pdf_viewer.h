// The PDF viewer and editor widget: one PDFium document (the document layer
// of pdf_document.h, which knows no widget), two toolbars, a status line, a sidebar of thumbnails
// and outline, and the page view. This header holds the widget's record,
// which every part of the viewer reads (the document layer, the render
// thread and texture cache, the page view and sidebar, the commands), the
// flat tool button of its toolbars, and the construction and command entry
// points.
//
// Threads: the UI thread draws and delivers input under the GUI lock; one
// render thread serves every viewer; command threads run the dialogs of
// the commands that ask the user something. Locks, always in this order:
// the GUI lock, then pdfLock, then viewerLock; the render thread never
// holds two of them at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/controls/button.h"
#include "gui/core/control.h"
#include "gui/dialogs/find.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdfium.h"
#include "gui/pdf/render_queue.h"

namespace kbgui {
class Label;
class Toolbar;
}  // namespace kbgui

namespace kbgui::pdf {

// How the page view picks its zoom: `zoom` itself, or what fits the widest
// page's width, or the whole current page.
enum class FitMode : std::int64_t { None = 0, Width = 1, Page = 2 };

// What a press on a page does.
enum class ViewerTool : std::uint8_t { Select = 0, Hand = 1, Text = 2, Note = 3, Rectangle = 4 };

class PdfPageView;  // pdf_page_view.h
class PdfSidebar;   // pdf_sidebar.h
class ToolButton;

// The viewer widget. The document fields and operations are the document
// layer's (pdf_document.cpp, pdf_io.cpp); the screen fields below them are
// the viewer's (pdf_viewer.cpp, pdf_commands.cpp), the page view's and the
// render thread's.
//
// Invariant: `data` is set whenever `doc` came from bytes and lives as long
// as `doc`; `pageSizes` and `outline` describe `doc` as of the last
// refreshStructure (both empty without a document); 0 <= currentPage <
// max(page count, 1); the cached page, when set, was loaded for
// `cachedIndex` in `cachedGeneration`; exactly the button of `tool` in
// `toolButtons` carries the active (default) mark; the sidebar is visible
// exactly when `sidebarVisible`. The document fields are written under
// pdfLock; `requests` and `results` under viewerLock; `textures` belongs to
// the UI thread; everything else is read and written under the GUI lock.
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
  double zoom = 1.0;                                 // used while fitMode is None; 1.0: a point is a pixel
  FitMode fitMode = FitMode::Width;
  std::int64_t currentPage = 0;
  ViewerTool tool = ViewerTool::Select;
  std::shared_ptr<PdfPageView> pageView;
  std::shared_ptr<PdfSidebar> sidebar;
  std::shared_ptr<ToolButton> pageButton;                // "3 / 10"; runs "goto"
  std::shared_ptr<Label> zoomLabel;                      // "100 %"
  std::shared_ptr<Label> statusLabel;                    // document state and tool
  std::vector<std::shared_ptr<ToolButton>> toolButtons;  // select, hand, text, note, rectangle
  std::vector<RenderRequest> requests;                   // viewerLock
  std::vector<RenderResult> results;                     // viewerLock
  // Keys whose render or texture failed: not asked for again until the
  // key changes (another width, or a new generation after an edit).
  std::unordered_set<std::string> failedKeys;  // viewerLock
  std::string renderingKey;                    // viewerLock: on the render thread now
  std::vector<PageTexture> textures;           // UI thread; least recently used first
  // Textures of an older document state, kept to be filled again at the
  // same size (UI thread; made on spareRenderer; with `textures` at most
  // 48 in all).
  std::vector<PageTexture> spareTextures;
  SDL_Renderer* spareRenderer = nullptr;
  bool structureChanged = false;
  double shownZoom = 0;  // zoom of the last page-view drawing
  std::int64_t scrollToPage = -1;
  std::int64_t hitPage = -1;
  std::int64_t hitIndex = 0;
  std::vector<PageRect> hitRects;
  std::int64_t selPage = -1;
  std::int64_t selAnchor = 0;  // character where the text selection started
  std::vector<PageRect> selRects;
  std::string selText;
  FPDF_PAGE cachedPage = nullptr;
  std::int64_t cachedIndex = -1;
  std::int64_t cachedGeneration = 0;
  FindRequest lastFind;  // repeated by "findNext"
  std::string message;   // status text; replaces the document part when set
  bool sidebarVisible = true;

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
  LoadResult loadData(std::shared_ptr<const std::string> bytes, const std::string& path, const std::string& password);
  bool newDoc(double width, double height);
  bool saveTo(const std::string& path);
  std::string importPages(const std::string& bytes, const std::string& range, std::int64_t index);
  bool findText(const std::string& text, bool matchCase, bool wholeWord, bool backwards);
  void addText(std::int64_t page, const std::string& text, Color colour, double x, double y, double size);
  void addNote(std::int64_t page, const std::string& text, double x, double y);
  std::vector<InfoEntry> info();

 private:
  void walkOutline();                     // pdfLock held
  std::string metaText(const char* key);  // pdfLock held
};

// A flat toolbar button that sends its command word to its viewer on a
// left click. Exactly the button of the viewer's tool carries the `isDefault`
// mark, drawn as the default button's face; it never answers Return in the
// window (isDefaultButton is false), and it is never focusable.
class ToolButton : public Button {
 public:
  ToolButton(const std::shared_ptr<PdfViewer>& viewer, const std::string& caption, const std::string& command,
             const std::string& tooltip);

  std::shared_ptr<PdfViewer> viewer;
  std::string command;

  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool isDefaultButton() override { return false; }
};

// One row of a toolbar table; the command "|" makes a separator.
struct BarEntry {
  std::string caption;
  std::string command;
  std::string tooltip;
};
const std::vector<BarEntry>& topBarTable();
const std::vector<BarEntry>& secondBarTable();

// True for the five words that pick a tool.
bool isToolCommand(const std::string& word);
// "Select", "Hand", "Text", "Note", "Rectangle".
std::string toolName(ViewerTool tool);

// --- Construction (script thread; takes the GUI lock only in addChild) --------
std::shared_ptr<PdfViewer> newPdfViewer();
std::shared_ptr<ToolButton> newToolButton(const std::shared_ptr<PdfViewer>& viewer, const std::string& caption,
                                          const std::string& command, const std::string& tooltip);
// Builds one toolbar from the table, docked at the top, adds it to the viewer.
std::shared_ptr<Toolbar> bar(const std::shared_ptr<PdfViewer>& viewer, const std::vector<BarEntry>& table);

// The page view and the sidebar bound to a viewer (pdf_page_view.cpp,
// pdf_sidebar.cpp); newPdfViewer docks and sizes them.
std::shared_ptr<PdfPageView> newPdfPageView(const std::shared_ptr<PdfViewer>& viewer);
std::shared_ptr<PdfSidebar> newPdfSidebar(const std::shared_ptr<PdfViewer>& viewer);

// --- By id (GUI lock taken inside; a wrong id does nothing) -------------------
void pdfClose(const Target& id);
void pdfSetZoom(const Target& id, double zoom);

// --- Commands (pdf_commands.cpp) ----------------------------------------------

// The argument of one command thread, copied into it: the viewer is found
// again by id at every step, so a viewer that went away is simply not found.
struct CommandArg {
  std::int64_t id = 0;
  std::string command;
  std::int64_t arg = -1;  // 0-based page for "addText" and "addNote"
  double x = 0, y = 0;    // page point (PDF points) for those two
};

// Runs a command word: navigation, zoom, tool, sidebar and page edits at
// once; the words that ask the user something on a command thread. UI
// thread, GUI lock held.
void command(PdfViewer& viewer, const std::string& word);
// Starts a detached command thread for the word. UI thread.
void spawnCommand(PdfViewer& viewer, const std::string& word, std::int64_t arg, double x, double y);
// The body of a command thread; works on the viewer only by id.
void runCommandThread(const CommandArg& a);
// Command threads started and not yet returned (for tests and shutdown).
int runningCommandThreads();

// --- Viewers and the render thread --------------------------------------------

// Every viewer ever built, in construction order (viewerLock). Each stays
// until the program ends; the render thread serves them in this order.
std::vector<std::shared_ptr<PdfViewer>>& pdfViewers();
// The render thread was started (viewerLock).
extern bool renderStarted;

// Starts the one render thread; called once, by the first newPdfViewer,
// with viewerLock held (pdf_render.cpp).
void startRenderThread();
// Asks the render thread to end and joins it; nothing when it never ran or
// was already stopped. No lock held (pdf_render.cpp).
void stopRenderThread();

// The end of the viewers at program exit: the render thread is stopped
// and joined first, then the viewer list releases its viewers. Installed to
// run at exit before PDFium's own clean-up; callable more than once.
void shutdownPdfViewers();

}  // namespace kbgui::pdf
