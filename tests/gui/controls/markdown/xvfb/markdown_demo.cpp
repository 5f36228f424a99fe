// A window holding one Markdown view with a sample document, for
// markdown_demo_test.sh to drive under Xvfb as a user would.
//
// Standard output: "pret" once the document is laid out, then one line
// per link ("lien X Y URL", the middle of its first word in window
// pixels), the scroll bar ("barre X Y W H") and "source N" (the source's
// length); afterwards one line per Selection event ("Selection INDEX
// TEXT") and "defilement N" whenever the scroll offset changes.
//
// Arguments: --fonts dejavu|aucune.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/controls/markdown/markdown_view.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"

using namespace kbgui;
using namespace kbgui::markdown;

namespace {

const char* const kDocument =
    "# Guide de démarrage\n"
    "\n"
    "Bienvenue : voir [la documentation](https://exemple.fr/doc) ou [l'aide](aide:sommaire) !\n"
    "Les « guillemets » et les signes doubles restent collés au mot ; vraiment ?\n"
    "\n"
    "## Installation\n"
    "\n"
    "1. Télécharger l'archive\n"
    "2. Lancer `principal.prg` :\n"
    "   - sous Linux\n"
    "     - polices du système\n"
    "3. Ouvrir le programme\n"
    "\n"
    "> Une citation\n"
    ">\n"
    "> sur deux paragraphes.\n"
    "\n"
    "```\n"
    "procedure principal()\n"
    "\t? \"Bonjour, monde !\"\n"
    "finprocedure\n"
    "```\n"
    "\n"
    "---\n";

std::shared_ptr<Markdown> view;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string num(double v) { return std::to_string(static_cast<long long>(std::lround(v))); }

void onEvent(Event& ev) {
  if (ev.current != ev.id) return;
  if (ev.kind == EventKind::Selection) say("Selection " + std::to_string(ev.index) + " " + ev.text);
}

// Waits for the first layout, tells where things are, then reports every
// change of the scroll offset.
void watch() {
  for (;;) {
    {
      GuiLock lock;
      if (!view->layoutKey.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double last = -1;
  {
    GuiLock lock;
    const Rect vp = view->viewport();
    std::string seen;
    for (const MdDrawItem& it : view->items) {
      if (it.kind != itemText || it.url.empty() || seen.find("|" + it.url + "|") != std::string::npos) continue;
      seen += "|" + it.url + "|";
      say("lien " + num(vp.x + it.x + it.w / 2) + " " + num(vp.y + it.y + it.h / 2) + " " + it.url);
    }
    const Rect bar = view->barTrack();
    say("barre " + num(bar.x) + " " + num(bar.y) + " " + num(bar.w) + " " + num(bar.h));
    say("source " + std::to_string(view->source.size()));
    say("pret");
  }
  for (;;) {
    double now;
    {
      GuiLock lock;
      now = view->scroll;
    }
    if (now != last) {
      say("defilement " + num(now));
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string fonts = "dejavu";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fonts") == 0) fonts = argv[i + 1];
  }
  loadSdl3();
  Theme t = themeLinux(false);
  t.fonts = {fonts == "dejavu" ? "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" : "/nonexistent/aucune.ttf"};

  auto w = newWindow("Markdown kbgui", 480, 360, onEvent, t, LayoutKind::LayoutAbsolute);
  std::string doc = kDocument;
  for (int i = 1; i <= 12; ++i) doc += "\nParagraphe " + std::to_string(i) + " pour remplir la vue.\n";
  view = newMarkdownView(doc);
  view->requestedWidth = 480 - 2 * t.margin;  // the whole window inside the root's margin
  view->requestedHeight = 360 - 2 * t.margin;
  addChild(w, view);

  std::thread(watch).detach();
  runApplication();
  say("fin");
  std::fflush(stdout);
  std::_Exit(0);  // the watcher thread never ends
}
