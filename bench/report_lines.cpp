// layoutLines on 1 MB texts: a paragraph of words and one word without a
// blank (cut one character at a time), in Helvetica 10 at 100 points. The
// target is at most 100 ms each; run by bench/rapport.sh.
#include <cstdio>
#include <string>

#include "reports/etats/line_breaking.h"
#include "timing.h"

namespace {

double bestMs(const std::string& text, size_t& lines) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    kbbench::Stopwatch sw;
    lines = varno::layoutLines(text, 0, true, 10, 100).size();
    const double ms = sw.wallMs();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  constexpr size_t kSize = 1 << 20;
  std::string words, word;
  const char* sample = "Facture n° 1234 réglée le 12/03 ";
  while (words.size() < kSize) words += sample;
  words.resize(kSize);
  while (word.size() < kSize) word += "abcdéfgh€";
  word.resize(kSize - kSize % 12);  // whole characters only
  size_t lines = 0;
  const double a = bestMs(words, lines);
  std::printf("layoutLines paragraphe 1 Mo : %.1f ms, %zu lignes (objectif <= 100 ms)\n", a, lines);
  const double b = bestMs(word, lines);
  std::printf("layoutLines mot 1 Mo : %.1f ms, %zu lignes (objectif <= 100 ms)\n", b, lines);
  return a <= 100 && b <= 100 ? 0 : 1;
}
