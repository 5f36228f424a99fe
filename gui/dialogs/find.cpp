/*
 * Searches and replaces text in an input control, and runs the dialog that drives it. findEvent
 * turns a button click into a FindRequest through readRequest. With a target control, applyFind
 * carries it out at once and the dialog stays open showing a status line; without one, the dialog
 * closes and hands the request to its caller. findInText and replaceAllInText do the byte-level
 * work and touch no control. Positions are byte offsets from 0 in the search code and count from 1
 * in what applyFind reports.
 */
#include "gui/dialogs/find.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "gui/app/api.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/core/registry.h"

namespace kbgui {

namespace {

// The text to search and the needle, folded when case does not matter.
struct Folded {
  // Folding ASCII letters keeps each byte in its place, so an offset in hay is also an offset in
  // the original text. findInText returns such offsets, and replaceAllInText relies on them to
  // copy unfolded bytes.
  std::string hay, needle;
  Folded(const std::string& text, const FindRequest& req)
      : hay(req.matchCase ? text : varno::asciiLower(text)),
        needle(req.matchCase ? req.findText : varno::asciiLower(req.findText)) {}
};

}  // namespace

// Bytes from 128 up belong to multi-byte UTF-8 characters and count as word bytes, so the "t" in
// "été" is not a whole word. The parameter is unsigned because a plain char may be negative there.
bool isWord(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 128;
}

std::int64_t findInText(const std::string& text, const FindRequest& req, std::int64_t start, bool wrap) {
  if (req.findText.empty()) return -1;
  const Folded f(text, req);
  const auto L = static_cast<std::int64_t>(f.hay.size());
  const auto m = static_cast<std::int64_t>(f.needle.size());
  // From here on last is at least 0. It is the final offset where the needle still fits.
  if (L < m) return -1;
  const std::int64_t last = L - m;
  // Every start outside 0..L behaves as the nearer end; clamping first
  // also keeps start - 1 from overflowing.
  start = std::clamp<std::int64_t>(start, 0, L);
  auto at = [&](std::int64_t p) {
    if (p < 0 || p + m > L) return false;
    if (std::memcmp(f.hay.data() + p, f.needle.data(), static_cast<std::size_t>(m)) != 0) {
      return false;
    }
    // Only the bytes touching the match are tested, and an edge of the text counts as a border.
    // Looking for "cat" in "concat cat", offset 3 fails on the "n" before it and offset 7 is
    // returned.
    if (req.wholeWord) {
      if (p > 0 && isWord(static_cast<unsigned char>(f.hay[p - 1]))) return false;
      if (p + m < L && isWord(static_cast<unsigned char>(f.hay[p + m]))) return false;
    }
    return true;
  };
  if (!req.backwards) {
    for (std::int64_t p = start; p <= last; ++p) {
      if (at(p)) return p;
    }
    if (wrap) {
      // The wrapped part stops just before start, so no offset is tried twice. The bound by last
      // matters when start lies in the final bytes, where the needle no longer fits.
      for (std::int64_t p = 0; p <= std::min(start - 1, last); ++p) {
        if (at(p)) return p;
      }
    }
  } else {
    // A backward search begins below start, so a match at start itself is found only after
    // wrapping. In "abcabc" with "abc" and start 3 it returns 0.
    for (std::int64_t p = std::min(start - 1, last); p >= 0; --p) {
      if (at(p)) return p;
    }
    if (wrap) {
      for (std::int64_t p = last; p >= start; --p) {
        if (at(p)) return p;
      }
    }
  }
  return -1;
}

// The scan resumes after the matched bytes and does not search inserted text, so it ends even when
// the replacement contains the needle. Replacing "aa" by "a" in "aaa" gives "aa" with a count of
// 1.
std::string replaceAllInText(const std::string& text, const FindRequest& req, std::int64_t& count) {
  count = 0;
  if (req.findText.empty()) return text;
  const Folded f(text, req);
  const std::size_t L = f.hay.size();
  const std::size_t m = f.needle.size();
  // The text after k replacements is out + text[i, end): the byte before a
  // candidate is out's last byte, as a search in the rebuilt text sees it.
  // Folding only matters for ASCII letters, which the replacement's bytes
  // fold like the text's.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i + m <= L) {
    bool match = std::memcmp(f.hay.data() + i, f.needle.data(), m) == 0;
    if (match && req.wholeWord) {
      if (!out.empty() && isWord(static_cast<unsigned char>(out.back()))) match = false;
      if (i + m < L && isWord(static_cast<unsigned char>(f.hay[i + m]))) match = false;
    }
    if (match) {
      out += req.replaceText;
      i += m;
      ++count;
    } else {
      out += text[i];
      ++i;
    }
  }
  // Adds the tail that is shorter than the needle and so was not examined.
  out.append(text, i, std::string::npos);
  return out;
}

// Reading the text, searching and writing back happen in one hold of the GUI lock, so the offsets
// still fit the text when they are used. An id that is not an input control gives 0, the same as
// nothing found.
std::int64_t applyFind(std::int64_t id, const FindRequest& req) {
  std::int64_t result = 0;
  {
    GuiLock lock;
    std::shared_ptr<Control> ctl = control(id);
    auto* input = dynamic_cast<Input*>(ctl.get());
    if (!input) return 0;
    // Caret and anchor may be stale (set through the API from elsewhere).
    input->clampPositions();
    const std::int64_t lo = std::min(input->caret, input->anchor);
    const std::int64_t hi = std::max(input->caret, input->anchor);
    std::string t = input->content;
    std::int64_t d = -1;
    switch (req.action) {
      case faReplace: {
        std::int64_t k = 0;
        // Replaces the selection only if it equals the needle, then selects the next match. With
        // "cat" selected at the start of "cat cat" and "cats" as replacement, the text becomes
        // "cats cat", k is 4 and offset 5 is selected. Starting after k bytes keeps the search
        // from beginning inside the new text. If the selection differs, k stays 0 and the search
        // starts at lo, so a first press selects and the next one replaces.
        std::string selected = t.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
        bool same =
            req.matchCase ? selected == req.findText : varno::asciiLower(selected) == varno::asciiLower(req.findText);
        if (lo < hi && same) {
          t = t.substr(0, static_cast<std::size_t>(lo)) + req.replaceText + t.substr(static_cast<std::size_t>(hi));
          result = 1;
          k = static_cast<std::int64_t>(req.replaceText.size());
        }
        FindRequest forward = req;
        forward.backwards = false;
        d = findInText(t, forward, lo + k, true);
        break;
      }
      case faReplaceAll: {
        FindRequest forward = req;
        forward.backwards = false;
        t = replaceAllInText(t, forward, result);
        break;
      }
      default:  // faNone, faFindNext
        // Starting beyond the selection in the direction of travel makes repeated presses move on
        // from the current match. The result is shifted by 1 so that 0 can mean not found.
        d = findInText(t, req, req.backwards ? lo : hi, true);
        result = d >= 0 ? d + 1 : 0;
        break;
    }
    // Compared before the text is set; afterwards the two would no longer show the difference.
    const bool changed = t != input->content;
    input->setValueText(t);
    if (d >= 0) {
      input->anchor = d;
      // Anchor and caret enclose the match, which is what the next find or replace reads as lo and
      // hi.
      input->caret = d + static_cast<std::int64_t>(req.findText.size());
    }
    // A plain search moves the selection but leaves the text alone, so it sends no Change event.
    if (changed) emit(input, {.kind = EventKind::Change, .text = input->valueText()});
    markDirty(input);
  }
  wakeUI();
  return result;
}

FindRequest readRequest(FindDialogState& st, FindAction action) {
  FindRequest r;
  r.action = action;
  r.findText = api::value(st.findEdit);
  // An id of 0 marks a control that was not built in this mode, here the replacement field of a
  // find-only dialog.
  r.replaceText = st.replaceEdit != 0 ? api::value(st.replaceEdit) : "";
  r.matchCase = api::value(st.caseCheck) == "1";
  r.wholeWord = api::value(st.wordCheck) == "1";
  // Replace mode has no "Précédent" box: it always goes forwards, whatever
  // the request it was opened with said.
  r.backwards = st.backCheck != 0 && api::value(st.backCheck) == "1";
  return r;
}

// r depends on the action: 1 or 0 for a single replacement, a count for replace all, and a
// position from 1 (0 for none) for a search.
std::string findStatusText(FindAction action, std::int64_t r, const std::string& findText) {
  switch (action) {
    case faReplace:
      return r > 0 ? "1 remplacement."
                   : "Aucun élément sélectionné pour le remplacement ; correspondance suivante "
                     "sélectionnée.";
    case faReplaceAll: return std::to_string(r) + " remplacement(s).";
    default: return r > 0 ? "Trouvé à la position " + std::to_string(r) + "." : "\"" + findText + "\" introuvable.";
  }
}

bool findEvent(DialogState& base, Event& ev) {
  auto& st = static_cast<FindDialogState&>(base);
  if (ev.kind == EventKind::WindowClose) {
    // Once a request has been applied to the target, closing reports 1, so the caller receives the
    // last request; otherwise closing counts as cancelling.
    finish(st, st.applied ? 1 : 2);
    return true;
  }
  if (ev.kind != EventKind::Click) return false;
  if (ev.id == st.closeButton) {
    finish(st, st.applied ? 1 : 2);
    return true;
  }
  FindAction action = faNone;
  if (ev.id == st.nextButton)
    action = faFindNext;
  else if (st.replaceButton != 0 && ev.id == st.replaceButton)
    action = faReplace;
  else if (st.replaceAllButton != 0 && ev.id == st.replaceAllButton)
    action = faReplaceAll;
  else
    return false;
  FindRequest req = readRequest(st, action);
  // Stored before the empty check, so the state holds what was last submitted even when only the
  // hint is shown.
  st.request = req;
  if (req.findText.empty()) {
    api::setCaption(st.status, "Tapez le texte à rechercher.");
  } else if (st.target != 0) {
    // Set even if the search then finds nothing: it records that a request was run, not that it
    // succeeded.
    st.applied = true;
    std::int64_t r = applyFind(st.target, req);
    api::setCaption(st.status, findStatusText(action, r, req.findText));
  } else {
    // With no target the dialog only collects the request, so the first valid click ends it.
    finish(st, 1);
  }
  return true;
}

int findDialog(FindRequest& req, std::int64_t target, bool replaceMode, const std::string& title) {
  if (!canBlock()) return 2;
  auto st = std::make_shared<FindDialogState>();
  st->target = target;
  st->request = req;
  st->handler = findEvent;
  std::string t = !title.empty() ? title : replaceMode ? "Rechercher et remplacer" : "Rechercher";
  {
    GuiLock lock;
    auto w = newDialogWindow(st, t, 560, replaceMode ? 250 : 210);
    auto status = newLabel("", TextAlign::Left, false);
    status->dock = DockSide::DockBottom;
    st->status = addChild(w, status)->id;

    auto buttons = newSupercontrol(LayoutKind::LayoutVertical, -1);
    buttons->dock = DockSide::DockRight;
    buttons->requestedWidth = 130;
    addChild(w, buttons);
    auto button = [&](const std::string& caption, bool isDefault, bool isCancel) {
      auto b = newButton(caption, isDefault, isCancel);
      b->stretch = true;
      return addChild(buttons, b)->id;
    };
    st->nextButton = button("Suivant", true, false);
    // In find-only mode these ids keep their initial 0, which findEvent and readRequest test for.
    if (replaceMode) {
      st->replaceButton = button("Remplacer", false, false);
      st->replaceAllButton = button("Tout remplacer", false, false);
    }
    st->closeButton = button("Fermer", false, true);

    auto form = newContainer(LayoutKind::LayoutGrid, 2, 0, -1);
    form->dock = DockSide::DockFill;
    addChild(w, form);
    auto label = [&](const std::string& text) { addChild(form, newLabel(text, TextAlign::Left, false)); };
    label("Chercher:");
    auto findEdit = addChild(form, newEdit(req.findText, InputKind::ikText, false, ""));
    findEdit->anchor = 0;  // the whole text selected
    st->findEdit = findEdit->id;
    if (replaceMode) {
      label("Remplacer avec:");
      st->replaceEdit = addChild(form, newEdit(req.replaceText, InputKind::ikText, false, ""))->id;
    }
    // The options share one cell, a list row apart: three rows of control
    // height under the fields would not fit the dialog's height.
    label("");
    // The empty label just above fills the caption cell, so the options line up under the fields.
    auto options = newSupercontrol(LayoutKind::LayoutVertical, 0);
    addChild(form, options);
    auto option = [&](const std::string& caption, bool checked) {
      auto box = newCheckBox(caption, checked, false);
      box->requestedHeight = w->theme.rowHeight;
      return addChild(options, box)->id;
    };
    st->caseCheck = option("Respecter la casse", req.matchCase);
    st->wordCheck = option("Mot entier", req.wholeWord);
    if (!replaceMode) st->backCheck = option("Précédent", req.backwards);
    initialFocus(w, findEdit);
  }
  // Called with the GUI lock released, since applyFind needs that lock while this thread waits.
  int r = runModal(st);
  if (r != 1) return 2;
  // Waits for a handler that is still running, so the request is copied whole. On any other result
  // req stays as the caller passed it.
  std::lock_guard<std::mutex> serial(st->handlerMutex);
  req = st->request;
  return 1;
}

}  // namespace kbgui
