// Editor analysis: the block pass for every first word, and the
// incremental re-lex checked against a fresh full pass after random edits.

#include <gtest/gtest.h>

#include "base/random.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/document.h"

namespace varno {
namespace {

// Analyses a new document holding the source and returns its blocks; the deepest nesting level
// comes back through depth.
std::vector<CsdBlock> blocksOf(const std::string& src, int64_t& depth) {
  DocRef d = newDocument("t", src, "");
  analyze(*d);
  depth = d->csdDepth;
  return d->csd;
}

// Start and end are line numbers from 0, both inclusive, and mids lists the lines of inner
// branches such as "sinonsi" or "cas".
CsdBlock blk(BlockKind k, int64_t s, int64_t e, int64_t depth, std::vector<int64_t> mids = {}) {
  return CsdBlock{k, s, e, depth, std::move(mids)};
}

TEST(EditorAnalysis, BlockDiagramByFirstWord) {
  struct Case {
    const char* src;
    std::vector<CsdBlock> blocks;
    int64_t depth;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"si a\nx = 1\n", {blk(bkIf, 0, 2, 0)}, 0},
      {"finsi\n", {}, 0},
      {"pour i = 1 a 3\nsinon\nfinpour", {blk(bkLoop, 0, 2, 0)}, 0},
      {"essayer\n x\ncapturer e\n sinon\nfinessayer", {blk(bkTry, 0, 4, 0, {2, 3})}, 0},
      {"SI a\n&& si b\n\"si\"\n1 si\n+ si", {}, 0},
      {"a b si\n", {}, 0},  // only the first two words count
      {"procedure p()\n pour i\n  si x\n  finsi\n suivant\nfinprocedure",
       {blk(bkRoutine, 0, 5, 0), blk(bkLoop, 1, 4, 1), blk(bkIf, 2, 3, 2)},
       2},
      {"x\nx\nx\nx\nsi a\nx\npour i\nx\nx\nx\nprocedure q()\n",
       {blk(bkIf, 4, 9, 0), blk(bkLoop, 6, 9, 1), blk(bkRoutine, 10, 11, 0)},
       1},
      {"faire cas\ncas 1\ncas 2\nautrement\nfincas", {blk(bkCase, 0, 4, 0, {1, 2, 3})}, 0},
      {"faire tantque x\nfintantque\nfaire\ncas 1\n", {blk(bkLoop, 0, 1, 0)}, 0},
      {"tantque x\nparcourir t\nfinsi\nfinpour\n", {blk(bkLoop, 0, 3, 0), blk(bkLoop, 1, 2, 1)}, 1},
      {"si a\n sinonsi b\n fonction f()\nfinfonction\n", {blk(bkIf, 0, 1, 0, {1}), blk(bkRoutine, 2, 3, 0)}, 0},
      {"procedure a()\nfinprocedure\nfonction b()", {blk(bkRoutine, 0, 1, 0), blk(bkRoutine, 2, 2, 0)}, 0},
  };
  for (const Case& c : cases) {
    // No expected depth is negative, so a depth that was never set fails the comparison.
    int64_t depth = -1;
    EXPECT_EQ(blocksOf(c.src, depth), c.blocks) << c.src;
    EXPECT_EQ(depth, c.depth) << c.src;
  }
}

// The full, non-incremental result of a text.
void freshPass(const EditorDocument& d, std::vector<std::vector<HlToken>>& hl, std::vector<CsdBlock>& csd,
               int64_t& depth) {
  hl.clear();
  // One mode variable serves the whole loop, so a "[[" left open on one line can affect how the
  // next lines are lexed. This is why an edit may change tokens far below it.
  uint8_t mode = 0;
  for (int64_t l = 0; l < d.lines.size(); ++l) hl.push_back(lexLine(d.lines[l], mode));
  csd = computeCsd(d.lines, hl, depth);
}

// The sizes are compared before the elements, which keeps the indexing of b within bounds.
bool sameTokens(const std::vector<std::vector<HlToken>>& a, const std::vector<std::vector<HlToken>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j].cls != b[i][j].cls || a[i][j].start != b[i][j].start || a[i][j].len != b[i][j].len) return false;
  }
  return true;
}

TEST(EditorAnalysis, IncrementalPassMatchesAFreshPassAfterRandomEdits) {
  const char* pieces[] = {"si x\n",
                          "finsi\n",
                          "pour i = 1 a 2\n",
                          "suivant\n",
                          "s = [[\n",
                          "]]\n",
                          "procedure p()\n",
                          "finprocedure\n",
                          "a = \"t\"\n",
                          "\n",
                          "faire cas\n",
                          "cas 1\n",
                          "&& note\n",
                          "x",
                          "[[",
                          "]]",
                          "\n\n",
                          "essayer\n"};
  std::string start;
  for (int i = 0; i < 300; ++i) start += pieces[i % std::size(pieces)];
  DocRef d = newDocument("t", start, "");
  // The fixed seed repeats the same edits on each run, so the step number in a failure message is
  // enough to reproduce it.
  RandomState rng = RandomState::seeded(45);
  for (int step = 0; step < 400; ++step) {
    int64_t n = d->lines.size();
    d->curLine = int64_t(rng.next() % uint64_t(n));
    // The + 1 allows the position after the last byte and keeps the divisor above zero on an empty
    // line.
    d->curCol = int64_t(rng.next() % (d->lines[d->curLine].size() + 1));
    d->anchorLine = d->curLine;
    d->anchorCol = d->curCol;
    switch (rng.next() % 4) {
      case 0:
      case 1: insertText(*d, pieces[rng.next() % std::size(pieces)]); break;
      case 2:
        // The selection ends at column 0, up to three lines down and no further than the last
        // line. When the draw is 0 the anchor falls on the cursor's own line, at or before the
        // cursor, so backward and empty selections are tried too.
        d->anchorLine = std::min<int64_t>(n - 1, d->curLine + int64_t(rng.next() % 4));
        d->anchorCol = 0;
        deleteSelection(*d);
        break;
      case 3:
        pushUndo(*d, false);
        insertText(*d, "tantque y\n");
        // Half of these insertions are followed by an undo, so the analysis also has to cope with
        // text that was restored and not typed.
        if (rng.next() % 2) undo(*d);
        break;
    }
    // About a third of the steps skip the check, so the next analysis has to take in the changes
    // of more than one edit.
    if (rng.next() % 3 == 0) continue;  // several edits between analyses
    analyze(*d);
    std::vector<std::vector<HlToken>> hl;
    std::vector<CsdBlock> csd;
    int64_t depth = 0;
    freshPass(*d, hl, csd, depth);
    // A mismatch stops the test at once, because later steps work on the same document and would
    // only repeat the damage.
    ASSERT_TRUE(sameTokens(d->hl, hl)) << "step " << step;
    ASSERT_EQ(d->csd, csd) << "step " << step;
    ASSERT_EQ(d->csdDepth, depth);
  }
}

TEST(EditorAnalysis, DocumentWordsAreNamesOfTwoBytesOrMore) {
  DocRef d = newDocument("t", "procedure calcul()\n total = a + total\nMAX_X = Total\nsi total\n", "");
  // Names are listed once each, in order of first appearance and with case kept distinct.
  // Keywords, the one-byte "a", the routine name "calcul" and the all-capitals MAX_X are left out.
  EXPECT_EQ(identsOf(*d), (std::vector<std::string>{"total", "Total"}));
  int64_t v = d->version;
  insertText(*d, "zz ");
  EXPECT_NE(d->version, v);
  // No analyze call comes between the edit and this one, so identsOf must itself notice that the
  // text changed. "zz" comes first because a new document's cursor is at the start.
  EXPECT_EQ(identsOf(*d).front(), "zz");
}

}  // namespace
}  // namespace varno
