// The Markdown view's reader on arbitrary text: blocks, then the inline
// pieces of every block's text, which keep the reader's promises (a code
// piece is never bold or italic, a line break has no text, no other piece
// is empty).
#include <cstdlib>

#include "gui/controls/markdown/markdown_parse.h"
#include "tests/fuzz/harness.h"

using namespace kbgui::markdown;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = varno::fuzz::bytes(data, size);
  for (const MdBlock& b : parseBlocks(in)) {
    for (const MdSpan& s : parseInline(b.text)) {
      if (s.code && (s.bold || s.italic)) std::abort();
      if (s.lineBreak ? !s.text.empty() : s.text.empty()) std::abort();
    }
  }
  return 0;
}
