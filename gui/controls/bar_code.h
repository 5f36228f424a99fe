// Bar Code: a Code 39 bar code (ISO/IEC 16388) of the control's code, with
// an optional caption "*CODE*" under the bars. Display only.
#pragma once

#include <memory>
#include <string>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: `code` is always ASCII upper-case; bytes Code 39 cannot
// encode stay in it (and in the caption and the preferred width) but draw
// no bars.
class BarCode : public Control {
 public:
  BarCode(const std::string& text, bool showText);

  std::string code;
  bool showText;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;
};

std::shared_ptr<BarCode> newBarCode(const std::string& text, bool showText);

// The 9 widths of the character, bars and spaces alternately, bar first:
// "N" narrow, "W" wide; the empty text for a byte not in the table.
std::string code39Pattern(char ch);

// The start and stop character "*".
inline constexpr const char* kCode39StartStop = "NWNNWNWNN";

}  // namespace kbgui
