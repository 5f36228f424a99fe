// The code editor on a generated 100,000-line file, SDL's offscreen driver:
// keystroke to drawn frame (typing mid-file, Return, Backspace, undo), a
// one-line edit's analysis against a full one, the heap that 300 undo
// steps add, and a wheel-scroll frame with the minimap. Prints each figure
// with its target and ends with status 1 when one is missed.
//
// Run: build/bench/code_editor

#include <malloc.h>

#include <cstdio>
#include <string>

#include "bench/machine_info.h"
#include "bench/timing.h"
#include "gui/core/registry.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/paint.h"
#include "tests/gui/harness/offscreen.h"

namespace {

using namespace varno;

std::string bigProgram(int lines) {
  std::string s;
  int n = 0;
  while (n < lines) {
    std::string k = std::to_string(n);
    s += "procedure p" + k + "(a, b)\n  && calcul " + k +
         "\n  si a > b\n    pour i = 1 a 10\n"
         "      total = total + a * i + longueur(\"texte " +
         k +
         "\")\n    suivant\n  sinon\n"
         "    ? \"rien\"\n  finsi\nfinprocedure\n";
    n += 10;
  }
  return s;
}

size_t heapInUse() { return mallinfo2().uordblks; }

struct Target {
  const char* what;
  double value, limit;
  const char* unit;
};

}  // namespace

int main() {
  kbbench::printMachine();
  kbbench::useLinosOfBuildFolder();
  kbgui::harness::Offscreen screen;
  if (std::string err = screen.open(1200, 800); !err.empty()) {
    std::fprintf(stderr, "offscreen: %s\n", err.c_str());
    return 2;
  }
  kbgui::Theme theme = kbgui::themeLinux(true);
  auto w = kbgui::newWindow("bench", 1200, 800, nullptr, theme, kbgui::LayoutKind::LayoutAbsolute);
  auto e = newCodeEditor();
  e->eventSink = [](const EditorEvent&) {};
  kbgui::addChild(w, e);
  kbgui::Drawing d(screen.renderer);
  kbgui::GuiLock hold;
  d.configure(theme);
  e->rect = {0, 0, 1200, 800};
  e->documents.push_back(newDocument("grand.prg", bigProgram(100000), ""));
  e->active = 0;
  EditorDocument& doc = *e->documents[0];
  // The editor paints every pixel of its rectangle, which is the whole
  // window: no clear before it.
  auto frame = [&] {
    e->draw(d, theme);
    kbgui::SDL_RenderPresent(screen.renderer);
  };
  frame();
  // What presenting a frame costs on this machine without any drawing,
  // printed beside the figures (a software renderer on a busy machine).
  std::vector<double> bare;
  for (int i = 0; i < 50; ++i) {
    kbbench::Stopwatch sw;
    kbgui::SDL_RenderPresent(screen.renderer);
    bare.push_back(sw.wallMs());
  }
  double present = kbbench::Percentiles(bare).at(95);

  // Full analysis against a one-line edit's.
  std::vector<double> fulls, ones;
  for (int i = 0; i < 5; ++i) {
    forgetAnalysis(doc);
    kbbench::Stopwatch sw;
    analyze(doc);
    fulls.push_back(sw.cpuMs());
  }
  for (int i = 0; i < 50; ++i) {
    doc.curLine = doc.anchorLine = 50000 + i * 7;
    doc.curCol = doc.anchorCol = 2;
    insertText(doc, "x");
    kbbench::Stopwatch sw;
    analyze(doc);
    ones.push_back(sw.cpuMs());
  }
  double full = kbbench::Percentiles(fulls).median(), one = kbbench::Percentiles(ones).at(95);

  // Keystroke to frame: typing, Return, Backspace and undo mid-file.
  std::vector<double> keys, keyCpu;
  doc.curLine = doc.anchorLine = 50001;
  doc.curCol = doc.anchorCol = int64_t(doc.lines[50001].size());
  ensureCursorVisible(*e);
  frame();
  for (int i = 0; i < 400; ++i) {
    kbbench::Stopwatch sw;
    switch (i % 8) {
      case 3:
        pushUndo(doc, false);
        insertText(doc, "\n");
        break;
      case 5:
        pushUndo(doc, false);
        doc.anchorCol = std::max<int64_t>(0, doc.curCol - 1);
        if (doc.anchorCol == doc.curCol && doc.curLine > 0) {
          doc.anchorLine = doc.curLine - 1;
          doc.anchorCol = int64_t(doc.lines[doc.anchorLine].size());
        }
        deleteSelection(doc);
        break;
      case 7: runCommand(*e, "undo"); break;
      default: pushUndo(doc, true); insertText(doc, "a");
    }
    ensureCursorVisible(*e);
    frame();
    keys.push_back(sw.wallMs());
    keyCpu.push_back(sw.cpuMs());
  }
  double key = kbbench::Percentiles(keys).at(95);

  // 300 undo steps, each an edit somewhere else in the file.
  doc.undoStack.clear();
  doc.redoStack.clear();
  analyze(doc);
  malloc_trim(0);
  size_t before = heapInUse();
  for (int i = 0; i < 300; ++i) {
    doc.curLine = doc.anchorLine = (i * 333) % 100000;
    doc.curCol = doc.anchorCol = 0;
    doc.lastTyping = false;
    pushUndo(doc, true);
    insertText(doc, "y");
    analyze(doc);
  }
  double undoMb = double(heapInUse() - before) / (1 << 20);

  // Wheel scrolling with the minimap.
  std::vector<double> wheel, wheelCpu;
  for (int i = 0; i < 200; ++i) {
    kbbench::Stopwatch sw;
    doc.topLine += 3;
    clampScroll(*e);
    frame();
    wheel.push_back(sw.wallMs());
    wheelCpu.push_back(sw.cpuMs());
  }
  double scroll = kbbench::Percentiles(wheel).at(95);

  const Target targets[] = {
      {"keystroke to frame, p95", key, 16, "ms"},
      {"one-line analysis / full analysis", one / full, 1.0 / 20, ""},
      {"300 undo steps", undoMb, 64, "MB"},
      {"wheel-scroll frame with minimap, p95", scroll, 16, "ms"},
  };
  std::printf("present alone, p95: %.2f ms\n", present);
  std::printf("UI thread's CPU, p95: keystroke %.2f ms, wheel %.2f ms\n", kbbench::Percentiles(keyCpu).at(95),
              kbbench::Percentiles(wheelCpu).at(95));
  std::printf("full analysis: %.2f ms; one-line analysis p95: %.3f ms\n", full, one);
  bool ok = true;
  for (const Target& t : targets) {
    bool met = t.value <= t.limit;
    ok = ok && met;
    std::printf("%-40s %10.4f %s (target %.4f) %s\n", t.what, t.value, t.unit, t.limit, met ? "ok" : "MISSED");
  }
  w->destroyed = true;
  d.dispose();
  return ok ? 0 : 1;
}
