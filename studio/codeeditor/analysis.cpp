/*
 * Keeps an editor document's highlight tokens and block diagram in step with its text. An analysis
 * lexes either the whole text or the changed lines, storing for each line its tokens, two word
 * codes and the lexer mode it starts in. The blocks are then rebuilt from the word codes alone.
 * The cached copy of the lines is what the next run compares with, so the per-line lists must stay
 * aligned with it. The identifier list is drawn from the same tokens and runs the analysis first.
 */
#include "studio/codeeditor/analysis.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace varno {

namespace {

// What a line's first word does to the block pass.
enum class CsdWord : uint8_t {
  None,     // no word, or a word without effect
  Routine,  // procedure, fonction
  EndRoutine,
  If,
  Middle,  // sinon, sinonsi, autrement, capturer
  Case,    // cas
  Do,      // faire
  Loop,    // tantque, pour, parcourir
  Try,
  Close,
};

// Second words that matter (after "faire").
enum class CsdSecond : uint8_t { Other, Case, While };

// Matches the exact bytes, with no folding of case or accents; a word missing from the table has
// no effect on the blocks.
CsdWord csdFirstCode(std::string_view w) {
  struct Row {
    std::string_view word;
    CsdWord code;
  };
  static constexpr Row kRows[] = {
      {"procedure", CsdWord::Routine},
      {"fonction", CsdWord::Routine},
      {"finprocedure", CsdWord::EndRoutine},
      {"finfonction", CsdWord::EndRoutine},
      {"si", CsdWord::If},
      {"sinon", CsdWord::Middle},
      {"sinonsi", CsdWord::Middle},
      {"autrement", CsdWord::Middle},
      {"capturer", CsdWord::Middle},
      {"cas", CsdWord::Case},
      {"faire", CsdWord::Do},
      {"tantque", CsdWord::Loop},
      {"pour", CsdWord::Loop},
      {"parcourir", CsdWord::Loop},
      {"essayer", CsdWord::Try},
      {"finsi", CsdWord::Close},
      {"fincas", CsdWord::Close},
      {"finessayer", CsdWord::Close},
      {"finpour", CsdWord::Close},
      {"suivant", CsdWord::Close},
      {"fintantque", CsdWord::Close},
      {"finparcourir", CsdWord::Close},
  };
  for (const Row& r : kRows)
    if (r.word == w) return r.code;
  return CsdWord::None;
}

CsdSecond csdSecondCode(std::string_view w) {
  if (w == "cas") return CsdSecond::Case;
  if (w == "tantque") return CsdSecond::While;
  return CsdSecond::Other;
}

// On entry mode is the state the line starts in, on return the state the next line starts in. The
// per-line lists must already have an entry for l.
void lexInto(EditorDocument& doc, int64_t l, uint8_t& mode) {
  const std::string& s = doc.lines[l];
  doc.hl[size_t(l)] = lexLine(s, mode);
  doc.cache.words[size_t(l)] = lineWords(s, doc.hl[size_t(l)]);
}

void fullPass(EditorDocument& doc) {
  auto& c = doc.cache;
  size_t n = size_t(doc.lines.size());
  doc.hl.assign(n, {});
  c.words.assign(n, {});
  // One entry more than there are lines: modes[l] is the mode line l starts in and modes[n] the
  // mode after the last line.
  c.modes.assign(n + 1, 0);
  uint8_t mode = 0;
  for (size_t l = 0; l < n; ++l) {
    c.modes[l] = mode;
    lexInto(doc, int64_t(l), mode);
  }
  c.modes[n] = mode;
}

// Re-lexes what changed since the cached lines; see the header.
void incrementalPass(EditorDocument& doc) {
  auto& c = doc.cache;
  int64_t oldN = c.lines.size(), n = doc.lines.size();
  int64_t prefix = 0, suffix = 0;
  LineStore::commonEnds(c.lines, doc.lines, prefix, suffix);
  int64_t oldEnd = oldN - suffix, newEnd = n - suffix;
  if (prefix == oldEnd && prefix == newEnd) return;  // same text

  // Splice the per-line lists: the replaced lines get empty entries.
  auto splice = [&](auto& v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    v.erase(v.begin() + prefix, v.begin() + oldEnd);
    v.insert(v.begin() + prefix, size_t(newEnd - prefix), T{});
  };
  splice(doc.hl);
  splice(c.words);
  std::vector<uint8_t> modes;
  modes.reserve(size_t(n + 1));
  // The first changed line still starts in its old mode, because the lines before it are the same;
  // hence prefix + 1 entries. In the example above, 3 are kept, one zero is added and the old
  // entries 3 to 5 follow: 7 modes for 6 lines.
  modes.insert(modes.end(), c.modes.begin(), c.modes.begin() + prefix + 1);
  modes.resize(size_t(std::max(newEnd, prefix + 1)), 0);
  // Saved separately because after a pure deletion the first kept line takes over the slot at
  // prefix, and its own old mode is then skipped in the copy below. It is still needed to decide
  // whether that line must be lexed again.
  uint8_t storedFirst = c.modes[size_t(oldEnd)];
  modes.insert(modes.end(), c.modes.begin() + oldEnd + (newEnd == prefix ? 1 : 0), c.modes.end());
  c.modes = std::move(modes);

  uint8_t mode = c.modes[size_t(prefix)];
  int64_t l = prefix;
  for (; l < n; ++l) {
    if (l >= newEnd) {
      uint8_t stored = l == newEnd ? storedFirst : c.modes[size_t(l)];
      if (stored == mode) break;  // lexed with this very mode: the rest holds
    }
    c.modes[size_t(l)] = mode;
    lexInto(doc, l, mode);
  }
  // After an early stop the final mode copied from the old list still holds; it needs writing only
  // when lexing reached the end.
  if (l == n) c.modes[size_t(n)] = mode;
}

}  // namespace

// Skips comments and stops at the first token that is not a word, so a line starting with a symbol
// or a number gets no code. "faire cas" yields Do and Case.
LineWords lineWords(std::string_view line, const std::vector<HlToken>& tokens) {
  std::string_view words[2];
  int found = 0;
  for (const HlToken& t : tokens) {
    if (t.cls == hcComment || t.cls == hcTripleComment) continue;
    bool word =
        t.cls == hcName || t.cls == hcKeyword || t.cls == hcCapsName || t.cls == hcBuiltin || t.cls == hcDeclName;
    if (!word) break;
    size_t a = size_t(std::clamp<int64_t>(t.start, 0, int64_t(line.size())));
    // The end is kept between the start and the line's length, and the addition saturates, so
    // token positions that do not fit the line cannot make the slice run outside it.
    size_t b = size_t(std::clamp<int64_t>(saturatingAdd(t.start, t.len), int64_t(a), int64_t(line.size())));
    words[found++] = line.substr(a, b - a);
    if (found == 2) break;
  }
  LineWords w;
  if (found >= 1) w.first = uint8_t(csdFirstCode(words[0]));
  if (found >= 2) w.second = uint8_t(csdSecondCode(words[1]));
  return w;
}

std::vector<CsdBlock> csdFromWords(const std::vector<LineWords>& words, int64_t& depth) {
  depth = 0;
  std::vector<CsdBlock> out;
  // Holds indices, not pointers, because out may move its elements as it grows.
  std::vector<size_t> stack;
  auto open = [&](BlockKind k, int64_t l) {
    CsdBlock b;
    b.kind = k;
    b.startLine = b.endLine = l;
    b.depth = int64_t(stack.size());
    depth = std::max(depth, b.depth);
    stack.push_back(out.size());
    out.push_back(std::move(b));
  };
  auto closeAll = [&](int64_t e) {
    while (!stack.empty()) {
      out[stack.back()].endLine = e;
      stack.pop_back();
    }
  };
  for (size_t i = 0; i < words.size(); ++i) {
    int64_t l = int64_t(i);
    const LineWords& w = words[i];
    switch (CsdWord(w.first)) {
      case CsdWord::Routine:
        // Routines do not nest: a new one ends whatever is still open on the line before it.
        closeAll(l > 0 ? l - 1 : 0);
        open(bkRoutine, l);
        break;
      case CsdWord::EndRoutine: closeAll(l); break;
      case CsdWord::If: open(bkIf, l); break;
      case CsdWord::Middle:
        // Only the innermost block is considered, so a sinon directly inside a loop marks nothing.
        if (!stack.empty()) {
          CsdBlock& b = out[stack.back()];
          if (b.kind == bkIf || b.kind == bkCase || b.kind == bkTry) b.mids.push_back(l);
        }
        break;
      case CsdWord::Case:
        if (!stack.empty() && out[stack.back()].kind == bkCase) out[stack.back()].mids.push_back(l);
        break;
      case CsdWord::Do:
        if (CsdSecond(w.second) == CsdSecond::Case) open(bkCase, l);
        if (CsdSecond(w.second) == CsdSecond::While) open(bkLoop, l);
        break;
      case CsdWord::Loop: open(bkLoop, l); break;
      case CsdWord::Try: open(bkTry, l); break;
      // Ends the innermost block without comparing kinds; with nothing open the word is ignored.
      case CsdWord::Close:
        if (!stack.empty()) {
          out[stack.back()].endLine = l;
          stack.pop_back();
        }
        break;
      default: break;
    }
  }
  // Blocks never closed, as happens while typing, run to the last line.
  int64_t last = int64_t(words.size()) - 1;
  while (!stack.empty()) {
    CsdBlock& b = out[stack.back()];
    b.endLine = std::max(b.startLine, last);
    stack.pop_back();
  }
  return out;
}

std::vector<CsdBlock> computeCsd(const LineStore& lines, const std::vector<std::vector<HlToken>>& hl, int64_t& depth) {
  std::vector<LineWords> words(size_t(lines.size()));
  for (int64_t l = 0; l < lines.size() && size_t(l) < hl.size(); ++l)
    words[size_t(l)] = lineWords(lines[l], hl[size_t(l)]);
  return csdFromWords(words, depth);
}

void analyze(EditorDocument& doc) {
  if (doc.analyzed) return;
  // The incremental pass edits doc.hl by line index, so it is used only when that list matches the
  // cached lines in size.
  if (doc.cache.valid && doc.hl.size() == size_t(doc.cache.lines.size())) {
    incrementalPass(doc);
  } else {
    fullPass(doc);
  }
  // Updated after the pass, which needs the previous lines to find what changed.
  doc.cache.lines = doc.lines;
  doc.cache.valid = true;
  doc.csd = csdFromWords(doc.cache.words, doc.csdDepth);
  doc.analyzed = true;
}

void forgetAnalysis(EditorDocument& doc) {
  doc.cache = EditorDocument::Cache{};
  // Needed besides the reset, since analyze returns at once while this flag is set.
  doc.analyzed = false;
}

// The reference points into the document's cache and its content is rebuilt after a version
// change, so copy what must outlast an edit.
const std::vector<std::string>& identsOf(EditorDocument& doc) {
  analyze(doc);
  auto& c = doc.cache;
  if (c.identsVersion == doc.version) return c.idents;
  c.idents.clear();
  std::unordered_set<std::string> taken;
  size_t n = std::min(doc.hl.size(), size_t(doc.lines.size()));
  for (size_t l = 0; l < n; ++l) {
    const std::string& s = doc.lines[int64_t(l)];
    for (const HlToken& t : doc.hl[l]) {
      if (t.cls != hcName || t.len < 2) continue;
      std::string word = s.substr(size_t(t.start), size_t(t.len));
      if (!taken.insert(word).second) continue;
      c.idents.push_back(std::move(word));
    }
  }
  c.identsVersion = doc.version;
  return c.idents;
}

}  // namespace varno
