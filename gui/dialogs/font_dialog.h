// The font chooser's model: the font files of the machine, found by
// walking four fixed folders (no file is opened), named into families and
// styles by their file names, and the choice the dialog hands back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

}  // namespace kbgui
