// The document tree's reading and writing options (the choices other than
// the language's own, used by the Grid's exchange), repeated keys in
// objects large enough to be indexed, and a document written piece by piece.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/json_tree.h"

using namespace varno;

namespace {

TEST(JsonTreeOptions, ReadingNumbersAndSurrogates) {
  JsonReadOptions asPython;
  asPython.bigIntegersAsDoubles = true;
  asPython.hugeNumbersAsInfinity = true;
  asPython.loneSurrogatesAsReplacement = true;

  // Integers past 64 bits: digits by default, the nearest double else.
  JsonNode big = parseJson("[99999999999999999999,-9223372036854775809,9223372036854775807]");
  EXPECT_EQ(big.items[0].kind, JsonNode::Kind::String);
  EXPECT_EQ(big.items[0].s, "99999999999999999999");
  big = parseJson("[99999999999999999999,-9223372036854775809,9223372036854775807]", asPython);
  EXPECT_EQ(big.items[0].kind, JsonNode::Kind::Double);
  EXPECT_EQ(big.items[0].d, 1e20);
  EXPECT_EQ(big.items[1].d, -9223372036854775808.0);
  EXPECT_EQ(big.items[2].kind, JsonNode::Kind::Int);  // still in range: exact

  // Past the double range: a fault, or an infinity of its sign; an integer
  // too long for a double as well. Below the range: zero either way.
  EXPECT_THROW(parseJson("1e400"), JsonError);
  const std::string longDigits(400, '9');
  JsonNode huge = parseJson("[1e400,-1E+999," + longDigits + ",1e-400]", asPython);
  EXPECT_EQ(huge.items[0].d, HUGE_VAL);
  EXPECT_EQ(huge.items[1].d, -HUGE_VAL);
  EXPECT_EQ(huge.items[2].d, HUGE_VAL);
  EXPECT_EQ(huge.items[3].d, 0.0);
  EXPECT_EQ(parseJson("1e-400").d, 0.0);

  // Lone surrogates: their 3-byte form, or U+FFFD; pairs join either way,
  // and a high surrogate before another escape leaves that escape whole.
  const std::string text = R"(["\ud800","\udc00x","\ud83d\ude00","\ud83d\u0041"])";
  JsonNode raw = parseJson(text);
  EXPECT_EQ(raw.items[0].s, "\xED\xA0\x80");
  EXPECT_EQ(raw.items[3].s,
            "\xED\xA0\xBD"
            "A");
  JsonNode fixed = parseJson(text, asPython);
  EXPECT_EQ(fixed.items[0].s, "\xEF\xBF\xBD");
  EXPECT_EQ(fixed.items[1].s, "\xEF\xBF\xBDx");
  EXPECT_EQ(fixed.items[2].s, "\xF0\x9F\x98\x80");
  EXPECT_EQ(fixed.items[3].s,
            "\xEF\xBF\xBD"
            "A");
}

TEST(JsonTreeOptions, WritingTextAndDoubles) {
  JsonWriteOptions asPython;
  asPython.replaceInvalidUtf8 = true;
  asPython.doubles = JsonDoubles::Python;
  JsonWriteOptions plain;
  plain.doubles = JsonDoubles::Plain;

  // Bytes: kept as they are by default; else valid sequences kept and one
  // U+FFFD per byte of anything else (overlong, surrogate, cut short).
  const JsonNode s = JsonNode::string("\xC3\xA9\xFF\xC0\xAF\xED\xA0\x80\xF0\x9F\x98");
  EXPECT_EQ(writeJson(s), "\"\xC3\xA9\xFF\xC0\xAF\xED\xA0\x80\xF0\x9F\x98\"");
  std::string replaced = "\"\xC3\xA9";
  for (int k = 0; k < 9; ++k) replaced += "\xEF\xBF\xBD";
  EXPECT_EQ(writeJson(s, -1, asPython), replaced + "\"");

  struct Case {
    double d;
    const char* shortest;
    const char* python;
    const char* plain;
  };
  const Case cases[] = {
      {2.0, "2.0", "2.0", "2.0"},
      {100.0, "1e+02", "100.0", "100.0"},
      {0.0001, "1e-04", "0.0001", "0.0001"},
      {0.00001, "1e-05", "1e-05", "0.00001"},
      {0.7 * 180, "125.99999999999999", "125.99999999999999", "125.99999999999999"},
      {1e15, "1e+15", "1000000000000000.0", "1000000000000000.0"},
      {1e16, "1e+16", "1e+16", "10000000000000000.0"},
      {-1.5, "-1.5", "-1.5", "-1.5"},
      {123456.789, "123456.789", "123456.789", "123456.789"},
      {1.2345678901234567e+19, "1.2345678901234567e+19", "1.2345678901234567e+19", "12345678901234567000.0"},
      {-0.0, "-0.0", "-0.0", "-0.0"},
      {NAN, "null", "null", "null"},
      {-HUGE_VAL, "null", "null", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeJson(JsonNode::number(c.d)), c.shortest) << c.d;
    EXPECT_EQ(writeJson(JsonNode::number(c.d), -1, asPython), c.python) << c.d;
    EXPECT_EQ(writeJson(JsonNode::number(c.d), -1, plain), c.plain) << c.d;
  }
  // The extremes still fit and read back exactly.
  for (double d : {1.7976931348623157e308, -4.9406564584124654e-324, 2.2250738585072014e-308}) {
    const std::string text = writeJson(JsonNode::number(d), -1, plain);
    EXPECT_EQ(text.find('e'), std::string::npos);
    EXPECT_EQ(parseJson(text).d, d);
  }
}

TEST(JsonTreeReader, RepeatedKeysInLargeObjects) {
  // Past a few members the reader finds keys through an index: a key met
  // again there, or one first met before the index existed, keeps its
  // first place and takes the last value.
  std::string text = "{";
  for (int k = 0; k < 40; ++k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  text += "\"k3\":\"late\",\"k30\":true,\"k3\":\"last\"}";
  const JsonNode obj = parseJson(text);
  ASSERT_EQ(obj.members.size(), 40u);
  EXPECT_EQ(obj.members[3].first, "k3");
  EXPECT_EQ(obj.members[3].second.s, "last");
  EXPECT_EQ(obj.members[30].second.kind, JsonNode::Kind::Bool);
  EXPECT_EQ(obj.members[39].second.i, 39);
  // Objects after a large one start afresh.
  const JsonNode list = parseJson("[" + text + ",{\"k3\":1,\"k3\":2},{\"k3\":3}]");
  EXPECT_EQ(writeJson(list.items[1]), "{\"k3\":2}");
  EXPECT_EQ(writeJson(list.items[2]), "{\"k3\":3}");
}

TEST(JsonTreeWriter, PiecesMatchTheWholeDocument) {
  const JsonNode doc = parseJson(R"([{"a":[1,{}],"b":{"c":"d"}},[],{"e":null}])");
  for (int indent : {-1, 2, 4}) {
    // The array's items appended one by one at level 1 inside brackets of
    // our own give what writeJson gives for the whole.
    std::string out = "[";
    for (size_t k = 0; k < doc.items.size(); ++k) {
      if (k) out += ',';
      if (indent >= 0) out += "\n" + std::string(size_t(indent), ' ');
      appendJson(out, doc.items[k], indent, 1);
    }
    if (indent >= 0) out += "\n";
    out += "]";
    EXPECT_EQ(out, writeJson(doc, indent)) << indent;
  }
}

}  // namespace
