// The font chooser's model: the font files of the machine, found by
// walking four fixed folders (no file is opened), named into families and
// styles by their file names, and the choice the dialog hands back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/dialogs/modal.h"

namespace kbgui {

// What the font dialog hands back; a plain value.
struct FontChoice {
  std::string family;
  std::string style;
  std::string path;
  double size = 0;  // points; 0 or less: unset (the dialog starts at 14)
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// One font file found.
struct FontFace {
  std::string family;
  std::string style;
  std::string path;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The most faces a scan collects.
inline constexpr std::size_t maxFontFaces = 5000;

// "/usr/share/fonts", "/usr/local/share/fonts", then HOME's ".fonts" and
// ".local/share/fonts" (HOME unset counts as empty: "/.fonts").
std::vector<std::string> fontDirs();

// The face a file name gives: family and style split at the last "-" (not
// one at the very start), "Regular" without one; false when the extension
// is not .ttf, .otf or .ttc (any case).
bool fontFaceOf(const std::string& fileName, const std::string& path, FontFace& out);

// Every font file below the folders, in the order found, at most
// maxFontFaces. Follows no link; a folder that cannot be read ends the walk
// of the font folder it lies in, and the scan goes on with the next one.
std::vector<FontFace> scanFonts(const std::vector<std::string>& dirs);
std::vector<FontFace> scanFonts();

// Each family once (byte for byte), sorted ignoring ASCII case, stably.
std::vector<std::string> fontFamilies(const std::vector<FontFace>& fonts);

// The faces of a family in their order, then sorted by style ignoring
// ASCII case, stably.
std::vector<FontFace> facesOf(const std::vector<FontFace>& fonts, const std::string& family);

// Bold: the style says bold, black or heavy; italic: italic or oblique.
bool styleIsBold(const std::string& style);
bool styleIsItalic(const std::string& style);

// ASCII-only case-insensitive order and equality.
bool lessIgnoringAsciiCase(const std::string& a, const std::string& b);
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b);

// The items of the size list.
extern const std::vector<std::string> standardFontSizes;

// The state of one font dialog.
//
// Invariant: `fonts` and `families` are set before the window opens and
// then fixed; `shown` is written by showStyles under the state's
// handlerMutex (fontEvent runs with it held; fontDialog takes it for the
// first selection), and always holds the faces listed in the style list,
// in that order.
struct FontDialogState : DialogState {
  std::vector<FontFace> fonts;
  std::vector<std::string> families;
  std::int64_t familyList = 0;
  std::int64_t styleList = 0;
  std::int64_t sizeSpin = 0;
  std::int64_t sizeList = 0;
  std::int64_t underlineCheck = 0;
  std::int64_t preview = 0;
  std::vector<FontFace> shown;
};

// The face of the selected style row; three empty strings when none.
FontFace currentFont(FontDialogState& st);
// Shows the current face, size and underlining in the preview.
void updateFontPreview(FontDialogState& st);
// Lists the family's styles and selects `preferred` (ignoring ASCII case),
// else "Regular" when preferred is empty, else the first.
void showStyles(FontDialogState& st, const std::string& family, const std::string& preferred);

bool fontEvent(DialogState& st, Event& ev);

// Shows the dialog (the preview shows `sample`) and waits: 1 with choice
// filled, 2 with choice unchanged.
int fontDialog(FontChoice& choice, const std::string& title, const std::string& sample);

}  // namespace kbgui
