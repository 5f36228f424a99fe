/*
 * Normalises path texts through one list of components: joinPaths and normalizePath decide whether
 * the result is absolute, add the text, then print the list, and parentFolder cuts the normalised
 * text. lastComponent and extensionOf take the text as it stands, so ".." is not resolved there.
 * The two system queries share none of this.
 */
#include "base/paths.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/kb_assert.h"

namespace varno {

namespace {

// Components of a path being normalised. Invariant: no component is empty
// or "."; ".." appears only as a prefix of a relative path.
struct Components {
  bool absolute = false;
  // Views into the texts given to add, which must outlive this list.
  std::vector<std::string_view> parts;

  void add(std::string_view path) {
    size_t i = 0;
    // After the last component i is size + 1, which ends the loop; an empty path makes one pass
    // over an empty component.
    while (i <= path.size()) {
      size_t end = path.find('/', i);
      if (end == std::string_view::npos) end = path.size();
      std::string_view c = path.substr(i, end - i);
      i = end + 1;
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        // Relative "a/../../b" drops "a", keeps the second ".." and gives "../b"; absolute
        // "/a/../../b" gives "/b".
        if (!parts.empty() && parts.back() != "..")
          parts.pop_back();
        else if (!absolute)
          parts.push_back(c);
        continue;
      }
      parts.push_back(c);
    }
  }

  std::string text() const {
    // ".." only leads a relative path: an absolute one drops it, and a
    // component before it would have taken it.
    KB_ASSERT(parts.empty() || parts.back() != ".." ||
              (!absolute && std::all_of(parts.begin(), parts.end(), [](std::string_view p) { return p == ".."; })));
    if (parts.empty()) return absolute ? "/" : ".";
    std::string out;
    for (std::string_view part : parts) {
      if (absolute || !out.empty()) out += '/';
      out += part;
    }
    return out;
  }
};

}  // namespace

std::string joinPaths(std::string_view a, std::string_view b) {
  Components c;
  // Only `a` decides: an empty `a` with "/x" gives the relative "x".
  c.absolute = !a.empty() && a[0] == '/';
  c.add(a);
  c.add(b);
  std::string out = c.text();
  // text() never returns an empty string, so back() is defined; the root already ends with "/" and
  // gets no second one.
  if (!b.empty() && b.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string normalizePath(std::string_view path) {
  Components c;
  c.absolute = !path.empty() && path[0] == '/';
  c.add(path);
  return c.text();
}

std::string withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string lastComponent(std::string_view path) {
  if (path.empty() || path.back() == '/') return "";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentFolder(std::string_view path) {
  if (path.empty()) return "";
  std::string n = normalizePath(path);
  if (n == "." || n == ".." || n == "/") return "";
  size_t slash = n.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the cut at 0 would leave nothing, so the root is named outright.
  if (slash == 0) return "/";
  return n.substr(0, slash);
}

std::string extensionOf(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  // ".profile" and "a." have no extension; "a.tar.gz" gives ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return "";
  return std::string(last.substr(dot));
}

std::optional<std::string> executableDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  // readlink writes no terminating zero, so the length comes from n.
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return exe.substr(0, slash);
}

std::optional<std::string> currentDir() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

}  // namespace varno
