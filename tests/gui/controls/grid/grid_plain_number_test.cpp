// The quick reading of plain decimal texts gives exactly what the general
// strict reader gives, and declines every other form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "gui/controls/grid/grid_plain_number.h"
#include "gui/core/number_text.h"

namespace kbgui {
namespace {

// The general reader's answer, with "," read as ".".
bool general(std::string s, double& v) {
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  return readStrictFloat(s, v);
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(GridPlainNumber, AgreesBitForBitOrDeclines) {
  struct Case {
    const char* text;
    bool plain;
  };
  const Case cases[] = {
      {"0", true},
      {"-0", true},
      {"+7", true},
      {"12,5", true},
      {"12.5", true},
      {".5", true},
      {"5.", true},
      {",25", true},
      {"0.1", true},
      {"-0.3", true},
      {"999999999999999", true},
      {"0.00000000000001", true},
      {"0.000000000000001", false},
      {"123456.789012345", true},
      {"1234567890123456", false},  // 16 digits: the general reader's job
      {"", false},
      {"-", false},
      {".", false},
      {"1.2.3", false},
      {"1,2.3", false},
      {"1e3", false},
      {"1_000", false},
      {"nan", false},
      {"inf", false},
      {" 1", false},
      {"0x10", false},
      {"--1", false},
      {"1-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double quick = 0;
    EXPECT_EQ(readPlainDecimal(c.text, quick), c.plain);
    double slow = 0;
    if (c.plain) {
      ASSERT_TRUE(general(c.text, slow));
      EXPECT_TRUE(sameDouble(quick, slow)) << quick << " vs " << slow;
    }
  }
  // Random plain texts of every length and point position.
  std::mt19937_64 rng(11);
  for (int n = 0; n < 200000; ++n) {
    const int digits = 1 + static_cast<int>(rng() % 15);
    std::string s = rng() % 2 ? "-" : "";
    const int pointAt = static_cast<int>(rng() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == pointAt) s += rng() % 2 ? "." : ",";
      s += static_cast<char>('0' + rng() % 10);
    }
    double quick = 0, slow = 0;
    ASSERT_TRUE(readPlainDecimal(s, quick)) << s;
    ASSERT_TRUE(general(s, slow)) << s;
    ASSERT_TRUE(sameDouble(quick, slow)) << s;
  }
}

}  // namespace
}  // namespace kbgui
