// The project's custom palette file "kbvarno_palette.json": user control
// kinds, each drawn like a built-in base kind but created in generated
// form source by a constructor expression of the user's own.
//
// The file is one JSON array of objects ("kind", "base", "ctor",
// "category", "letter", "props"). A constructor is code, trusted like the
// project's source; what it cannot be trusted with is breaking out of its
// line, so a kind that is no identifier (it names controls) or a
// constructor holding a line break or control character is skipped. The
// file is rewritten whole through a temporary file, and a file that does
// not read as an array is never replaced (it holds the user's kinds).
#pragma once

#include <string>

namespace varno {

// The folder and "kbvarno_palette.json" joined by one "/" (the file name
// alone for an empty folder).
std::string customPalettePath(const std::string& folder);
// The catalogue becomes the built-ins followed by the file's user kinds;
// a missing or unreadable file leaves the built-ins alone.
void loadCustomPalette(const std::string& folder);
// Appends one user kind to the file, rewrites it and reloads; false (file
// untouched) when it cannot be read, parsed or written, or is no array.
bool addCustomEntry(const std::string& folder, const std::string& kind, const std::string& base,
                    const std::string& ctor);

}  // namespace varno
