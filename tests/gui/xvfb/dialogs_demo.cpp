// A program of the toolkit alone, driven by run_dialogs.sh under Xvfb: a
// main window with an Input, and one dialog opened from another thread as
// a program's handler would open it:
//   confirm ICON   a question with that icon       prints "reponse CODE"
//   couleur        the colour dialog               prints "reponse CODE #RRGGBB"
//   recherche      the find dialog on the Input    prints "reponse CODE" and the Input's text
//   vue MODE       the find dialog (MODE recherche or remplacer) without
//                  a scenario, closed by the script
//   police         the font dialog                 prints "reponse CODE FAMILY STYLE"
// Once the dialog is laid out it prints "deborde TEXT ..." for each control
// not wholly inside its container, "geometrie NAME X Y W H" for the
// controls the scenario clicks, then "pret"; in the couleur and recherche
// cases it then prints "texte NAME TEXT" whenever a field typed into (or
// the find dialog's status line) shows a new text. DEMO_THEME in the environment
// names the theme (linux, linux-sombre, macos, macos-sombre).
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/controls/input.h"
#include "gui/controls/swatch_grid.h"
#include "gui/core/registry.h"
#include "gui/dialogs/color_dialog.h"
#include "gui/dialogs/find.h"
#include "gui/dialogs/font_dialog.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/sdl3.h"
#include "tests/gui/xvfb/demo_support.h"
#include "tests/wait_until.h"

using namespace kbgui;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// "deborde TEXT" for each shown control of c's subtree that sticks out of
// the rectangle `box` its container gives it (half a pixel of slack).
void reportOverflow(const Control& c, const Rect& box) {
  const Rect& r = c.rect;
  if (r.x < box.x - 0.5 || r.y < box.y - 0.5 || r.x + r.w > box.x + box.w + 0.5 || r.y + r.h > box.y + box.h + 0.5)
    say("deborde " + (c.text.empty() ? std::string("(sans texte)") : c.text) + " " + demo::rectText(r) + " dans " +
        demo::rectText(box));
  if (const auto* sc = dynamic_cast<const Supercontrol*>(&c)) {
    for (const auto& child : sc->children)
      if (child->visible) reportOverflow(*child, r);
  }
}

// Controls of a dialog by the name the script knows them by.
using Names = std::vector<std::pair<std::string, std::int64_t>>;

// Prints "texte NAME TEXT" each time one of the `watched` controls shows
// another text, once the dialog has drawn it, until the dialog ends: the
// script takes its screenshot when what it typed is on screen.
void reportTexts(const std::shared_ptr<DialogState>& st, const Names& watched) {
  std::vector<std::string> shown(watched.size());
  for (;;) {
    {
      GuiLock lock;
      if (st->done) return;
      if (!st->window->dirty) {
        for (std::size_t i = 0; i < watched.size(); ++i) {
          auto c = control(watched[i].second);
          const std::string now = c ? c->valueText() : std::string();
          if (now != shown[i]) say("texte " + watched[i].first + " " + now);
          shown[i] = now;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits for the dialog to be open and laid out, then prints where the
// `placed` controls of its state are and what overflows, then the texts of
// the `watched` ones as they change.
template <typename State>
void announce(const std::function<Names(State&)>& placed, const std::function<Names(State&)>& watched = {}) {
  std::shared_ptr<State> st;
  for (int i = 0; i < 500 && !st; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    GuiLock lock;
    for (auto& [id, state] : openDialogs()) {
      if (state->window->realized && state->window->root->rect.w > 0 && !state->window->dirty) {
        st = std::dynamic_pointer_cast<State>(state);
      }
    }
  }
  Names texts;
  if (st) {
    GuiLock lock;
    const Window& w = *st->window;
    reportOverflow(*w.root, Rect{0, 0, double(w.width), double(w.height)});
    for (auto& [name, id] : placed(*st)) {
      Rect r = control(id)->rect;
      say("geometrie " + name + " " + std::to_string(int(r.x)) + " " + std::to_string(int(r.y)) + " " +
          std::to_string(int(r.w)) + " " + std::to_string(int(r.h)));
    }
    if (watched) texts = watched(*st);
  }
  say("pret");
  if (!texts.empty()) reportTexts(st, texts);
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "confirm";
  std::string arg = argc > 2 ? argv[2] : "3";
  loadSdl3();
  // Dialogs take their theme from the main window: DEMO_THEME names one
  // of demo_support.h's.
  const char* themeName = std::getenv("DEMO_THEME");
  Theme theme = themeName ? demo::themeNamed(themeName) : themeLinux(false);
  auto w = newWindow("Démo dialogues", 480, 200, nullptr, theme, LayoutKind::LayoutVertical);
  auto field = addChild(w, newEdit("le chat et le chien et le chat"));
  const std::int64_t fieldId = field->id;
  std::thread([=] {
    // The dialog takes its owner, place and theme from the main window: it
    // opens once that window is on screen and has drawn its first frame.
    waitUntil(
        [&] {
          GuiLock lock;
          return w->realized && w->root->rect.w > 0 && !w->dirty;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10));
    if (what == "confirm") {
      std::thread([] { announce<DialogState>([](DialogState&) { return Names{}; }); }).detach();
      int icon = std::stoi(arg);
      int r = confirm(icon, "Voulez-vous enregistrer les modifications apportées au document ?", "Question " + arg);
      say("reponse " + std::to_string(r));
    } else if (what == "couleur") {
      std::thread([] {
        auto hex = [](ColorDialogState& st) { return Names{{"hex", st.hexEdit}}; };
        announce<ColorDialogState>(hex, hex);
      }).detach();
      Color c = rgb(200, 40, 40);
      int r = colorDialog(c, "Couleur");
      say("reponse " + std::to_string(r) + " " + hexOf(c));
    } else if (what == "recherche") {
      std::thread([] {
        announce<FindDialogState>(
            [](FindDialogState&) { return Names{}; },
            [](FindDialogState& st) {
              return Names{{"chercher", st.findEdit}, {"remplacer", st.replaceEdit}, {"statut", st.status}};
            });
      }).detach();
      FindRequest req;
      int r = findDialog(req, fieldId, true, "");
      say("reponse " + std::to_string(r));
      say("texte " + api::value(fieldId));
    } else if (what == "vue") {
      std::thread([] { announce<FindDialogState>([](FindDialogState&) { return Names{}; }); }).detach();
      FindRequest req;
      int r = findDialog(req, fieldId, arg == "remplacer", "");
      say("reponse " + std::to_string(r));
    } else {
      std::thread([] { announce<FontDialogState>([](FontDialogState&) { return Names{}; }); }).detach();
      FontChoice choice;
      choice.family = "DejaVuSans";
      int r = fontDialog(choice, "Police", "Portez ce vieux whisky au juge blond");
      say("reponse " + std::to_string(r) + " " + choice.family + " " + choice.style);
    }
    quitApplication();
  }).detach();
  runApplication();
  say("fin");
  std::_Exit(0);
}
