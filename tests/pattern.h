#pragma once
// Regular expressions for the tests, over std::string.
//
// std::regex is all templates: each translation unit that includes <regex>
// and uses it instantiates its compiler and matcher anew, which costs a test
// file several seconds, again in every unity batch that holds such a file
// and again when the file is compiled alone. These functions are compiled
// once, in pattern.cpp, the only test source that includes <regex>, and the
// tests call them instead. The grammar is std::regex's default (ECMAScript),
// so a pattern means here what it means to std::regex; a malformed pattern
// throws std::regex_error as std::regex's constructor does.

#include <cstddef>
#include <string>
#include <vector>

namespace varno::testing {

// One match of a pattern in a text: where it starts and how long it is, and
// its groups: [0] the whole match, [i] the text the i-th capture took ("" for
// a capture that took no part, as std::sub_match::str() gives).
struct PatternMatch {
  size_t position = 0;
  size_t length = 0;
  std::vector<std::string> groups;

  const std::string& operator[](size_t i) const { return groups.at(i); }
};

// True when `pattern` matches the whole of `text` (std::regex_match). With
// `groups`, fills it with the groups of the match as PatternMatch::groups.
bool matchesWhole(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);

// True when `pattern` matches somewhere in `text` (std::regex_search); with
// `groups`, those of the first match.
bool matchesPart(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);

// Every match of `pattern` in `text`, in order, as std::sregex_iterator
// walks them.
std::vector<PatternMatch> allMatches(const std::string& text, const std::string& pattern);

// `text` with every match of `pattern` replaced by `with` (std::regex_replace,
// whose format `with` is: "$1" is the first capture).
std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& with);

}  // namespace varno::testing
