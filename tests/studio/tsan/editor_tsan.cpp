// The code editor's control API under ThreadSanitizer: a handler thread
// inserts text, searches, replaces and takes snapshots by id while the "UI"
// thread types keys and text and runs the queued commands under the GUI
// lock, as the UI loop does. Every insertion of either side must be in the
// final text once. Prints "ok" and exits 0 when nothing raced or was lost.
#include <cstdio>
#include <string>
#include <thread>

#include "gui/core/registry.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/input.h"

using namespace varno;

namespace {

constexpr int kRounds = 600;

int64_t count(const std::string& s, char c) {
  int64_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

}  // namespace

int main() {
  auto e = newCodeEditor();
  e->eventSink = [](const EditorEvent&) {};  // under the lock, like emit
  int64_t id = 0;
  {
    kbgui::GuiLock hold;
    kbgui::attach(e, nullptr);
    id = e->id;
  }
  int64_t uid = editorNew(id, "essai");
  std::thread handler([&] {
    kbgui::FindRequest req;
    req.findText = "q";
    req.replaceText = "q";
    for (int i = 0; i < kRounds; ++i) {
      editorInsert(id, "y");
      if (i % 50 == 0) editorReplaceAll(id, req);
      if (i % 7 == 0) editorFind(id, req);
      EditorSnapshot s = editorSnapshot(id, uid);
      if (s.lines.empty()) std::printf("snapshot lost\n");
      editorCommand(id, "indent");
      editorSetExecLine(id, uid, i % 10);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    kbgui::GuiLock hold;
    // A key typed, as the UI loop delivers it; the commands queued by the
    // handler run on this thread, as at a paint.
    e->onKey({0x4000004D, 0x0040, false});  // Ctrl+End: no selection left
    e->onText("x;");                        // a non-word byte last: no completion list to accept
    if (i % 10 == 0) e->onKey({13, 0, false});
    runPending(*e);
    kbgui::markDirty(e.get());
  }
  handler.join();
  std::string t = editorText(id, uid);
  bool ok = count(t, 'x') == kRounds && count(t, 'y') == kRounds;
  std::printf("%s\n", ok ? "ok" : "texte perdu");
  return ok ? 0 : 1;
}
