// The PDF viewer in a real window for the tests under Xvfb, on the
// toolkit's UI loop: one viewer filling the window, a PDF opened by id as a
// program would. It prints every Selection and Change of the viewer
// ("Selection INDEX TEXT", "Change TEXT"), the page button's caption
// whenever it changes ("page 3 / 36"), one "geometrie" line per part the
// driving script clicks on (page view, sidebar, first page, and each tool
// button by its command), and "pret" once the pages are drawn; then
// "rendu" each time every page and thumbnail in view has been drawn with
// no render left pending, and "onglet N" once the sidebar shows tab N.
//
// Arguments: FILE [--zoom Z] (a zoom instead of fit width).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_page_view.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_textures.h"
#include "gui/pdf/pdf_viewer.h"
#include "gui/sdl3.h"

using namespace kbgui;
using namespace kbgui::pdf;

namespace {

std::int64_t windowId = 0;
std::shared_ptr<PdfViewer> viewer;

void say(const std::string& line) {
  std::string out = line + "\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

void geometry(const std::string& name, const Rect& r) {
  char line[160];
  std::snprintf(line, sizeof line, "geometrie %s %.0f %.0f %.0f %.0f", name.c_str(), r.x, r.y, r.w, r.h);
  say(line);
}

// Once the first page has its texture: the geometry, then "pret"; then the
// page button's caption at each change, "rendu" when the renders run out
// and the sidebar's tab once drawn.
void watch() {
  bool ready = false;
  bool idle = false;
  std::int64_t tab = 0;
  std::string caption;
  for (;;) {
    // Slower once ready: the idle measure runs this demo.
    std::this_thread::sleep_for(std::chrono::milliseconds(ready ? 100 : 20));
    GuiLock lock;
    auto w = std::dynamic_pointer_cast<Window>(control(windowId));
    if (!w) continue;
    if (!ready) {
      if (w->dirty || viewer->pageView->pageRects.empty() || viewer->textures.empty()) continue;
      ready = true;
      geometry("pages", viewer->pageView->rect);
      geometry("sidebar", viewer->sidebar->rect);
      geometry("page1", viewer->pageView->pageRects[0]);
      for (const auto& b : viewer->toolButtons) geometry(b->command, b->rect);
      say("pret");
    }
    if (viewer->pageButton->text != caption) {
      caption = viewer->pageButton->text;
      say("page " + caption);
    }
    // A frame that still waits for renders keeps the window dirty, so a
    // drawn window with none pending shows every texture it asked for.
    const bool idleNow = !w->dirty && !renderPending(*viewer);
    if (idleNow && !idle) say("rendu");
    idle = idleNow;
    if (!w->dirty && viewer->sidebar->tab != tab) {
      tab = viewer->sidebar->tab;
      say("onglet " + std::to_string(tab));
    }
  }
}

void onEvent(Event& ev) {
  if (ev.current != ev.id || ev.id != viewer->id) return;
  switch (ev.kind) {
    case EventKind::Selection: say("Selection " + std::to_string(ev.index) + " " + ev.text); break;
    case EventKind::Change: say("Change " + ev.text); break;
    default: break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  double zoom = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--zoom") == 0) zoom = std::atof(argv[i + 1]);
  }
  loadSdl3();
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = newWindow("PDF kbgui", 1000, 760, onEvent, theme, LayoutKind::LayoutDock);
  windowId = w->id;
  viewer = addChild(w, newPdfViewer());
  if (!pdfOpen(viewer->id, argv[1], "")) {
    say("cannot open " + std::string(argv[1]));
    return 1;
  }
  if (zoom > 0) pdfSetZoom(viewer->id, zoom);
  std::thread(watch).detach();
  runApplication();
  say("fin");
  std::fflush(stdout);
  std::_Exit(0);
}
