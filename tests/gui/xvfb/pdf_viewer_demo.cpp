// A program of the toolkit alone, driven by run_pdf_viewer.sh under Xvfb: a
// window holding a PDF viewer that opens the PDF named on the command line.
// It prints
//   "geometrie WORD X Y W H"  for every tool button (by command word), the
//                             page view and the sidebar, once laid out;
//   "pret"                    then;
//   "evenement KIND INDEX TEXT" for each Change and Selection of the viewer;
//   "etat ..."                each time the page button, tool, zoom label,
//                             sidebar, status line or "rendu" changes
//                             (1: drawn with no page render pending);
//   "dialogue TITLE"          once a dialog is open and drawn, and
//   "fin dialogue TITLE"      once it has gone.
// It ends when its window is closed, through the ordinary exit of main, so
// that the scenario can check that a program ending while pages render ends
// with status 0 and nothing on standard error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "gui/app/app_state.h"
#include "gui/app/application.h"
#include "gui/controls/label.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/dialogs/modal.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_page_view.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_textures.h"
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

// The state the scenario waits for, one line; under the GUI lock. A frame
// that still waits for renders keeps the window dirty, so a drawn window
// with none pending shows every page and thumbnail it asked for.
std::string state(PdfViewer& v) {
  const bool rendered = v.window && !v.window->dirty && !renderPending(v);
  return "etat page=" + v.pageButton->text + " outil=" + toolName(v.tool) + " zoom=" + v.zoomLabel->text +
         " barre=" + (v.sidebarVisible ? "1" : "0") + " rendu=" + (rendered ? "1" : "0") +
         " statut=" + v.statusLabel->text;
}

// The titles of the dialogs open and drawn; under the GUI lock.
std::set<std::string> dialogsShown() {
  std::set<std::string> titles;
  for (const auto& [id, st] : openDialogs()) {
    const Window& w = *st->window;
    if (w.realized && w.root->rect.w > 0 && !w.dirty) titles.insert(w.title);
  }
  return titles;
}

// Says which dialogs came and went since `before`.
void reportDialogs(const std::set<std::string>& before, const std::set<std::string>& now) {
  for (const std::string& t : now)
    if (!before.count(t)) say("dialogue " + t);
  for (const std::string& t : before)
    if (!now.count(t)) say("fin dialogue " + t);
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
    std::set<std::string> dialogs;
    while (!ending.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::string now;
      std::set<std::string> dialogsNow;
      {
        GuiLock lock;
        now = state(*viewer);
        dialogsNow = dialogsShown();
      }
      if (now != last) say(now);
      last = now;
      reportDialogs(dialogs, dialogsNow);
      dialogs = std::move(dialogsNow);
    }
  });
  runApplication();
  ending = true;
  watcher.join();
  say("fin");
  return 0;  // the ordinary exit: at-exit functions and static objects run
}
