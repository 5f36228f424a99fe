#include "gui/dialogs/font_dialog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace kbgui {

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Walks one font folder, appending faces until out holds maxFontFaces.
// Subfolders wait in a stack and are walked after the other entries of
// the folder being read, the last found first. False when the scan is
// full.
bool walkFolder(const std::string& top, std::vector<FontFace>& out) {
  std::vector<std::string> pending{""};  // paths below top
  while (!pending.empty()) {
    std::string rel = pending.back();
    pending.pop_back();
    std::string folder = rel.empty() ? top : top + "/" + rel;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;  // ends this font folder's walk only
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string sub = rel.empty() ? name : rel + "/" + name;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (lstat((top + "/" + sub).c_str(), &st) != 0) continue;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_LNK) continue;
      if (type == DT_DIR) {
        pending.push_back(sub);
        continue;
      }
      FontFace face;
      if (!fontFaceOf(name, top + "/" + sub, face)) continue;
      out.push_back(std::move(face));
      if (out.size() >= maxFontFaces) {
        closedir(dir);
        return false;
      }
    }
    closedir(dir);
  }
  return true;
}

}  // namespace

bool lessIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return lowerAscii(a) < lowerAscii(b);
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return lowerAscii(a) == lowerAscii(b);
}

std::vector<std::string> fontDirs() {
  const char* home = std::getenv("HOME");
  std::string h = std::string(home ? home : "") + "/";
  return {"/usr/share/fonts", "/usr/local/share/fonts", h + ".fonts", h + ".local/share/fonts"};
}

bool fontFaceOf(const std::string& fileName, const std::string& path, FontFace& out) {
  // The extension starts at the last "."; one that begins or ends the
  // name does not count.
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return false;
  std::string ext = lowerAscii(fileName.substr(dot));
  if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") return false;
  std::string name = fileName.substr(0, dot);
  out.family = name;
  out.style = "Regular";
  out.path = path;
  std::size_t dash = name.rfind('-');
  if (dash != std::string::npos && dash >= 1) {
    out.family = name.substr(0, dash);
    out.style = name.substr(dash + 1);
  }
  return true;
}

std::vector<FontFace> scanFonts(const std::vector<std::string>& dirs) {
  std::vector<FontFace> out;
  for (const std::string& dir : dirs) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!walkFolder(dir, out)) break;
  }
  return out;
}

std::vector<FontFace> scanFonts() { return scanFonts(fontDirs()); }

std::vector<std::string> fontFamilies(const std::vector<FontFace>& fonts) {
  std::vector<std::string> families;
  std::unordered_set<std::string> seen;
  for (const FontFace& f : fonts) {
    if (seen.insert(f.family).second) families.push_back(f.family);
  }
  std::stable_sort(families.begin(), families.end(), lessIgnoringAsciiCase);
  return families;
}

std::vector<FontFace> facesOf(const std::vector<FontFace>& fonts, const std::string& family) {
  std::vector<FontFace> shown;
  for (const FontFace& f : fonts) {
    if (f.family == family) shown.push_back(f);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const FontFace& a, const FontFace& b) {
    return lessIgnoringAsciiCase(a.style, b.style);
  });
  return shown;
}

bool styleIsBold(const std::string& style) {
  std::string t = lowerAscii(style);
  return t.find("bold") != std::string::npos || t.find("black") != std::string::npos ||
         t.find("heavy") != std::string::npos;
}

bool styleIsItalic(const std::string& style) {
  std::string t = lowerAscii(style);
  return t.find("italic") != std::string::npos || t.find("oblique") != std::string::npos;
}

}  // namespace kbgui
