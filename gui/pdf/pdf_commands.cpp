// The viewer's command words: what its toolbars, keys and wheel ask for.
// `command` runs on the UI thread and does at once what needs no answer
// from the user; the words that show a dialog go to a command thread,
// because a modal dialog blocks its caller and the UI thread must keep
// drawing it. A command thread touches the viewer only through the by-id
// operations (and the GUI lock for the few fields it reads itself), so a
// viewer that goes away meanwhile is simply not found.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/paths.h"
#include "base/text.h"
#include "gui/controls/label.h"
#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_viewer.h"
#include "gui/sdl3.h"

namespace kbgui::pdf {

namespace {

const Color kHighlightColour = hex("#FFE14D");
constexpr double kBlankWidth = 595, kBlankHeight = 842;  // A4, in points

std::atomic<int> running{0};

bool isNavigation(const std::string& word) {
  return word == "first" || word == "prev" || word == "next" || word == "last";
}

bool needsThread(const std::string& word) {
  static const char* words[] = {"open", "find", "findNext", "info", "insert", "save", "saveAs", "new", "goto"};
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

ViewerTool toolOf(const std::string& word) {
  if (word == "hand") return ViewerTool::Hand;
  if (word == "text") return ViewerTool::Text;
  if (word == "note") return ViewerTool::Note;
  if (word == "rectangle") return ViewerTool::Rectangle;
  return ViewerTool::Select;
}

void goTo(PdfViewer& v, std::int64_t page) { v.currentPage = v.scrollToPage = page; }

void zoomBy(PdfViewer& v, double factor) {
  const double base = v.shownZoom > 0 ? v.shownZoom : 1.0;
  v.zoom = std::clamp(base * factor, 0.1, 8.0);
  v.fitMode = FitMode::None;
}

// --- Helpers of the command threads ------------------------------------------------

// The whole text (blanks trimmed) as a decimal integer, with an optional
// sign; false for anything else, an empty text or a number out of range.
bool readInteger(const std::string& text, std::int64_t& out) {
  const std::string t(varno::stripAsciiBlanks(text));
  if (t.empty()) return false;
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
  }
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

// Reads one field of the viewer under the GUI lock; `fallback` when the id
// is no viewer.
template <typename R, typename F>
R readViewer(std::int64_t id, R fallback, F&& f) {
  GuiLock hold;
  if (auto v = std::dynamic_pointer_cast<PdfViewer>(control(id))) return f(*v);
  return fallback;
}

void openCommand(std::int64_t id) {
  if (!confirmDiscard(id)) return;
  const std::string path = askOpenFile("Open PDF", folderOf(id), "PDF files|*.pdf\nAll files|*");
  if (path.empty()) return;
  std::string reason;
  switch (openDocument(id, path, "")) {
    case OpenOutcome::Opened:
    case OpenOutcome::Cancelled:  // the user said no to the password question
      return;
    case OpenOutcome::Unreadable:
      // Nothing was loaded, so the viewer's message is an older one.
      reason = "cannot read " + path;
      break;
    case OpenOutcome::Failed: reason = readViewer(id, std::string(), [](PdfViewer& v) { return v.message; }); break;
  }
  askAlert(1, "Cannot open \"" + varno::lastComponent(path) + "\".\n" + reason, "PDF");
}

void saveTo(std::int64_t id, const std::string& target) {
  if (!pdfSave(id, target)) askAlert(1, "Cannot save \"" + target + "\".", "PDF");
}

void saveAsCommand(std::int64_t id) {
  const std::string current = pdfPath(id);
  const std::string name = current.empty() ? "document.pdf" : varno::lastComponent(current);
  const std::string target = askSaveFile("Save PDF As", folderOf(id), name, "PDF files|*.pdf", true);
  if (!target.empty()) saveTo(id, target);
}

void gotoCommand(std::int64_t id) {
  const std::int64_t n = pdfPageCount(id);
  if (n == 0) return;
  const std::string answer = askPrompt(
      3, "Go to page (1 - " + std::to_string(n) + "):", std::to_string(pdfCurrentPage(id)), "Go to Page", false);
  // A cancelled question answers its default, the current page, so going
  // there changes nothing; only an answer that is no whole number stops.
  std::int64_t page = 0;
  if (readInteger(answer, page)) pdfGoto(id, page);
}

void notFound(const std::string& text) { askAlert(4, "\"" + text + "\" not found.", "Find"); }

void findCommand(std::int64_t id, bool next) {
  FindRequest req = readViewer(id, FindRequest{}, [](PdfViewer& v) { return v.lastFind; });
  if (next && !req.findText.empty()) {
    if (!pdfFind(id, req.findText, req.matchCase, req.wholeWord, req.backwards)) {
      notFound(req.findText);
    }
    return;
  }
  for (;;) {
    if (askFind(req) != 1) return;
    bool found = false;
    {
      GuiLock hold;
      if (auto v = std::dynamic_pointer_cast<PdfViewer>(control(id))) {
        v->lastFind = req;
        markDirty(v.get());
        found = true;
      }
    }
    if (found) wakeUI();
    if (!pdfFind(id, req.findText, req.matchCase, req.wholeWord, req.backwards)) {
      notFound(req.findText);
      return;
    }
  }
}

void infoCommand(std::int64_t id) {
  const std::vector<InfoEntry> entries = pdfInfo(id);
  if (entries.empty()) return;
  std::string text;
  for (const InfoEntry& e : entries) {
    if (!text.empty()) text += "\n";
    text += e.label + ": " + e.value;
  }
  askAlert(4, text, "Document Information");
}

void insertCommand(std::int64_t id) {
  const std::int64_t n = pdfPageCount(id);
  if (n == 0) return;
  const std::string path = askOpenFile("Insert Pages From PDF", folderOf(id), "PDF files|*.pdf");
  if (path.empty()) return;
  // A cancelled range question answers its empty default: all pages.
  const std::string ranges =
      askPrompt(3, "Pages of \"" + varno::lastComponent(path) + "\" to insert (e.g. 1,3,5-7; empty = all):", "",
                "Insert Pages", false);
  const std::string end = std::to_string(n + 1);
  const std::string before = askPrompt(3, "Insert before page (1 - " + end + ", " + end + " = at the end):",
                                       std::to_string(pdfCurrentPage(id) + 1), "Insert Pages", false);
  // The toolkit's prompt answers its default when cancelled, and nothing
  // tells the two apart: a cancelled position inserts after the current
  // page, as the default proposes.
  std::int64_t b = 0;
  if (!readInteger(before, b)) return;
  const std::string err = pdfImportPages(id, path, ranges, std::clamp<std::int64_t>(b, 1, n + 1));
  if (!err.empty()) askAlert(1, err, "Insert Pages");
}

void addTextCommand(const CommandArg& a) {
  const std::string text =
      askPrompt(3, "Text to add on page " + std::to_string(a.arg + 1) + ":", "", "Add Text", false);
  if (!text.empty()) pdfAddText(a.id, a.arg + 1, text, Color{0, 0, 0, 255}, a.x, a.y, 14);
}

void addNoteCommand(const CommandArg& a) {
  const std::string note = askPrompt(3, "Note:", "", "Add Note", false);
  if (!note.empty()) pdfAddNote(a.id, a.arg + 1, note, a.x, a.y);
}

void cmdWorker(CommandArg a) {
  try {
    runCommandThread(a);
  } catch (...) {
    // A command that fails (memory exhausted, say) ends its own thread and
    // nothing else: the viewer keeps its state.
  }
  running.fetch_sub(1);
}

}  // namespace

void command(PdfViewer& v, const std::string& word) {
  const std::int64_t n = v.pageCount();
  const std::int64_t cur = v.currentPage;
  if (isNavigation(word) && n == 0) return;
  if (word == "first") {
    goTo(v, 0);
  } else if (word == "prev") {
    goTo(v, std::max<std::int64_t>(cur - 1, 0));
  } else if (word == "next") {
    goTo(v, std::min(cur + 1, n - 1));
  } else if (word == "last") {
    goTo(v, n - 1);
  } else if (word == "zoomIn") {
    zoomBy(v, 1.25);
  } else if (word == "zoomOut") {
    zoomBy(v, 0.8);
  } else if (word == "fitWidth") {
    v.fitMode = FitMode::Width;
  } else if (word == "fitPage") {
    v.fitMode = FitMode::Page;
  } else if (word == "actual") {
    v.zoom = 1.0;
    v.fitMode = FitMode::None;
  } else if (isToolCommand(word)) {
    v.tool = toolOf(word);
    for (auto& b : v.toolButtons) b->isDefault = b->command == word;
  } else if (word == "copy") {
    if (!v.selText.empty()) SDL_SetClipboardText(v.selText.c_str());
  } else if (word == "highlight") {
    if (!v.highlightSelection(kHighlightColour)) v.message = "Select some text first (Select tool).";
  } else if (word == "rotate") {
    v.rotatePage(cur, 1);
  } else if (word == "delete") {
    v.deletePage(cur);
  } else if (word == "up") {
    v.movePage(cur, cur - 1);
  } else if (word == "down") {
    v.movePage(cur, cur + 1);
  } else if (word == "blank") {
    const bool has = cur >= 0 && cur < n;
    v.insertBlank(cur + 1, has ? v.pageSizes[cur].first : kBlankWidth, has ? v.pageSizes[cur].second : kBlankHeight);
  } else if (word == "sidebar") {
    v.sidebarVisible = !v.sidebarVisible;
    if (v.sidebar) v.sidebar->visible = v.sidebarVisible;
  } else if (needsThread(word)) {
    spawnCommand(v, word, -1, 0, 0);
  }
  markDirty(&v);
}

void spawnCommand(PdfViewer& v, const std::string& word, std::int64_t arg, double x, double y) {
  CommandArg a{v.id, word, arg, x, y};
  running.fetch_add(1);
  try {
    // Detached at once: nothing waits for a thread that may sit in a dialog
    // until the program ends, and a detached thread needs no join at exit.
    std::thread(cmdWorker, std::move(a)).detach();
  } catch (...) {
    running.fetch_sub(1);  // no thread could be made: the command is dropped
  }
}

void runCommandThread(const CommandArg& a) {
  const std::string& word = a.command;
  if (word == "open") {
    openCommand(a.id);
  } else if (word == "save") {
    const std::string path = pdfPath(a.id);
    if (path.empty()) {
      saveAsCommand(a.id);
    } else {
      saveTo(a.id, path);
    }
  } else if (word == "saveAs") {
    saveAsCommand(a.id);
  } else if (word == "new") {
    if (!confirmDiscard(a.id)) return;
    if (pdfNew(a.id, kBlankWidth, kBlankHeight)) return;
    const std::string why = pdfError();
    if (!why.empty()) askAlert(1, why, "PDF");
  } else if (word == "goto") {
    gotoCommand(a.id);
  } else if (word == "find" || word == "findNext") {
    findCommand(a.id, word == "findNext");
  } else if (word == "info") {
    infoCommand(a.id);
  } else if (word == "insert") {
    insertCommand(a.id);
  } else if (word == "addText") {
    addTextCommand(a);
  } else if (word == "addNote") {
    addNoteCommand(a);
  }
}

int runningCommandThreads() { return running.load(); }

}  // namespace kbgui::pdf
