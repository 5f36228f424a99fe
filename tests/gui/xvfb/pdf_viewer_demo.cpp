// A program of the toolkit alone, driven by run_pdf_viewer.sh under Xvfb: a
// window holding a PDF viewer that opens the PDF named on the command line.
// It prints
//   "geometrie WORD X Y W H"  for every tool button (by command word), the
//                             page view and the sidebar, once laid out;
//   "pret"                    then;
//   "evenement KIND INDEX TEXT" for each Change and Selection of the viewer;
//   "etat ..."                each time the page button, tool, zoom label,
//                             sidebar or status line changes.
// It ends when its window is closed, through the ordinary exit of main, so
// that the scenario can check that a program ending while pages render ends
// with status 0 and nothing on standard error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gui/app/app_state.h"
#include "gui/app/application.h"
#include "gui/controls/label.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_page_view.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_viewer.h"
#include "gui/sdl3.h"

using namespace kbgui;
using namespace kbgui::pdf;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string geometry(const std::string& name, const Rect& r) {
  return "geometrie " + name + " " + std::to_string(int(r.x)) + " " + std::to_string(int(r.y)) + " " +
         std::to_string(int(r.w)) + " " + std::to_string(int(r.h));
}

// The state the scenario waits for, one line; under the GUI lock.
std::string state(PdfViewer& v) {
  return "etat page=" + v.pageButton->text + " outil=" + toolName(v.tool) + " zoom=" + v.zoomLabel->text +
         " barre=" + (v.sidebarVisible ? "1" : "0") + " statut=" + v.statusLabel->text;
}

std::atomic<bool> ending{false};

}  // namespace

int main(int argc, char** argv) {
  const std::string pdf = argc > 1 ? argv[1] : "";
  loadSdl3();
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  std::int64_t viewerId = 0;
  auto handler = [&viewerId](Event& ev) {
    if (ev.current != viewerId || ev.id != viewerId) return;
    if (ev.kind == EventKind::Change) say("evenement change " + std::to_string(ev.index) + " " + ev.text);
    if (ev.kind == EventKind::Selection) say("evenement selection " + std::to_string(ev.index));
  };
  auto w = newWindow("Visionneuse PDF", 1320, 820, handler, theme, LayoutKind::LayoutDock);
  auto viewer = addChild(w, newPdfViewer());
  viewerId = viewer->id;

  std::thread watcher([viewer, pdf] {
    while (!uiRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!pdfOpen(viewer->id, pdf, "")) say("ouverture impossible");
    // Laid out and drawn once with the document: where the buttons are.
    for (int i = 0; i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      GuiLock lock;
      if (viewer->pageView->rect.w > 0 && viewer->pageCount() > 0 && !viewer->window->dirty) break;
    }
    {
      GuiLock lock;
      for (auto& bar : {viewer->children[0], viewer->children[1]}) {
        for (auto& c : std::static_pointer_cast<Supercontrol>(bar)->children) {
          if (auto b = std::dynamic_pointer_cast<ToolButton>(c)) say(geometry(b->command, b->rect));
        }
      }
      say(geometry("pageview", viewer->pageView->rect));
      say(geometry("sidebar", viewer->sidebar->rect));
    }
    say("pret");
    std::string last;
    while (!ending.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::string now;
      {
        GuiLock lock;
        now = state(*viewer);
      }
      if (now != last) say(now);
      last = now;
    }
  });
  runApplication();
  ending = true;
  watcher.join();
  say("fin");
  return 0;  // the ordinary exit: at-exit functions and static objects run
}
