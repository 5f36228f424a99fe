// The code editor's document model on arbitrary edits: bytes choose the
// edits (insert any text, delete a selection, undo, redo, line commands)
// and positions, which may be anywhere. After each analysis the cached
// incremental result must equal a fresh full pass, and undoing every step
// must give back the first text.
#include <string>
#include <vector>

#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/document.h"
#include "tests/fuzz/byte_reader.h"

using namespace varno;
using fuzz::require;

namespace {

struct Reader : fuzz::ByteReader {
  int64_t pos() { return int64_t(byte()) | int64_t(byte()) << 8; }
  std::string text() { return ByteReader::text(24); }
};

void checkAnalysis(EditorDocument& d) {
  analyze(d);
  std::vector<std::vector<HlToken>> hl;
  uint8_t mode = 0;
  for (int64_t l = 0; l < d.lines.size(); ++l) hl.push_back(lexLine(d.lines[l], mode));
  require(hl.size() == d.hl.size());
  for (size_t i = 0; i < hl.size(); ++i) {
    require(hl[i].size() == d.hl[i].size());
    for (size_t j = 0; j < hl[i].size(); ++j)
      require(hl[i][j].cls == d.hl[i][j].cls && hl[i][j].start == d.hl[i][j].start && hl[i][j].len == d.hl[i][j].len);
  }
  int64_t depth = 0;
  require(computeCsd(d.lines, hl, depth) == d.csd && depth == d.csdDepth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  DocRef d = newDocument("f", in.text(), "");
  const std::string first = text(*d);
  int steps = 0;
  while (in.n && steps < 64) {
    ++steps;
    uint8_t op = in.byte();
    d->curLine = in.pos() - 2;
    d->curCol = in.pos() - 2;
    d->anchorLine = in.pos() - 2;
    d->anchorCol = in.pos() - 2;
    clampCursor(*d);
    switch (op % 8) {
      case 0:
      case 1:
        pushUndo(*d, op & 8);
        insertText(*d, in.text());
        break;
      case 2:
        pushUndo(*d, false);
        deleteSelection(*d);
        break;
      case 3: undo(*d); break;
      case 4: redo(*d); break;
      case 5: toggleComment(*d); break;
      case 6: indentLines(*d, op & 8); break;
      case 7: duplicateLine(*d); break;
    }
    require(d->lines.size() >= 1);
    if (op & 16) checkAnalysis(*d);
  }
  checkAnalysis(*d);
  // Every state was recorded (at most 64 < 300): undo gives back the start.
  while (!d->undoStack.empty()) undo(*d);
  require(text(*d) == first);
  return 0;
}
