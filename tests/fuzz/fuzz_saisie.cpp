// The code editor's input on arbitrary events: bytes choose pointer
// presses, motions and releases anywhere (tabs, gutter, diagram column,
// text, minimap, completion popup), keys of the key table with any
// modifiers, typed text, wheel steps, find and replace requests, and the
// commands queued for the UI thread. After each event the editor must stay
// consistent: a valid active index, a cursor and anchor inside the text,
// a completion selection inside its list.
#include <string>
#include <vector>

#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/input.h"
#include "tests/fuzz/byte_reader.h"

using namespace varno;
using fuzz::require;

namespace {

struct Reader : fuzz::ByteReader {
  double coord() { return double(int(byte()) | int(byte()) << 8) - 1000; }
  std::string text() { return ByteReader::text(12); }
};

class NoClipboard : public EditorClipboard {
 public:
  std::optional<std::string> text;
  std::optional<std::string> get() override { return text; }
  void set(const std::string& s) override { text = s; }
};

const uint32_t kKeys[] = {8,          9,          13,         27,         32,         0x7F,       'a',
                          'b',        'c',        'd',        'g',        'l',        'r',        's',
                          'v',        'x',        'y',        'z',        '/',        '+',        '-',
                          '0',        0xE0,       0x4000003B, 0x4000003C, 0x4000003E, 0x40000042, 0x40000043,
                          0x40000044, 0x40000045, 0x4000004A, 0x4000004B, 0x4000004D, 0x4000004E, 0x4000004F,
                          0x40000050, 0x40000051, 0x40000052, 0x40000058, 0x400000E0};

void checkEditor(CodeEditor& e) {
  require(e.active >= -1 && e.active < int64_t(e.documents.size()));
  for (const DocRef& d : e.documents) {
    require(d->lines.size() >= 1);
    require(d->curLine >= 0 && d->curLine < d->lines.size());
    require(d->curCol >= 0 && d->curCol <= int64_t(d->lines[d->curLine].size()));
    require(d->anchorLine >= 0 && d->anchorLine < d->lines.size());
    require(d->anchorCol >= 0 && d->anchorCol <= int64_t(d->lines[d->anchorLine].size()));
  }
  const CompletionState& c = e.completion;
  if (c.open && !c.filtered.empty()) require(c.sel >= 0 && c.sel < int64_t(c.filtered.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  auto e = newCodeEditor();
  e->clipboard = std::make_shared<NoClipboard>();
  e->eventSink = [](const EditorEvent&) {};
  e->rect = {0, 0, 640, 400};
  e->tabBoxes = {{6, 5, 100, 29}, {108, 5, 100, 29}};
  e->documents.push_back(newDocument("a", in.text(), ""));
  e->documents.push_back(newDocument("b", in.text() + "\n" + in.text(), ""));
  e->active = 0;
  int steps = 0;
  while (in.n && steps < 96) {
    ++steps;
    uint8_t op = in.byte();
    uint16_t mods = uint16_t(in.byte()) & 0x00C3;
    switch (op % 8) {
      case 0:
      case 1: {
        kbgui::MouseInput m{kbgui::MouseAction(op / 8 % 3),    in.coord(),    in.coord(),
                            kbgui::MouseButton(in.byte() % 4), 1 + (op >> 6), mods};
        onMouse(*e, m);
        break;
      }
      case 2:
      case 3: onKey(*e, {kKeys[in.byte() % std::size(kKeys)], mods, false}); break;
      case 4: onText(*e, in.text()); break;
      case 5: onWheel(*e, double(int8_t(in.byte())) / 4, double(int8_t(in.byte())) / 4, mods); break;
      case 6: {
        EditorDocument* d = doc(*e);
        if (!d) break;
        kbgui::FindRequest r;
        r.findText = in.text();
        r.replaceText = in.text();
        r.matchCase = mods & 1, r.wholeWord = mods & 2, r.backwards = mods & 0x40;
        if (op & 8)
          replaceAll(*d, r);
        else if (op & 16)
          replaceSelection(*d, r);
        else
          findNext(*d, r);
        break;
      }
      case 7: {
        static const char* const kCommands[] = {"undo",   "redo",      "copy",         "cut",
                                                "paste",  "duplicate", "selectAll",    "toggleComment",
                                                "indent", "dedent",    "setClipboard", "inconnu"};
        // Queued as the control queues them: for the document in front, if any.
        const EditorDocument* d = doc(*e);
        e->pending.push_back({kCommands[in.byte() % std::size(kCommands)], d ? d->uid : 0});
        if (op & 8) runPending(*e);
        break;
      }
    }
    checkEditor(*e);
  }
  return 0;
}
