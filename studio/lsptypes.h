// The problem records that the static checker makes, the code editor keeps
// per document and draws, and package varno hands to programs.
//
// Positions are 0-based; a column is a byte offset into the line's UTF-8
// text and a length counts bytes. Conversions to what programs see (1-based
// lines, columns in characters) happen at the package boundary only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varno {

enum Severity : uint8_t {
  sevError = 0,
  sevWarning = 1,
  sevInfo = 2,
};

// One problem in a source text.
struct Diagnostic {
  int64_t line = 0;
  int64_t col = 0;
  int64_t len = 1;  // the checker always gives at least 1
  Severity sev = sevError;
  std::string msg;
};

// "Erreur", "Avertissement", "Info"; the empty text for any other value.
std::string severityLabel(Severity sev);

// The badge shown before a completion entry: a letter and the index of its
// colour in kBadgeColors, from the entry's LSP CompletionItemKind number.
struct KindBadge {
  std::string_view letter;
  int colorIndex = 4;
};
KindBadge kindBadge(int64_t kind);

// The six badge colours, "#RRGGBB", by index.
inline constexpr std::array<std::string_view, 6> kBadgeColors = {"#61AFEF", "#D19A66", "#56B6C2",
                                                                 "#E5C07B", "#9DA5B4", "#C678DD"};

}  // namespace varno
