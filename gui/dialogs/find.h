// Text search and the find and replace dialog.
//
// `findInText` is the toolkit's one text search (the code editor uses it
// too): byte positions in UTF-8 text, ASCII-only case folding, whole words
// judged by `isWord`. `findDialog` asks the user what to find; without a
// target it hands the request back at the first action, with a target (an
// Input's id) it stays open and carries each action out on that Input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/dialogs/modal.h"

namespace kbgui {

enum FindAction : std::uint8_t {
  faNone = 0,
  faFindNext = 1,    // "Suivant"
  faReplace = 2,     // "Remplacer"
  faReplaceAll = 3,  // "Tout remplacer"
};

// What to find and how; a plain value.
struct FindRequest {
  FindAction action = faNone;
  std::string findText;     // empty: nothing to find
  std::string replaceText;  // empty unless the dialog was in replace mode
  bool matchCase = false;
  bool wholeWord = false;
  bool backwards = false;
};

// Digits, ASCII letters, "_" and every byte of 128 or more.
bool isWord(unsigned char b);

// The byte index of the next (or, backwards, previous: beginning before
// start) match of req's find text in text, from start (any value: it is
// clamped into the text), wrapping around when wrap is set; -1 for none.
std::int64_t findInText(const std::string& text, const FindRequest& req, std::int64_t start, bool wrap);

// Every match of req's find text replaced, searching on after each inserted
// replacement (never inside it), as repeated findInText calls from the
// start would; `count` receives the number of replacements. One pass.
std::string replaceAllInText(const std::string& text, const FindRequest& req, std::int64_t& count);

// Carries req out on the Input with that id (under the UI lock): find next
// (the 1-based position of the match, 0 for none), replace the selection
// when it holds the find text (1, else 0) and select the next match, or
// replace all (the count). 0 for an id that names no Input.
std::int64_t applyFind(std::int64_t id, const FindRequest& req);

// The state of one find dialog.
//
// Invariant: `request` and `applied` are written only by findEvent, under
// the state's handlerMutex, and read by findDialog under it after the
// dialog ended; the ids are set while the window is built and then fixed.
struct FindDialogState : DialogState {
  std::int64_t target = 0;  // the Input the dialog works on; 0 for none
  FindRequest request;
  bool applied = false;  // an action was carried out on the target
  std::int64_t findEdit = 0;
  std::int64_t replaceEdit = 0;  // 0 unless in replace mode
  std::int64_t caseCheck = 0;
  std::int64_t wordCheck = 0;
  std::int64_t backCheck = 0;
  std::int64_t status = 0;
  std::int64_t nextButton = 0;
  std::int64_t replaceButton = 0;     // 0 unless in replace mode
  std::int64_t replaceAllButton = 0;  // 0 unless in replace mode
  std::int64_t closeButton = 0;
};

// The request as the dialog's controls show it.
FindRequest readRequest(FindDialogState& st, FindAction action);

// The status line after an action on the target that gave r.
std::string findStatusText(FindAction action, std::int64_t r, const std::string& findText);

// The find dialog's own event handling.
bool findEvent(DialogState& st, Event& ev);

// Shows the dialog and waits: 1 with req filled, 2 with req unchanged.
int findDialog(FindRequest& req, std::int64_t target, bool replaceMode, const std::string& title);

}  // namespace kbgui
