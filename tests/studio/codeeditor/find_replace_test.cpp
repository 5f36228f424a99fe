// Find and replace in a document: the cases of the line walk (wrap-around,
// backwards, the selection found again), replacement of the selection and
// of every match with their undo steps, and 10,000 random cases checked
// against an independent python3 oracle on bytes (find_oracle.py): case,
// whole words next to bytes of 128 and above, backwards, wrap.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "studio/codeeditor/control_api.h"
#include "tests/studio/codeeditor/editor_fixture.h"

namespace varno {
namespace {

using testing::place;

// Runs the find and replace calls on documents built in memory and compares the resulting
// selection, text, counts and undo state. The first tests use hand-picked cases, each search
// starting from the selection the previous one left. The last test writes random cases to a
// temporary file, has a Python script answer them, then runs the same cases here and compares the
// answers line by line. Search options travel in one request built by a shared helper, and columns
// are byte offsets.
kbgui::FindRequest request(const std::string& find, const std::string& repl = "", bool matchCase = false,
                           bool wholeWord = false, bool backwards = false) {
  kbgui::FindRequest r;
  r.findText = find;
  r.replaceText = repl;
  r.matchCase = matchCase;
  r.wholeWord = wholeWord;
  r.backwards = backwards;
  return r;
}

std::vector<int64_t> sel(const EditorDocument& d) { return {d.anchorLine, d.anchorCol, d.curLine, d.curCol}; }

TEST(EditorFind, WalksAndWrapsBothWays) {
  DocRef d = newDocument("t", "ab ab ab", "");
  place(*d, 0, 0, 0, 0);
  // A match starting right at the cursor counts, so the first hit is 0..2. Later searches go on
  // from the selection, and the fourth wraps from 6..8 back to 0..2.
  for (std::vector<int64_t> want : {std::vector<int64_t>{0, 0, 0, 2}, {0, 3, 0, 5}, {0, 6, 0, 8}, {0, 0, 0, 2}}) {
    EXPECT_TRUE(findNext(*d, request("ab")));
    EXPECT_EQ(sel(*d), want);
  }
  place(*d, 0, 8, 0, 8);
  for (std::vector<int64_t> want : {std::vector<int64_t>{0, 6, 0, 8}, {0, 3, 0, 5}, {0, 0, 0, 2}, {0, 6, 0, 8}}) {
    EXPECT_TRUE(findNext(*d, request("ab", "", false, false, true)));
    EXPECT_EQ(sel(*d), want);
  }
  // The only match is the selection: found again both ways.
  DocRef one = newDocument("t", "x\nun mot\ny", "");
  for (bool back : {false, true}) {
    place(*one, 1, 3, 1, 6);
    EXPECT_TRUE(findNext(*one, request("mot", "", false, false, back)));
    EXPECT_EQ(sel(*one), (std::vector<int64_t>{1, 3, 1, 6}));
  }
  // Whole words, case, line ends and the empty text.
  DocRef w = newDocument("t", "abc ab\nAB", "");
  place(*w, 0, 0, 0, 0);
  // "abc" at column 0 is rejected because "c" follows the match; the hit is the separate "ab" at
  // 4..6. The next search accepts "AB" because case is ignored.
  EXPECT_TRUE(findNext(*w, request("ab", "", false, true)));
  EXPECT_EQ(sel(*w), (std::vector<int64_t>{0, 4, 0, 6}));
  EXPECT_TRUE(findNext(*w, request("ab", "", false, true)));
  EXPECT_EQ(sel(*w), (std::vector<int64_t>{1, 0, 1, 2}));
  // Lines are searched one at a time, so a search text holding a line break fails even though the
  // document contains exactly that text.
  EXPECT_FALSE(findNext(*w, request("ab\nAB")));
  EXPECT_FALSE(findNext(*w, request("")));
  EXPECT_FALSE(findNext(*w, request("zz")));
  EXPECT_EQ(sel(*w), (std::vector<int64_t>{1, 0, 1, 2}));  // unchanged when nothing is found
}

TEST(EditorFind, ReplaceSelectionThenFindNext) {
  testing::EditorRig r;
  EditorDocument& d = r.open("un ab deux AB trois ab");
  place(d, 0, 0, 0, 0);
  {
    // editorReplace is given an id, not the editor, so the rig's editor is attached first. The
    // braces release the lock before those calls.
    kbgui::GuiLock hold;
    kbgui::attach(r.e, nullptr);
  }
  // Nothing selected: selects the first match, replaces nothing.
  EXPECT_FALSE(editorReplace(r.e->id, request("ab", "XY", true)));
  EXPECT_EQ(sel(d), (std::vector<int64_t>{0, 3, 0, 5}));
  // The selection now matches, so it is replaced and the search moves on to the next match.
  EXPECT_TRUE(editorReplace(r.e->id, request("ab", "XY", true)));
  EXPECT_EQ(text(d), "un XY deux AB trois ab");
  EXPECT_EQ(sel(d), (std::vector<int64_t>{0, 20, 0, 22}));  // "AB" skipped: case counts
  // A selection that differs in case only: replaced without matchCase.
  place(d, 0, 11, 0, 13);
  EXPECT_FALSE(replaceSelection(d, request("ab", "--", true)));
  EXPECT_TRUE(replaceSelection(d, request("ab", "--", false)));
  EXPECT_EQ(text(d), "un XY deux -- trois ab");
  undo(d);
  EXPECT_EQ(text(d), "un XY deux AB trois ab");
}

TEST(EditorFind, ReplaceAllIsOneUndoStepAndNeverRescans) {
  DocRef d = newDocument("t", "aaa\nbab", "");
  int64_t v = d->version;
  // Three matches in "aaa" and one in "bab" make 4. The inserted "aa" is not searched again, and
  // the whole replacement raises the version once.
  EXPECT_EQ(replaceAll(*d, request("a", "aa")), 4);
  EXPECT_EQ(text(*d), "aaaaaa\nbaab");
  EXPECT_EQ(d->version, v + 1);
  undo(*d);
  EXPECT_EQ(text(*d), "aaa\nbab");
  // Backwards plays no part.
  EXPECT_EQ(replaceAll(*d, request("a", "aa", false, false, true)), 4);
  undo(*d);
  // No match: 0, nothing changed, but one more undo step.
  d->modified = false;
  v = d->version;
  size_t steps = d->undoStack.size();
  EXPECT_EQ(replaceAll(*d, request("zz", "y")), 0);
  // An empty search text counts as no match, yet adds its own undo step, hence steps + 2 below.
  EXPECT_EQ(replaceAll(*d, request("", "y")), 0);
  EXPECT_EQ(d->undoStack.size(), steps + 2);
  EXPECT_EQ(d->version, v);
  EXPECT_FALSE(d->modified);
}

// "-" stands for an empty string so that the space-separated field does not vanish. The unsigned
// char keeps both digit indexes within 0..15 for high bytes: 0xC3 gives "c3".
std::string hexOf(const std::string& s) {
  if (s.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Returns what the command prints, or an empty string if it cannot be started. The exit status is
// not checked; missing output shows up when the caller reads its lines.
std::string runCommand(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(popen(cmd.c_str(), "r"), pclose);
  if (!f) return {};
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return out;
}

TEST(EditorFind, AgreesWithTheByteOracleOnRandomCases) {
  // A fixed seed lets a failing case number be reproduced by running the same build again.
  std::mt19937 rng(46);
  const std::vector<std::string> atoms = {"a", "A", "b", "B", "_", " ", "1", "\xC3\xA9", "\xC3\x89", "\xFF", ".", "ab"};
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto word = [&](int maxAtoms) {
    std::string s;
    for (int i = pick(maxAtoms + 1); i > 0; --i) s += atoms[size_t(pick(int(atoms.size())))];
    return s;
  };
  struct Case {
    kbgui::FindRequest req;
    std::vector<std::string> lines;
    int64_t al, ac, cl, cc;
  };
  std::vector<Case> cases;
  const std::string path = ::testing::TempDir() + "find_oracle_cases_" + std::to_string(getpid()) + ".txt";
  std::ofstream out(path, std::ios::binary);
  for (int k = 0; k < 10000; ++k) {
    Case c;
    int n = 1 + pick(4);
    for (int i = 0; i < n; ++i) c.lines.push_back(word(8));
    std::string f = word(2);
    if (f.empty()) f = "a";
    // About one replacement in four begins with the search text, which would expose a replaceAll
    // that rescans its own output.
    std::string repl = pick(4) == 0 ? f + word(1) : word(2);
    c.req = request(f, repl, pick(2), pick(2), pick(2));
    // A random selection, sometimes exactly on a match.
    c.al = pick(n), c.cl = pick(n);
    // The + 1 allows the column after the last byte and keeps pick from dividing by zero on an
    // empty line. A column may fall inside a two-byte character.
    c.ac = pick(int(c.lines[size_t(c.al)].size()) + 1);
    c.cc = pick(int(c.lines[size_t(c.cl)].size()) + 1);
    out << hexOf(f) << ' ' << hexOf(repl) << ' ' << c.req.matchCase << ' ' << c.req.wholeWord << ' ' << c.req.backwards
        << ' ' << c.al << ' ' << c.ac << ' ' << c.cl << ' ' << c.cc << ' ' << n;
    for (const std::string& l : c.lines) out << ' ' << hexOf(l);
    out << '\n';
    cases.push_back(std::move(c));
  }
  // Closing flushes the cases to disk before the script reads them.
  out.close();
  std::string here = __FILE__;
  std::string oracle = here.substr(0, here.rfind('/')) + "/find_oracle.py";
  std::istringstream want(runCommand("python3 '" + oracle + "' '" + path + "'"));
  std::remove(path.c_str());
  int mismatches = 0, found = 0, replaced = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::string line;
    ASSERT_TRUE(std::getline(want, line)) << "oracle gave " << k << " lines";
    DocRef d = newDocument("t", "", "");
    d->lines.assign(c.lines);
    place(*d, c.al, c.ac, c.cl, c.cc);
    bool f = findNext(*d, c.req);
    // A second document, so that replaceAll starts from the original lines.
    DocRef r = newDocument("t", "", "");
    r->lines.assign(c.lines);
    int64_t count = replaceAll(*r, c.req);
    std::ostringstream got;
    // The fields must follow the script's output order. Searching "a" from 0,0 in the line "a",
    // with replacement "b", gives "1 0 0 0 1 1 62".
    got << f << ' ' << d->anchorLine << ' ' << d->anchorCol << ' ' << d->curLine << ' ' << d->curCol << ' ' << count
        << ' ' << hexOf(text(*r));
    found += f;
    replaced += count > 0;
    // Every mismatch is counted, but only the first five are printed.
    if (got.str() != line && ++mismatches <= 5)
      ADD_FAILURE() << "case " << k << ": want " << line << ", got " << got.str();
  }
  EXPECT_EQ(mismatches, 0);
  // The cases exercise both outcomes.
  EXPECT_GT(found, 2000);
  // Without these minimums, agreement could come from cases where nothing matched.
  EXPECT_GT(replaced, 2000);
}

}  // namespace
}  // namespace varno
