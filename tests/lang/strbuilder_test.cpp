// StrBuilder: bytes written in place become one string value, however they
// arrive; a large builder grows without losing what it held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lang/core.h"

namespace varno {
namespace {

TEST(StrBuilder, PiecesBecomeOneValue) {
  StrBuilder b;
  b.append("bon");
  char* room = b.room(4);
  std::memcpy(room, "jour", 4);
  b.commit(4);
  b.append(std::string("\0x", 2));
  EXPECT_EQ(b.view(), std::string_view("bonjour\0x", 9));
  Value v = b.take();
  ASSERT_EQ(v.kind, vkStr);
  EXPECT_EQ(v.str(), std::string_view("bonjour\0x", 9));
  EXPECT_EQ(v.s->data[9], '\0');
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.take().str(), "");  // an empty builder gives the empty text
}

TEST(StrBuilder, LargeGrowthKeepsEveryByte) {
  StrBuilder b;
  std::string block(65536, 'a');
  for (int i = 0; i < 400; ++i) {  // 25 MB: past the size where pages are faulted in ahead
    block[0] = char('a' + i % 26);
    b.append(block);
  }
  Value v = b.take();
  ASSERT_EQ(v.str().size(), 400u * 65536u);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(v.str()[size_t(i) * 65536], char('a' + i % 26)) << i;
  EXPECT_EQ(v.str().back(), 'a');
}

}  // namespace
}  // namespace varno
