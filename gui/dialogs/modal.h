// Modal dialogs: the machinery every dialog of the toolkit shares.
//
// A dialog call blocks its caller (a handler thread or any thread other
// than the UI thread, while the UI loop runs) until the user answers; the
// UI thread keeps drawing and translating input meanwhile. The caller
// builds the dialog window under the UI lock, releases it, and polls the
// dialog's state in `runModal`. The dialog's events skip the dispatcher
// queue (`directEvents`) and reach `dialogDispatch` on handler threads of
// their own, so a dialog opened by a handler is not held up by that handler.
//
// Lock order: a dialog state's `handlerMutex`, then the UI lock (taken by
// the control API inside the handler); never the reverse. The poll and the
// table lookup take the UI lock alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/controls/button.h"
#include "gui/core/control.h"
#include "gui/core/events.h"

namespace kbgui {

// Result codes of every dialog.
inline constexpr int dialogPending = 0;
inline constexpr int dialogAccept = 1;  // OK, the default button
inline constexpr int dialogCancel = 2;  // "Annuler", Escape, or the window closed

// A button whose click ends the dialog with `code`.
struct ButtonBinding {
  std::int64_t id = 0;
  std::uint8_t code = 0;
};

// One entry of a button row.
struct DialogButton {
  std::string caption;
  std::uint8_t code = 0;
};

struct DialogState;
// A dialog's own event handling, tried before the default one; true when it
// handled the event. Called with the state's handlerMutex held and without
// the UI lock.
using DialogHandler = std::function<bool(DialogState&, Event&)>;

// The state of one dialog; each kind of dialog derives its own from it.
//
// Invariant: `done` goes from false to true once, in `finish` (or in
// `runModal` when the dialog can no longer be answered), and `result` is 0
// until then and fixed after; both are read and written under the UI lock.
// `window` and `buttons` are set while the window is built, under the UI
// lock, and not changed afterwards. The fields a derived state adds for its
// handler are guarded by `handlerMutex`, which dialogDispatch holds around
// every call of `handler`: two events of one dialog, handled on two threads
// at once, never interleave inside it.
struct DialogState {
  virtual ~DialogState() = default;

  std::shared_ptr<Window> window;
  bool done = false;
  std::uint8_t result = 0;
  std::vector<ButtonBinding> buttons;
  DialogHandler handler;
  std::mutex handlerMutex;
};

// The open dialogs by window id. Read and written under the UI lock only.
std::unordered_map<std::int64_t, std::shared_ptr<DialogState>>& openDialogs();

// The warning written when a dialog may not block here, and the one written
// instead once the loop has ended.
extern const char* const cannotBlockMessage;
extern const char* const windowsGoneMessage;

// Whether the calling thread may wait for a dialog: the UI loop runs and
// this is not the UI thread. Otherwise writes the warning line to standard
// error and gives false.
bool canBlock();

// The window a new dialog belongs to: the active window while it is usable,
// else the last realised window that is not closing; null when none. Called
// with the UI lock held.
std::shared_ptr<Window> ownerWindow();

// A copy of the owner's theme, or the native light theme. Takes the UI lock.
Theme dialogTheme();

// Makes the dialog window (modal, fixed size, direct events, owned by
// ownerWindow) and enters the state in openDialogs. Caller holds the UI lock.
std::shared_ptr<Window> newDialogWindow(const std::shared_ptr<DialogState>& st, const std::string& title, int width,
                                        int height);

// A row of buttons along the bottom of w, pushed to the right by a spacer;
// reversed on a theme of Platform::Windows. Each button is bound to its code in
// st. Gives the Buttons in the order made. Caller holds the UI lock.
std::vector<std::shared_ptr<Button>> addButtonRow(DialogState& st, const std::shared_ptr<Window>& w,
                                                  const std::vector<DialogButton>& buttons);

// The icon (when icon is not 0) and the wrapped message, filling the room
// above the button row. Gives the text column, for more controls. Caller
// holds the UI lock.
std::shared_ptr<Supercontrol> messageBody(const std::shared_ptr<Window>& w, int icon, const std::string& message);

// Gives c the window's focus without any focus event. Caller holds the lock.
void initialFocus(const std::shared_ptr<Window>& w, const std::shared_ptr<Control>& c);

// The number of code points of s; a byte that does not start a valid UTF-8
// sequence counts as one.
std::int64_t codePointCount(const std::string& s);

// Greedy word wrap at `width` code points: every line feed starts a
// paragraph, blanks collapse, a word longer than width stands alone. Never
// empty: "" gives one empty line.
std::vector<std::string> wrapText(const std::string& text, int width);

// The size of a message box for the message, with `extra` pixels more of
// height for controls under the text.
std::pair<int, int> messageSize(const Theme& theme, const std::string& message, double extra);

// The event procedure of every dialog window (runs on handler threads).
void dialogDispatch(Event& ev);

// Ends the dialog with code, once: a later call changes nothing.
void finish(DialogState& st, int code);

// Waits, polling every 15 ms without the lock, for the dialog to end, and
// gives its code. Also ends when the dialog can no longer be answered (the
// UI loop stopped, or the window closed or failed without a finish): the
// code is then 2. The openDialogs entry goes on every way out.
int runModal(const std::shared_ptr<DialogState>& st);

}  // namespace kbgui
