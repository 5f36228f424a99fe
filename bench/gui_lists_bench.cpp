// The list controls at scale. Targets: sorting a Table of 100,000 rows at
// most 2x a std::stable_sort of the same keys parsed beforehand; a frame of
// a scrolled Table, of a List Box of 100,000 items and of a TreeView with
// 100,000 visible nodes within 16 ms on SDL's offscreen driver; listing a
// folder of 10,000 files at most 3x a bare readdir + stat loop.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "gui/controls/list_box.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_view.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "gui/dialogs/file_dialog.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

constexpr int kRows = 100000;

// The fixed seed gives both sort benchmarks the same keys in the same order, so their times can be
// compared. The fraction is not padded: draws of 7 and 5 give "7.5", not "7.05".
std::vector<std::string> numberTexts() {
  std::mt19937 rng(42);
  std::vector<std::string> keys;
  for (int i = 0; i < kRows; ++i) keys.push_back(std::to_string(rng() % 1000000) + "." + std::to_string(rng() % 100));
  return keys;
}

void BM_TableSort(benchmark::State& state) {
  const auto keys = numberTexts();
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting reorders the table's own rows, so each pass needs a fresh table: a second sort of
    // the same one would start from sorted input. The fill stays off the clock.
    auto t = newTable(false);
    for (const auto& k : keys) t->addLine({k, "x"});
    state.ResumeTiming();
    t->sortBy(0, true);
    benchmark::DoNotOptimize(t->rows.data());
  }
}
BENCHMARK(BM_TableSort)->Unit(benchmark::kMillisecond);

// The reference: the same keys parsed first, then std::stable_sort of the
// row indexes, then the rows moved into place.
void BM_StableSortParsedKeys(benchmark::State& state) {
  const auto keys = numberTexts();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::vector<std::string>> rows;
    for (const auto& k : keys) rows.push_back({k, "x"});
    state.ResumeTiming();
    // The strtod pass runs after ResumeTiming, so this reference pays for parsing its keys as well
    // as for sorting them.
    std::vector<double> parsed(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) parsed[i] = std::strtod(rows[i][0].c_str(), nullptr);
    std::vector<std::size_t> idx(rows.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    // Only indexes move here, and equal keys keep their first order: keys 3.5, 1.2, 3.5 leave idx
    // as 1, 0, 2.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return parsed[a] < parsed[b]; });
    std::vector<std::vector<std::string>> out(rows.size());
    // idx is a permutation, so each row is moved from exactly once.
    for (std::size_t i = 0; i < idx.size(); ++i) out[i] = std::move(rows[idx[i]]);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StableSortParsedKeys)->Unit(benchmark::kMillisecond);

// One frame of a window holding only the control, on the offscreen driver.
template <typename Make>
void frameBench(benchmark::State& state, Make make) {
  harness::Offscreen screen;
  if (std::string e = screen.open(800, 600); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = newWindow("Banc", 800, 600, nullptr, theme, LayoutKind::LayoutVertical);
  // make must add its control to w and return it. It runs once, before the loop, so filling
  // 100,000 rows is not timed.
  auto c = make(w);
  c->stretch = true;
  c->grow = 1;
  Drawing d(screen.renderer);
  auto frame = [&] {
    // The lock is taken afresh for each frame and covers layout, drawing and present together.
    GuiLock hold;
    d.configure(w->theme);
    layoutControl(*w->root, {0, 0, 800, 600}, d, w->theme);
    d.clearWith(w->theme.window);
    drawTree(*w->root, d, w->theme);
    SDL_RenderPresent(screen.renderer);
  };
  // One frame outside the loop keeps first-time work, such as loading the font, out of the
  // measure.
  frame();
  for (auto _ : state) frame();
  // Disposed by hand while the renderer still exists: screen, declared first, is destroyed last.
  d.dispose();
}

void BM_TableFrameScrolled(benchmark::State& state) {
  frameBench(state, [](const std::shared_ptr<Window>& w) {
    auto t = addChild(w, newTable(false));
    t->addColumn("A", 200, TextAlign::Left);
    t->addColumn("B", 200, TextAlign::Right);
    for (int i = 0; i < kRows; ++i) t->addLine({"ligne " + std::to_string(i), std::to_string(i)});
    t->topRow = kRows / 2;
    // Row 50,003, three below the top row, so that the frame includes a selected row.
    t->selectRow(kRows / 2 + 3, false);
    return t;
  });
}
BENCHMARK(BM_TableFrameScrolled)->Unit(benchmark::kMillisecond);

void BM_ListBoxFrame(benchmark::State& state) {
  frameBench(state, [](const std::shared_ptr<Window>& w) {
    std::vector<std::string> items;
    for (int i = 0; i < kRows; ++i) items.push_back("élément " + std::to_string(i));
    auto l = addChild(w, newListBox(items, true));
    l->topRow = kRows - 30;
    return l;
  });
}
BENCHMARK(BM_ListBoxFrame)->Unit(benchmark::kMillisecond);

void BM_TreeFrame100kVisible(benchmark::State& state) {
  frameBench(state, [](const std::shared_ptr<Window>& w) {
    auto t = addChild(w, newTreeView());
    // 1,000 roots with 99 children each, all expanded: 1,000 x (1 + 99) = 100,000 visible nodes.
    for (int i = 0; i < 1000; ++i) {
      const std::string root = "dossier " + std::to_string(i);
      for (int j = 0; j < 99; ++j) t->addPath(root + "\tfichier " + std::to_string(j));
      // The root is never added by itself; findPath relies on the addPath calls above having
      // created it from the part before the tab.
      t->findPath(root)->expanded = true;
    }
    t->topRow = 50000;
    return t;
  });
}
BENCHMARK(BM_TreeFrame100kVisible)->Unit(benchmark::kMillisecond);

// A folder of 10,000 files, made once.
char folderPath[] = "/tmp/kbgui-bench-XXXXXX";

const std::string& bigFolder() {
  static const std::string path = [] {
    // mkdtemp overwrites the X's of folderPath in place, which is why that array is global and
    // writable: the exit handler reads the final name from it.
    std::string p = ::mkdtemp(folderPath);
    for (int i = 0; i < 10000; ++i) std::ofstream(p + "/f" + std::to_string(i) + ".txt") << i;
    // atexit takes a plain function pointer, so this lambda cannot capture p.
    std::atexit([] { std::system((std::string("rm -rf '") + folderPath + "'").c_str()); });
    return p;
  }();
  return path;
}

void BM_FolderRows(benchmark::State& state) {
  // Fetched before the loop, so that creating the files is never timed, whichever folder benchmark
  // runs first.
  const std::string& dir = bigFolder();
  for (auto _ : state) benchmark::DoNotOptimize(folderRows(dir, {"*.txt"}));
}
BENCHMARK(BM_FolderRows)->Unit(benchmark::kMillisecond);

void BM_BareReaddirStat(benchmark::State& state) {
  const std::string& dir = bigFolder();
  for (auto _ : state) {
    DIR* d = ::opendir(dir.c_str());
    std::size_t n = 0;
    // readdir also returns "." and "..", so a pass makes 10,002 stat calls.
    while (const dirent* e = ::readdir(d)) {
      struct stat sb;
      // Summing the sizes gives the loop a result to hand to DoNotOptimize; an entry whose stat
      // fails adds nothing.
      if (::stat((dir + "/" + e->d_name).c_str(), &sb) == 0) n += sb.st_size;
    }
    ::closedir(d);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BareReaddirStat)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbgui

BENCHMARK_MAIN();
