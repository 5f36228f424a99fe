// The one test source that instantiates std::regex (see pattern.h).

#include "tests/pattern.h"

#include <regex>

namespace varno::testing {

namespace {

// The strings are copies: a smatch only holds iterators into the searched text, while these
// outlive it. A capture that took no part keeps its slot as "", so indexes stay those of the
// pattern.
std::vector<std::string> groupsOf(const std::smatch& m) {
  std::vector<std::string> out;
  out.reserve(m.size());
  for (const auto& g : m) out.push_back(g.str());
  return out;
}

}  // namespace

bool matchesWhole(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
  std::smatch m;
  const bool found = std::regex_match(text, m, std::regex(pattern));
  // A failed match empties `*groups`, so nothing from an earlier call remains.
  if (groups) *groups = found ? groupsOf(m) : std::vector<std::string>{};
  return found;
}

bool matchesPart(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
  std::smatch m;
  const bool found = std::regex_search(text, m, std::regex(pattern));
  if (groups) *groups = found ? groupsOf(m) : std::vector<std::string>{};
  return found;
}

std::vector<PatternMatch> allMatches(const std::string& text, const std::string& pattern) {
  // Named because each sregex_iterator keeps a pointer to its regex, which must outlive the loop.
  const std::regex re(pattern);
  std::vector<PatternMatch> out;
  // Positions count from the start of `text`, and empty matches are listed too: "a*" over "ba"
  // gives (0, 0), (1, 1), (2, 0).
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back({static_cast<size_t>(it->position()), static_cast<size_t>(it->length()), groupsOf(*it)});
  return out;
}

std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

}  // namespace varno::testing
