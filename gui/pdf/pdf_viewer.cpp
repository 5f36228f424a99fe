// Building the PDF viewer (toolbars, status line, sidebar, page view), its
// tool buttons, the viewer list the render thread serves, the by-id zoom
// and close, and the orderly end of the viewers at program exit.
#include "gui/pdf/pdf_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "gui/controls/label.h"
#include "gui/controls/shape.h"
#include "gui/controls/toolbar.h"
#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_page_view.h"
#include "gui/pdf/pdf_sidebar.h"

namespace kbgui::pdf {

bool renderStarted = false;

std::vector<std::shared_ptr<PdfViewer>>& pdfViewers() {
  // Never destroyed: the render thread may still walk it while the
  // program's static objects go (it is stopped first, but a program that
  // ends without running the at-exit functions must not crash either).
  static auto* viewers = new std::vector<std::shared_ptr<PdfViewer>>;
  return *viewers;
}

const std::vector<BarEntry>& topBarTable() {
  static const std::vector<BarEntry> table = {
      {"Open", "open", "Open a PDF (Cmd/Ctrl+O)"},
      {"Save", "save", "Save (Cmd/Ctrl+S)"},
      {"Save As", "saveAs", "Save under another name"},
      {"New", "new", "New blank document"},
      {"|", "|", ""},
      {"|<", "first", "First page"},
      {"<", "prev", "Previous page"},
      {">", "next", "Next page"},
      {">|", "last", "Last page"},
      {"|", "|", ""},
      {"-", "zoomOut", "Zoom out (Cmd/Ctrl+-)"},
      {"+", "zoomIn", "Zoom in (Cmd/Ctrl++)"},
      {"Fit width", "fitWidth", "Fit the page width"},
      {"Fit page", "fitPage", "Whole page"},
      {"100 %", "actual", "Actual size"},
      {"|", "|", ""},
      {"Find", "find", "Search the text (Cmd/Ctrl+F, F3 = next)"},
      {"Info", "info", "Document information"},
      {"Sidebar", "sidebar", "Show / hide thumbnails and outline"},
  };
  return table;
}

const std::vector<BarEntry>& secondBarTable() {
  static const std::vector<BarEntry> table = {
      {"Select", "select", "Select and copy text (Cmd/Ctrl+C)"},
      {"Hand", "hand", "Pan the pages"},
      {"|", "|", ""},
      {"Add text", "text", "Click on a page to add text"},
      {"Note", "note", "Click on a page to add a note"},
      {"Rectangle", "rectangle", "Drag on a page to draw a rectangle"},
      {"Highlight", "highlight", "Highlight the selected text"},
      {"|", "|", ""},
      {"Rotate", "rotate", "Rotate the current page 90\u00B0"},
      {"Delete page", "delete", "Delete the current page"},
      {"Page up", "up", "Move the current page up"},
      {"Page down", "down", "Move the current page down"},
      {"Blank page", "blank", "Insert a blank page after the current one"},
      {"Insert PDF\u2026", "insert", "Merge pages of another PDF at a chosen position"},
  };
  return table;
}

namespace {

constexpr const char* kToolWords[] = {"select", "hand", "text", "note", "rectangle"};

}  // namespace

bool isToolCommand(const std::string& word) {
  return std::find(std::begin(kToolWords), std::end(kToolWords), word) != std::end(kToolWords);
}

std::string toolName(ViewerTool tool) {
  switch (tool) {
    case ViewerTool::Select: return "Select";
    case ViewerTool::Hand: return "Hand";
    case ViewerTool::Text: return "Text";
    case ViewerTool::Note: return "Note";
    case ViewerTool::Rectangle: return "Rectangle";
  }
  return "Select";
}

// --- Tool button ------------------------------------------------------------------

ToolButton::ToolButton(const std::shared_ptr<PdfViewer>& v, const std::string& caption, const std::string& word,
                       const std::string& tip)
    : Button(caption, false, false), viewer(v), command(word) {
  flat = true;
  focusable = false;
  stretch = false;
  tooltip = tip;
}

// A flat button shows its face only under the pointer, but the caption of
// the active one is drawn in the on-accent colour, unreadable without the
// accent face under it: the active tool keeps its face at rest too.
void ToolButton::draw(Drawing& d, const Theme& theme) {
  if (isDefault && !hovered && !pressed && !focused) drawPanel(d, theme, *this, rect, true);
  Button::draw(d, theme);
}

void ToolButton::onMouse(const MouseInput& m) {
  if (m.action != MouseAction::Up || m.button != MouseButton::Left) return;
  if (!containsPoint(rect, m.x, m.y) || !isActive(*this) || !viewer) return;
  pdf::command(*viewer, command);
}

std::shared_ptr<ToolButton> newToolButton(const std::shared_ptr<PdfViewer>& viewer, const std::string& caption,
                                          const std::string& command, const std::string& tooltip) {
  return std::make_shared<ToolButton>(viewer, caption, command, tooltip);
}

// --- Construction -----------------------------------------------------------------

std::shared_ptr<Toolbar> bar(const std::shared_ptr<PdfViewer>& viewer, const std::vector<BarEntry>& table) {
  auto tb = newToolbar();
  tb->dock = DockSide::DockTop;
  for (const BarEntry& row : table) {
    if (row.command == "|") {
      auto separator = newShape(ShapeKind::ShapeVLine, 1.0);
      separator->requestedWidth = 10;
      separator->stretch = true;
      addChild(std::static_pointer_cast<Supercontrol>(tb), separator);
      continue;
    }
    auto button = newToolButton(viewer, row.caption, row.command, row.tooltip);
    addChild(std::static_pointer_cast<Supercontrol>(tb), button);
    if (isToolCommand(row.command)) viewer->toolButtons.push_back(button);
  }
  addChild(std::static_pointer_cast<Supercontrol>(viewer), tb);
  return tb;
}

namespace {

// Registers the end of the viewers once: with exit itself (so that it runs
// before the static objects of this module go) and with the PDFium binding
// (so that it also runs before the library's own clean-up, which the
// library registers when it is loaded, possibly after this).
void installExitHook() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(shutdownPdfViewers);
    addPdfiumExitHook(shutdownPdfViewers);
  });
}

}  // namespace

std::shared_ptr<PdfViewer> newPdfViewer() {
  auto v = std::make_shared<PdfViewer>();
  auto self = std::static_pointer_cast<Supercontrol>(v);

  auto top = bar(v, topBarTable());
  auto topBox = std::static_pointer_cast<Supercontrol>(top);
  v->pageButton = addChild(topBox, newToolButton(v, "0 / 0", "goto", "Go to page (F2)"));
  v->zoomLabel = addChild(topBox, newLabel("100 %", TextAlign::Left, false));

  bar(v, secondBarTable());
  for (auto& b : v->toolButtons) b->isDefault = b->command == "select";

  auto status = newLabel("", TextAlign::Left, false);
  status->dock = DockSide::DockBottom;
  status->color = hex("#8C8F96");
  v->statusLabel = addChild(self, status);

  auto sidebar = newPdfSidebar(v);
  sidebar->dock = DockSide::DockLeft;
  sidebar->requestedWidth = 170;
  sidebar->visible = v->sidebarVisible;
  v->sidebar = addChild(self, sidebar);

  auto pageView = newPdfPageView(v);
  pageView->rectPage = -1;
  pageView->focusable = true;
  pageView->dock = DockSide::DockFill;
  v->pageView = addChild(self, pageView);

  installExitHook();
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    pdfViewers().push_back(v);
    if (!renderStarted) {
      renderStarted = true;
      startRenderThread();
    }
  }
  return v;
}

void shutdownPdfViewers() {
  stopRenderThread();
  std::vector<std::shared_ptr<PdfViewer>> released;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    released.swap(pdfViewers());
  }
  // The viewers go here, with no lock held: a viewer whose last reference
  // this was closes its document under pdfLock.
}

// --- By id --------------------------------------------------------------------------

void pdfClose(const Target& id) {
  bool found = false;
  {
    GuiLock hold;
    if (auto v = std::dynamic_pointer_cast<PdfViewer>(id.find())) {
      found = true;
      {
        std::lock_guard<std::mutex> pdf(pdfLock);
        v->closeDoc();
        v->refreshStructure();
      }
      v->path.clear();
      v->modified = false;
      markDirty(v.get());
    }
  }
  if (found) wakeUI();
}

void pdfSetZoom(const Target& id, double zoom) {
  bool found = false;
  {
    GuiLock hold;
    if (auto v = std::dynamic_pointer_cast<PdfViewer>(id.find())) {
      found = true;
      // A NaN would spread through the whole layout: it changes nothing.
      if (!std::isnan(zoom)) {
        v->zoom = std::clamp(zoom, 0.05, 8.0);
        v->fitMode = FitMode::None;
      }
      markDirty(v.get());
    }
  }
  if (found) wakeUI();
}

}  // namespace kbgui::pdf
