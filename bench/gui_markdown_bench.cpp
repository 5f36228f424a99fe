// Markdown view speed: parsing of pathological single lines (every "[",
// backtick and "*" asking for a later partner) and of mixed documents, at
// 100 kB and 1 MB, so that the two sizes show how the cost scales; then,
// with DejaVu through real SDL3_ttf under the offscreen driver, layout of
// those documents, a frame after a scroll, and appends with a draw after
// each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/timing.h"
#include "gui/controls/markdown/markdown_layout.h"
#include "gui/controls/markdown/markdown_parse.h"
#include "gui/controls/markdown/markdown_view.h"

namespace {

using namespace kbgui::markdown;

// A document of mixed blocks of about `bytes` bytes.
std::string mixedDocument(std::size_t bytes) {
  static const std::string chunk =
      "# Rapport mensuel\n\n"
      "Le **chiffre d'affaires** progresse de *12 %* ; voir [le détail](https://exemple.fr/ca) "
      "et le code `calcul_total()` : les « remises » sont comprises !\n"
      "Une deuxième ligne du même paragraphe, assez longue pour passer à la ligne suivante "
      "dans une vue de largeur ordinaire.\n\n"
      "- premier point\n  - sous-point avec `code`\n- second point\n"
      "1. étape un\n2. étape deux\n\n"
      "> Une citation\n>\n> sur deux paragraphes.\n\n"
      "```\nfonction calcul(a, b)\n\tretourner a + b\nfinfonction\n```\n\n---\n\n";
  std::string doc;
  while (doc.size() < bytes) doc += chunk;
  return doc;
}

void BM_ParseLine(benchmark::State& state, char c) {
  const std::string line(static_cast<std::size_t>(state.range(0)), c);
  for (auto _ : state) benchmark::DoNotOptimize(parseInline(line));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_ParseLine, brackets, '[')->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLine, backticks, '`')->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLine, stars, '*')->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Alternating patterns where each marker finds its partner far away or
// not at all: "` `` ``` ..." runs of growing length, "[a] " repeated.
void BM_ParseRuns(benchmark::State& state) {
  std::string line;
  for (std::size_t n = 1; line.size() < static_cast<std::size_t>(state.range(0)); n = n % 400 + 1) {
    line.append(n, '`');
    line += ' ';
  }
  for (auto _ : state) benchmark::DoNotOptimize(parseInline(line));
}
BENCHMARK(BM_ParseRuns)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ParseDocument(benchmark::State& state) {
  const std::string doc = mixedDocument(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto blocks = parseBlocks(doc);
    std::size_t spans = 0;
    for (const auto& b : blocks) spans += parseInline(b.text).size();
    benchmark::DoNotOptimize(spans);
  }
}
BENCHMARK(BM_ParseDocument)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// --- With real fonts ------------------------------------------------------------

// SDL on the offscreen driver with one 900 x 700 window, opened once.
struct Screen {
  kbgui::SDL_Renderer* renderer = nullptr;
  std::unique_ptr<kbgui::Drawing> drawing;
  kbgui::Theme theme;
};

Screen* screen() {
  static Screen* s = [] {
    using namespace kbgui;
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    kbbench::useLinosOfBuildFolder();
    if (!tryLoadSdl3().empty() || !SDL_Init(SDL_INIT_VIDEO) || !TTF_Init()) return static_cast<Screen*>(nullptr);
    SDL_Window* w = SDL_CreateWindow("bench", 900, 700, 0);
    auto* sc = new Screen;
    sc->renderer = w ? SDL_CreateRenderer(w, nullptr) : nullptr;
    if (!sc->renderer) return static_cast<Screen*>(nullptr);
    SDL_SetRenderDrawBlendMode(sc->renderer, SDL_BLENDMODE_BLEND);
    sc->drawing = std::make_unique<Drawing>(sc->renderer);
    sc->theme = themeLinux(false);
    sc->theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    sc->drawing->configure(sc->theme);
    return sc;
  }();
  return s;
}

std::shared_ptr<Markdown> viewOf(const std::string& doc) {
  auto v = newMarkdownView(doc);
  v->rect = kbgui::Rect{0, 0, 900, 700};
  return v;
}

void BM_Layout(benchmark::State& state) {
  Screen* sc = screen();
  if (!sc) return state.SkipWithError("no SDL");
  auto v = viewOf(mixedDocument(static_cast<std::size_t>(state.range(0))));
  ensureFonts(v->fonts, *sc->drawing, sc->theme);
  layout(*v, *sc->drawing, sc->theme, 898);  // a view lays out again into the list it has
  for (auto _ : state) layout(*v, *sc->drawing, sc->theme, 898);
  state.counters["items"] = static_cast<double>(v->items.size());
}
BENCHMARK(BM_Layout)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Texts that must be cut everywhere: one word, one code line, one inline
// code span, each as long as the argument.
void BM_LayoutLongPiece(benchmark::State& state, const char* before, const char* after) {
  Screen* sc = screen();
  if (!sc) return state.SkipWithError("no SDL");
  std::string piece;
  const std::string word = "mot_sans_espace/";
  while (piece.size() < static_cast<std::size_t>(state.range(0))) piece += word;
  auto v = viewOf(before + piece + after);
  ensureFonts(v->fonts, *sc->drawing, sc->theme);
  layout(*v, *sc->drawing, sc->theme, 898);
  for (auto _ : state) layout(*v, *sc->drawing, sc->theme, 898);
  state.counters["items"] = static_cast<double>(v->items.size());
}
BENCHMARK_CAPTURE(BM_LayoutLongPiece, word, "", "")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutLongPiece, codeLine, "```\n", "\n```")
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutLongPiece, codeSpan, "`", "`")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One frame of the laid-out document after a scroll: clear, draw, present.
void BM_FrameAfterScroll(benchmark::State& state) {
  Screen* sc = screen();
  if (!sc) return state.SkipWithError("no SDL");
  auto v = viewOf(mixedDocument(static_cast<std::size_t>(state.range(0))));
  kbgui::Drawing& d = *sc->drawing;
  v->draw(d, sc->theme);  // lays out once
  double pos = 0;
  for (auto _ : state) {
    pos += 97;
    if (pos > v->maxScroll()) pos = 0;
    scrollTo(*v, pos);
    d.clearWith(sc->theme.window);
    v->draw(d, sc->theme);
    kbgui::SDL_RenderPresent(sc->renderer);
  }
}
BENCHMARK(BM_FrameAfterScroll)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A program following a stream: 1,000 appends of about 1 kB, each followed
// by a draw at the end of the document (so each lays it all out again).
void BM_ThousandAppends(benchmark::State& state) {
  Screen* sc = screen();
  if (!sc) return state.SkipWithError("no SDL");
  const std::string chunk = mixedDocument(1000);
  for (auto _ : state) {
    auto v = viewOf("");
    for (int i = 0; i < 1000; ++i) {
      appendMarkdown(*v, chunk);
      scrollToEnd(*v);
      sc->drawing->clearWith(sc->theme.window);
      v->draw(*sc->drawing, sc->theme);
    }
  }
}
BENCHMARK(BM_ThousandAppends)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
