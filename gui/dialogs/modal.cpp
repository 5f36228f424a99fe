#include "gui/dialogs/modal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/kb_assert.h"
#include "base/text.h"
#include "gui/app/application.h"
#include "gui/controls/icon.h"
#include "gui/controls/label.h"
#include "gui/core/registry.h"

namespace kbgui {

namespace {

void printLine(const std::string& line) {
  std::string out = line + '\n';
  std::fputs(out.c_str(), stderr);
}

// The length in bytes of the UTF-8 sequence at s[i]: 1 for a byte that does
// not start a complete, well-formed sequence.
std::size_t sequenceLength(const std::string& s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (n == 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

const char* const cannotBlockMessage =
    "kbgui: Les boîtes de dialogue doivent être appelées depuis un gestionnaire d'événements "
    "(ou n'importe quel thread autre que le thread d'interface utilisateur) une fois que "
    "`runApplication()` est en cours d'exécution ; la valeur par défaut est renvoyée.";

const char* const windowsGoneMessage =
    "kbgui: Boîte de dialogue non affichée : les fenêtres du programme sont fermées ; la valeur par défaut est "
    "renvoyée.";

std::unordered_map<std::int64_t, std::shared_ptr<DialogState>>& openDialogs() {
  static auto* table = new std::unordered_map<std::int64_t, std::shared_ptr<DialogState>>();
  return *table;
}

namespace {

// The program's windows are all closing or gone: the loop stops at its
// next turn, and a dialog made now would never be answered.
bool windowsClosing() {
  GuiLock lock;
  const auto& list = windowList();
  return !list.empty() && std::all_of(list.begin(), list.end(),
                                      [](const std::shared_ptr<Window>& w) { return w->destroyed || w->closing; });
}

}  // namespace

bool canBlock() {
  // Once the loop has ended, or while it ends (a handler of the last
  // window's closing asks, say), the caller did call from a handler: what
  // is wrong is that no window is left.
  if (uiRunning.load() && std::this_thread::get_id() != uiThreadId.load()) {
    if (!windowsClosing()) return true;
    printLine(windowsGoneMessage);
    return false;
  }
  printLine(!uiRunning.load() && uiEnded.load() ? windowsGoneMessage : cannotBlockMessage);
  return false;
}

std::shared_ptr<Window> ownerWindow() {
  GuiLock lock;
  std::shared_ptr<Window> w = activeWindow();
  if (w && !w->destroyed && !w->closing) return w;
  std::shared_ptr<Window> last;
  for (const auto& candidate : windowList()) {
    if (candidate->realized && !candidate->closing) last = candidate;
  }
  return last;
}

Theme dialogTheme() {
  GuiLock lock;
  std::shared_ptr<Window> owner = ownerWindow();
  return owner ? owner->theme : themeNative(false);
}

std::shared_ptr<Window> newDialogWindow(const std::shared_ptr<DialogState>& st, const std::string& title, int width,
                                        int height) {
  GuiLock lock;
  std::shared_ptr<Window> owner = ownerWindow();
  Theme theme = owner ? owner->theme : themeNative(false);
  std::shared_ptr<Window> w = newWindow(title, width, height, dialogDispatch, theme, LayoutKind::LayoutDock);
  w->resizable = false;
  w->modal = true;
  w->owner = owner;
  w->directEvents = true;
  // The close box only reports WindowClose: dialogDispatch then finishes
  // the dialog, through its own handler first. Were the window marked
  // closing at once, runModal could see it closed before the handler ran
  // and give 2 where the dialog answers otherwise (the find dialog's 1).
  w->keepOpen = true;
  st->window = w;
  openDialogs()[w->id] = st;
  return w;
}

std::vector<std::shared_ptr<Button>> addButtonRow(DialogState& st, const std::shared_ptr<Window>& w,
                                                  const std::vector<DialogButton>& buttons) {
  GuiLock lock;
  auto row = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
  row->dock = DockSide::DockBottom;
  addChild(w, row);
  auto spacer = newLabel("", TextAlign::Left, false);
  spacer->grow = 1.0;
  addChild(row, spacer);
  std::vector<DialogButton> order = buttons;
  if (w->theme.platform == Platform::Windows) std::reverse(order.begin(), order.end());
  std::vector<std::shared_ptr<Button>> made;
  for (const DialogButton& entry : order) {
    auto b = addChild(row, newButton(entry.caption, entry.code == dialogAccept, entry.code == dialogCancel));
    st.buttons.push_back({b->id, entry.code});
    made.push_back(b);
  }
  return made;
}

std::shared_ptr<Supercontrol> messageBody(const std::shared_ptr<Window>& w, int icon, const std::string& message) {
  GuiLock lock;
  auto row = newSupercontrol(LayoutKind::LayoutHorizontal, 16);
  row->dock = DockSide::DockFill;
  addChild(w, row);
  if (icon != 0) addChild(row, newIconView(icon, 48));
  auto column = newSupercontrol(LayoutKind::LayoutVertical, -1);
  column->grow = 1.0;
  addChild(row, column);
  std::string text;
  bool first = true;
  for (const std::string& line : wrapText(message, 48)) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  addChild(column, newLabel(text, TextAlign::Left, false));
  return column;
}

void initialFocus(const std::shared_ptr<Window>& w, const std::shared_ptr<Control>& c) {
  GuiLock lock;
  if (w->focusedControl && w->focusedControl != c) w->focusedControl->focused = false;
  w->focusedControl = c;
  if (c) c->focused = true;
}

std::int64_t codePointCount(const std::string& s) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += sequenceLength(s, i)) ++n;
  return n;
}

std::vector<std::string> wrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    std::int64_t lineLength = 0;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      while (i < paragraph.size() && varno::isAsciiBlank(paragraph[i])) ++i;
      if (i >= paragraph.size()) break;
      std::size_t j = i;
      while (j < paragraph.size() && !varno::isAsciiBlank(paragraph[j])) ++j;
      std::string word = paragraph.substr(i, j - i);
      std::int64_t wordLength = codePointCount(word);
      if (line.empty()) {
        line = word;
        lineLength = wordLength;
      } else if (lineLength + 1 + wordLength <= width) {
        line += ' ';
        line += word;
        lineLength += 1 + wordLength;
      } else {
        lines.push_back(line);
        line = word;
        lineLength = wordLength;
      }
      i = j;
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::pair<int, int> messageSize(const Theme& theme, const std::string& message, double extra) {
  double n = static_cast<double>(wrapText(message, 48).size());
  double h =
      std::max(52.0, n * theme.rowHeight) + 2 * theme.margin + extra + theme.controlHeight + 2 * theme.spacing + 8;
  return {440, static_cast<int>(h)};
}

void dialogDispatch(Event& ev) {
  if (ev.current != ev.id) return;
  std::shared_ptr<DialogState> st;
  {
    GuiLock lock;
    auto it = openDialogs().find(ev.window);
    if (it == openDialogs().end()) return;
    st = it->second;
  }
  if (st->handler) {
    // The handler's own mutex, never the UI lock: the handler takes that
    // itself through the control API (mutex, then UI lock).
    std::lock_guard<std::mutex> serial(st->handlerMutex);
    try {
      if (st->handler(*st, ev)) return;
    } catch (const std::exception& e) {
      // The dialog stays usable: the event falls to the default handling,
      // so the close box still ends it.
      printLine(std::string("kbgui: Exception dans le gestionnaire d'événements: ") + e.what());
    } catch (...) {
      printLine("kbgui: Exception dans le gestionnaire d'événements: exception inconnue");
    }
  }
  if (ev.kind == EventKind::WindowClose) {
    finish(*st, dialogCancel);
  } else if (ev.kind == EventKind::Click) {
    int code = -1;
    {
      GuiLock lock;
      for (const ButtonBinding& b : st->buttons) {
        if (b.id == ev.id) {
          code = b.code;
          break;
        }
      }
    }
    if (code >= 0) finish(*st, code);
  }
}

void finish(DialogState& st, int code) {
  {
    GuiLock lock;
    if (!st.done) {
      KB_ASSERT(st.result == 0);  // no result before the dialog is done
      st.result = static_cast<std::uint8_t>(code);
      st.done = true;
      if (st.window) st.window->closing = true;
    }
  }
  wakeUI();
}

int runModal(const std::shared_ptr<DialogState>& st) {
  // Takes the dialog out of the table however the wait ends.
  struct Unlist {
    const std::shared_ptr<DialogState>& st;
    ~Unlist() {
      GuiLock lock;
      if (!st->window) return;
      auto it = openDialogs().find(st->window->id);
      if (it != openDialogs().end() && it->second == st) openDialogs().erase(it);
    }
  } unlist{st};
  wakeUI();
  bool shown = false;  // the dialog's window was seen realised
  while (true) {
    {
      GuiLock lock;
      if (st->done) break;
      const Window* w = st->window.get();
      if (w && w->realized) shown = true;
      // Nothing will finish the dialog any more: the loop stopped, or the
      // window was closed by other means than its close box (quit, the
      // API), or could not be made.
      if (!uiRunning.load() || !w || w->destroyed || w->closing) {
        // The loop ended before the dialog could be shown: the same
        // warning as a dialog asked just after.
        if (!uiRunning.load() && !shown) printLine(windowsGoneMessage);
        KB_ASSERT(st->result == 0);
        st->result = dialogCancel;
        st->done = true;
        if (st->window) st->window->closing = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  wakeUI();
  GuiLock lock;
  KB_ASSERT(st->done);
  return st->result;
}

}  // namespace kbgui
