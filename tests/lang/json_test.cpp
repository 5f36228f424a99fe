// JSON conversion: the rules between script values and documents, the
// built-ins json and dejson, depth limits, and the text checked against
// Python's json module (accepted by json.tool, and identical after a round
// trip through Python).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "builtins_fixture.h"
#include "lang/json.h"
#include "lang/native_class.h"

using namespace varno;
using namespace varno::testing;

namespace {

std::string txt(const Value& v) { return std::string(v.str()); }

struct JsonCase {
  const char* in;
  const char* want;
};

// Runs python3 on a script with the text in a temporary file as argv[1];
// gives its standard output, and its exit status in *status.
std::string python(const std::string& script, const std::string& text, int* status) {
  auto dir = std::filesystem::temp_directory_path();
  std::string base = (dir / ("json_test_" + std::to_string(::getpid()))).string();
  std::ofstream(base + ".py") << script;
  std::ofstream(base + ".json", std::ios::binary) << text;
  std::string cmd = "python3 " + base + ".py " + base + ".json";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::filesystem::remove(base + ".py");
  std::filesystem::remove(base + ".json");
  return out;
}

// n tables nested in one another; the innermost is empty.
Value nested(int n) {
  Value v = tableV(newLTable());
  for (int k = 1; k < n; ++k) {
    auto t = newLTable();
    rawSet(*t, intV(1), v);
    v = tableV(t);
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Value -> JSON

TEST(JsonConversion, ValuesToText) {
  Builtins b;
  const JsonCase cases[] = {
      {"{1, 2, 3}", "[1,2,3]"},
      {"t", "{\"1\":\"a\",\"3\":\"c\"}"},  // items at 1 and 3 only
      {"{1, nom = 'x'}", "{\"1\":1,\"NOM\":\"x\"}"},
      {"{}", "{}"},
      {"{a = {1, {}}, b = {}}", "{\"A\":[1,{}],\"B\":{}}"},
      {"{['z'] = 1, ['a'] = 2, ['m'] = 3}", "{\"z\":1,\"a\":2,\"m\":3}"},
      {"3.0", "3"},
      {"2.5", "2.5"},
      {"-0.0", "0"},
      {"1e16", "1e+16"},
      {"9e15", "9e+15"},
      {"9e15 - 1", "8999999999999999"},
      {"0.1", "0.1"},
      {"9223372036854775807", "9223372036854775807"},
      {"nul", "null"},
      {"vrai", "true"},
      {"faux", "false"},
      {"'été'", "\"été\""},
      {"@saluer", "\"procedure:SALUER\""},
  };
  for (const JsonCase& c : cases) {
    std::string src =
        "procedure saluer\nfinprocedure\n"
        "t = {}\nt[1] = 'a'\nt[3] = 'c'\n"
        "? json(" +
        std::string(c.in) + ")\n";
    EXPECT_EQ(b.run(src), std::string(c.want) + "\n") << c.in;
  }
  EXPECT_EQ(b.run("? json()\n"), "null\n");
}

TEST(JsonConversion, RepeatedKeyTextKeepsFirstPlace) {
  // The integer key 1 (list part) and the text key "1" give the same member
  // name: the later value replaces the earlier one where it stood.
  Builtins b;
  EXPECT_EQ(b.run("t = {10}\nt.x = 1\nt['1'] = 'un'\n? json(t)\n"), "{\"1\":\"un\",\"X\":1}\n");
  EXPECT_EQ(b.run("t = {}\nt.a = 1\nt['vrai'] = 2\nt.b = 3\nt[vrai] = 4\n? json(t)\n"),
            "{\"A\":1,\"vrai\":4,\"B\":3}\n");
}

TEST(JsonConversion, StringEscapes) {
  Builtins b;
  std::string s("q\"b\\/\b\f\n\r\t\x01\x1f\x7f", 13);
  EXPECT_EQ(txt(b.call1("json", {S(s)})), "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
  EXPECT_EQ(txt(b.call1("json", {S(std::string("a\0b", 3))})), "\"a\\u0000b\"");
  // Bytes beyond ASCII are written as they are, UTF-8 or not.
  EXPECT_EQ(txt(b.call1("json", {S("\x80x\xC3")})), "\"\x80x\xC3\"");
  EXPECT_EQ(txt(b.call1("json", {S("\xED\xA0\x80")})), "\"\xED\xA0\x80\"");
  EXPECT_EQ(txt(b.call1("json", {S("😀")})), "\"😀\"");
}

TEST(JsonConversion, NullMarkerAndObjects) {
  Builtins b;
  auto marker = makeRef<HostObject>();
  Value nul = wrap(*b.ip, marker.get(), kJsonNullType);
  auto list = newLTable();
  rawSet(*list, intV(1), intV(1));
  rawSet(*list, intV(2), nul);
  rawSet(*list, intV(3), intV(2));
  EXPECT_EQ(txt(b.call1("json", {tableV(list)})), "[1,null,2]");
  EXPECT_EQ(txt(b.call1("json", {nul})), "null");

  auto other = makeRef<HostObject>();
  Value obj = wrap(*b.ip, other.get(), "fichier");
  EXPECT_EQ(b.errorOf("json", {obj}), "json : objet fichier non représentable");
}

TEST(JsonConversion, NumbersWithoutJsonForm) {
  Builtins b;
  for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    auto t = newLTable();
    rawSet(*t, strV("X"), numV(x));
    EXPECT_EQ(b.errorOf("json", {tableV(t)}), "json : nombre non représentable");
  }
  // The error carries the program's position.
  EXPECT_THROW(b.run("? json({1, 2, (0 - 1) ^ 0.5})\n"), VarnoError);
}

TEST(JsonConversion, DepthLimitAndCycles) {
  Builtins b;
  // Depths 0 to 100 convert; one table more fails.
  EXPECT_EQ(txt(b.call1("json", {nested(101)})), std::string(100, '[') + "{}" + std::string(100, ']'));
  EXPECT_EQ(b.errorOf("json", {nested(102)}), "json : structure trop profonde (cycle ?)");
  try {
    b.run("t = {}\nt.moi = t\n? json(t)\n");
    ADD_FAILURE() << "a cycle converted";
  } catch (const VarnoError& e) {
    EXPECT_EQ(std::string(e.what()), "main.prg:3: json : structure trop profonde (cycle ?)");
  }
}

// The text is written straight from the values: it must be the tree's text
// byte for byte, compact and indented, for lists, records, tables whose
// keys are numbers or mixed (some meeting as one name), lists with holes,
// nested levels, every kind of number and texts that need escapes.
TEST(JsonConversion, TextEqualsTheTreesText) {
  Builtins b;
  uint32_t seed = 99;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const double numbers[] = {0.5, -2.0, 1e16, 8.9e15, 3.25e-7, 1e300, 0.1, -0.0, 123456789.125};
  const char* texts[] = {"", "a", "\"q\"\\", "\n\t\x01", "\xC3\xA9", "\xFF\xFE", "1", "2", "x y"};
  std::function<Value(int)> make = [&](int depth) -> Value {
    uint32_t k = next(depth > 3 ? 6 : 10);
    switch (k) {
      case 0: return Value();
      case 1: return boolV(next(2) == 1);
      case 2: return intV(int64_t(next(2000)) - 1000);
      case 3: return numV(numbers[next(9)]);
      case 4:
      case 5: return strV(texts[next(9)]);
      default: break;
    }
    auto t = newLTable();
    uint32_t n = next(6);
    for (uint32_t i = 0; i < n; ++i) {
      Value key;
      switch (k) {
        case 6: key = intV(i + 1); break;                                             // a list
        case 7: key = strV(std::string(1, char('a' + next(5)))); break;               // a record
        case 8: key = next(2) ? intV(next(4) + 1) : strV(texts[6 + next(2)]); break;  // 1 and "1"
        default: key = next(2) ? numV(numbers[next(9)]) : intV(int64_t(next(9)) - 3); break;
      }
      rawSet(*t, key, make(depth + 1));
    }
    return tableV(t);
  };
  for (int round = 0; round < 4000; ++round) {
    Value v = make(0);
    for (int indent : {-1, 2}) {
      std::string tree = writeJson(toJsonNode(*b.ip, v), indent);
      ASSERT_EQ(toJsonText(*b.ip, v, indent), tree) << "round " << round << " indent " << indent;
    }
  }
}

// ---------------------------------------------------------------------------
// JSON -> value

TEST(JsonConversion, TextToValues) {
  Builtins b;
  // dejson, then json again: shows the keys, their order and the kinds.
  const JsonCase cases[] = {
      {"{\"nom\":\"x\",\"Age\":2}", "{\"NOM\":\"x\",\"AGE\":2}"},
      {"[1,null,2]", "[1,2]"},
      {"{\"a\":null}", "{}"},
      {"[]", "{}"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "{\"A\":3,\"B\":2}"},
      {"{\"a\":1,\"A\":2}", "{\"A\":2}"},
      {"{\"été\":{\"ça\":[true,false]}}", "{\"ÉTÉ\":{\"ÇA\":[true,false]}}"},
      {" \t\n[1.5, -0, 1E2, \"\\u00e9\\ud83d\\ude00\\n\"] ", "[1.5,0,100,\"é😀\\n\"]"},
      {"\xEF\xBB\xBF[1]", "[1]"},
  };
  for (const JsonCase& c : cases) {
    Value v = b.call1("dejson", {S(c.in)});
    EXPECT_EQ(txt(b.call1("json", {v})), c.want) << c.in;
  }
}

TEST(JsonConversion, ScalarsAndBigIntegers) {
  Builtins b;
  const JsonCase cases[] = {
      {"\"abc\"", "chaine abc"},
      {"12", "entier 12"},
      {"-7", "entier -7"},
      {"1.0", "reel 1"},
      {"2.5e-3", "reel 0.0025"},
      {"true", "logique vrai"},
      {"null", "nul"},
      {"9223372036854775807", "entier 9223372036854775807"},
      {"-9223372036854775808", "entier -9223372036854775808"},
      {"9223372036854775808", "chaine 9223372036854775808"},
      {"18446744073709551616", "chaine 18446744073709551616"},
      {"-9223372036854775809", "chaine -9223372036854775809"},
      {"123456789012345678901234567890", "chaine 123456789012345678901234567890"},
  };
  for (const JsonCase& c : cases) EXPECT_EQ(show(b.call1("dejson", {S(c.in)})), c.want) << c.in;
}

TEST(JsonConversion, NumericKeysStayText) {
  Builtins b;
  EXPECT_EQ(b.run("t = dejson('{\"1\":\"x\",\"nom\":\"y\"}')\n? json(t[1]), t['1'], t.nom\n"), "null x y\n");
}

TEST(JsonConversion, InvalidText) {
  Builtins b;
  const char* bad[] = {"",        "{",          "[1,]",     "{\"a\":1} x", "nul",
                       "{'a':1}", "[1 // c\n]", "\"\x01\"", "1e400",       "[\"a\nb\"]"};
  for (const char* text : bad) EXPECT_EQ(b.errorOf("dejson", {S(text)}), "dejson : JSON invalide") << text;
  // No argument reads as the empty text.
  EXPECT_EQ(b.errorOf("dejson", {}), "dejson : JSON invalide");
  // The reader's own message, for hosts, names the position.
  try {
    parseJson("[1, 2,, 3]");
    ADD_FAILURE();
  } catch (const JsonError& e) {
    EXPECT_EQ(std::string(e.what()), "JSON invalide à la position 7 : syntaxe incorrecte");
  }
}

// Every fault gives its detail and the byte where the reader found it:
// the offending byte inside a token, the last byte of an unexpected token,
// the text's size when it ends too soon.
TEST(JsonReader, InvalidDocuments) {
  struct Bad {
    std::string text;
    int64_t position;
    const char* detail;
  };
  const Bad cases[] = {
      {"", 0, "fin de texte inattendue"},
      {"  ", 2, "fin de texte inattendue"},
      {"[1,", 3, "fin de texte inattendue"},
      {"{\"a\":", 5, "fin de texte inattendue"},
      {"\xEF\xBB\xBF", 3, "fin de texte inattendue"},
      {"[1,]", 3, "syntaxe incorrecte"},
      {"[1 2]", 3, "syntaxe incorrecte"},
      {"[true false]", 10, "syntaxe incorrecte"},
      {"{\"a\":1 \"b\":2}", 9, "syntaxe incorrecte"},
      {"{\"a\" 1}", 5, "syntaxe incorrecte"},
      {"{\"a\":1,}", 7, "syntaxe incorrecte"},
      {"{1:2}", 1, "syntaxe incorrecte"},
      {"{'a':1}", 1, "syntaxe incorrecte"},
      {"[1]]", 3, "syntaxe incorrecte"},
      {"{\"a\":1}x", 7, "syntaxe incorrecte"},
      {std::string("[1]\0", 4), 3, "syntaxe incorrecte"},
      {"[1] \xEF\xBB\xBF", 4, "syntaxe incorrecte"},
      {" \xEF\xBB\xBF[1]", 1, "syntaxe incorrecte"},
      {"\xEF\xBB[1]", 2, "syntaxe incorrecte"},
      {"nul", 3, "syntaxe incorrecte"},
      {"nulll", 4, "syntaxe incorrecte"},
      {"True", 0, "syntaxe incorrecte"},
      {"NaN", 0, "syntaxe incorrecte"},
      {"\"abc", 4, "syntaxe incorrecte"},
      {"\"a\nb\"", 2, "syntaxe incorrecte"},
      {std::string("\"a\0b\"", 5), 2, "syntaxe incorrecte"},
      {"\"\\q\"", 2, "syntaxe incorrecte"},
      {"\"\\u12g4\"", 5, "syntaxe incorrecte"},
      {"\"\\u00", 5, "syntaxe incorrecte"},
      {"\"\\ud83d\\u12\"", 11, "syntaxe incorrecte"},
      {"01", 1, "syntaxe incorrecte"},
      {"-01", 2, "syntaxe incorrecte"},
      {"-", 1, "syntaxe incorrecte"},
      {"+1", 0, "syntaxe incorrecte"},
      {".5", 0, "syntaxe incorrecte"},
      {"1.", 2, "syntaxe incorrecte"},
      {"1.e5", 2, "syntaxe incorrecte"},
      {"[1.5e]", 5, "syntaxe incorrecte"},
      {"1e+", 3, "syntaxe incorrecte"},
      {"1e400", 4, "nombre trop grand"},
      {"{\"a\":-1.8e308}", 12, "nombre trop grand"},
  };
  // The tree reader and the reader straight into values find each fault
  // at the same byte.
  const std::function<void(const std::string&)> readers[] = {
      [](const std::string& t) { parseJson(t); },
      [](const std::string& t) { fromJsonText(t, true); },
  };
  for (const auto& read : readers)
    for (const Bad& c : cases) {
      try {
        read(c.text);
        ADD_FAILURE() << c.text;
      } catch (const JsonError& e) {
        EXPECT_EQ(e.position, c.position) << c.text;
        EXPECT_EQ(e.detail, c.detail) << c.text;
        EXPECT_EQ(std::string(e.what()),
                  "JSON invalide à la position " + std::to_string(c.position + 1) + " : " + c.detail)
            << c.text;
      }
    }
}

// Reading straight into values gives what converting the document tree
// gives: the same keys in the same order with the same values, for the
// documents where the two could part: names written twice (with a null in
// between, merged by upper-casing, escaped), nulls dropped from lists and
// objects, many members, more distinct names than are shared.
TEST(JsonConversion, DirectReadingEqualsTheTree) {
  Builtins b;
  std::string many = "{";
  for (int k = 0; k < 20; ++k) many += "\"k" + std::to_string(k % 13) + "\":" + std::to_string(k) + ",";
  many += "\"k3\":null,\"z\":[null,{\"k3\":1}]}";
  std::string names = "[";
  for (int k = 0; k < 5000; ++k)
    names += std::string(k ? "," : "") + "{\"n" + std::to_string(k) + "\":" + std::to_string(k) + ",\"N" +
             std::to_string(k) + "\":1}";
  names += "]";
  const std::string docs[] = {
      "{\"a\":null,\"b\":2,\"a\":3}",
      "{\"a\":1,\"b\":2,\"a\":null}",
      "{\"a\":1,\"a\":null,\"b\":2,\"a\":3}",
      "{\"a\":null,\"b\":1,\"A\":2}",
      "{\"A\":1,\"b\":2,\"a\":3}",
      "{\"\\u0061\":null,\"b\":1,\"a\":2}",
      "{\"x\":{\"p\":1},\"y\":0,\"x\":[1,null,2]}",
      "{\"\\u00e9t\\u00e9\":1,\"été\":2,\"ÉTÉ\":3}",
      "[null,null,{\"a\":null},[null],[],{},\"\\\"q\\\"\",1.5,-0,12345678901234567890]",
      "{\"a\":{\"a\":{\"a\":null},\"b\":[{},[]]},\"c\":null}",
      many,
      names,
  };
  for (bool upper : {true, false})
    for (const std::string& doc : docs) {
      Value direct = fromJsonText(doc, upper);
      Value viaTree = fromJsonNode(parseJson(doc), upper);
      EXPECT_EQ(toJsonText(*b.ip, direct), toJsonText(*b.ip, viaTree)) << doc.substr(0, 80) << " upper " << upper;
    }
}

// Any byte beyond ASCII goes out as it is and reads back as it was, valid
// UTF-8 or not, in values and in keys.
TEST(JsonReader, RawBytesRoundTrip) {
  const std::string texts[] = {
      "\x80",
      "\xFF\xFE",
      "caf\xC3",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      std::string("bin\0\x01\x9F\xE9t\xC3\xA9 ok", 13),
      "\xEF\xBB\xBF",
      "été 😀 \xE9t\xE9",
  };
  for (const std::string& t : texts) {
    JsonNode doc = JsonNode::object();
    doc.set("v", JsonNode::string(t));
    doc.set(t, JsonNode::array());
    std::string text = writeJson(doc);
    JsonNode back = parseJson(text);
    ASSERT_EQ(back.members.size(), 2u) << text;
    EXPECT_EQ(back.members[0].second.s, t) << text;
    EXPECT_EQ(back.members[1].first, t) << text;
    EXPECT_EQ(writeJson(back), text);
    EXPECT_EQ(parseJson(writeJson(JsonNode::string(t))).s, t);
  }
  // A \u escape of a surrogate without its partner gives the 3-byte form.
  const JsonCase lone[] = {
      {"\"\\ud83d\"", "\xED\xA0\xBD"},
      {"\"\\ude00x\"", "\xED\xB8\x80x"},
      {"\"\\ud83d\\u0041\"",
       "\xED\xA0\xBD"
       "A"},
      {"\"\\ud83d\\ud83d\\ude00\"", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
  };
  for (const JsonCase& c : lone) EXPECT_EQ(parseJson(c.in).s, c.want) << c.in;
  EXPECT_EQ(parseJson("\"\\u00e9\\u0000\\/\"").s, std::string("\xC3\xA9\0/", 4));
}

TEST(JsonReader, Numbers) {
  struct Num {
    const char* text;
    JsonNode::Kind kind;
    double value;        // Int and Double
    const char* digits;  // String
  };
  using K = JsonNode::Kind;
  const Num cases[] = {
      {"0", K::Int, 0, ""},
      {"-0", K::Int, 0, ""},
      {"100", K::Int, 100, ""},
      {"-7", K::Int, -7, ""},
      {"1.0", K::Double, 1, ""},
      {"-0.0", K::Double, -0.0, ""},
      {"1e2", K::Double, 100, ""},
      {"1E+2", K::Double, 100, ""},
      {"2.5e-3", K::Double, 2.5e-3, ""},
      {"123.456e-2", K::Double, 1.23456, ""},
      {"0e0", K::Double, 0, ""},
      {"1.7976931348623157e308", K::Double, 1.7976931348623157e308, ""},
      {"4.9e-324", K::Double, 4.9e-324, ""},
      {"1e-400", K::Double, 0, ""},
      {"-1e-400", K::Double, -0.0, ""},
      {"0.0000e-99999999999999999999", K::Double, 0, ""},
      {"18446744073709551615", K::String, 0, "18446744073709551615"},
      {"-123456789012345678901234567890", K::String, 0, "-123456789012345678901234567890"},
  };
  for (const Num& c : cases) {
    JsonNode n = parseJson(c.text);
    ASSERT_EQ(n.kind, c.kind) << c.text;
    if (c.kind == K::Int) {
      EXPECT_EQ(n.i, int64_t(c.value)) << c.text;
    } else if (c.kind == K::Double) {
      EXPECT_EQ(n.d, c.value) << c.text;
      EXPECT_EQ(std::signbit(n.d), std::signbit(c.value)) << c.text;
    } else {
      EXPECT_EQ(n.s, c.digits) << c.text;
    }
  }
  EXPECT_EQ(parseJson("9223372036854775807").i, INT64_MAX);
  EXPECT_EQ(parseJson("-9223372036854775808").i, INT64_MIN);
  // However long, an integer literal keeps its digits.
  std::string huge(400, '7');
  EXPECT_EQ(parseJson("[" + huge + "]").items.at(0).s, huge);
}

TEST(JsonReader, DepthLimit) {
  // Objects and arrays count alike; the limit shows before the text ends.
  std::string deep;
  for (int k = 0; k < kJsonMaxReadDepth; ++k) deep += k % 2 ? "[" : "{\"a\":";
  for (int k = kJsonMaxReadDepth - 1; k >= 0; --k) deep += k % 2 ? "]" : "}";
  EXPECT_EQ(parseJson(deep).kind, JsonNode::Kind::Object);
  try {
    parseJson("[" + deep + "]");
    ADD_FAILURE();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.position, -1);
    EXPECT_EQ(e.detail, "plus de 512 niveaux d'imbrication");
    EXPECT_EQ(std::string(e.what()), "JSON invalide : plus de 512 niveaux d'imbrication");
  }
  EXPECT_THROW(parseJson(std::string(1000000, '[') + "\x80"), JsonError);
}

TEST(JsonConversion, DeepDocuments) {
  Builtins b;
  std::string ok = std::string(kJsonMaxReadDepth, '[') + std::string(kJsonMaxReadDepth, ']');
  EXPECT_EQ(b.call1("dejson", {S(ok)}).kind, vkTable);
  // Far past the limit: an error, not a stack overflow.
  for (size_t n : {size_t(kJsonMaxReadDepth) + 1, size_t(1000000)}) {
    EXPECT_EQ(b.errorOf("dejson", {S(std::string(n, '['))}), "dejson : JSON invalide");
    EXPECT_EQ(b.errorOf("dejson", {S(std::string(n, '[') + std::string(n, ']'))}), "dejson : JSON invalide");
  }
  EXPECT_THROW(parseJson(std::string(100000, '{').insert(1, "\"a\":")), JsonError);
}

TEST(JsonConversion, KeysAsWrittenForHosts) {
  Builtins b;
  Value v = fromJsonText("{\"nom\":1,\"Nom\":2}", false);
  ASSERT_EQ(v.kind, vkTable);
  EXPECT_EQ(show(rawGetStr(*v.t, "nom")), "entier 1");
  EXPECT_EQ(show(rawGetStr(*v.t, "Nom")), "entier 2");
  EXPECT_EQ(toJsonText(*b.ip, v), "{\"nom\":1,\"Nom\":2}");
  EXPECT_EQ(toJsonText(*b.ip, v, 2), "{\n  \"nom\": 1,\n  \"Nom\": 2\n}");
  JsonNode doc = parseJson("{\"a\":[1,{}],\"b\":[]}");
  EXPECT_EQ(writeJson(doc, 1), "{\n \"a\": [\n  1,\n  {}\n ],\n \"b\": []\n}");
  doc.set("a", JsonNode::integer(5));
  doc.set("c", JsonNode::number(1e21));
  EXPECT_EQ(writeJson(doc), "{\"a\":5,\"b\":[],\"c\":1e+21}");
  ASSERT_NE(doc.find("c"), nullptr);
  EXPECT_EQ(doc.find("z"), nullptr);
}

// The same comparison over many small random documents drawn from a few
// names (in both cases, escaped or not) and values where nulls are common,
// so that repeats, merges and dropped members meet in every order.
TEST(JsonConversion, DirectReadingEqualsTheTreeOnRandomDocuments) {
  Builtins b;
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* names[] = {"\"a\"", "\"A\"", "\"\\u0061\"", "\"b\"", "\"\\u00e9\"", "\"\xC3\x89\"", "\"c d\""};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    uint32_t k = next(depth > 2 ? 4 : 7);
    if (k == 0 || k == 1) return "null";
    if (k == 2) return std::to_string(int(next(5)));
    if (k == 3) return "\"s" + std::to_string(int(next(3))) + "\"";
    std::string out;
    uint32_t n = next(6);
    if (k == 4) {
      out = "[";
      for (uint32_t i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
      return out + "]";
    }
    out = "{";
    for (uint32_t i = 0; i < n + 2; ++i) out += std::string(i ? "," : "") + names[next(7)] + ":" + value(depth + 1);
    return out + "}";
  };
  for (int round = 0; round < 3000; ++round) {
    std::string doc = value(0);
    for (bool upper : {true, false}) {
      std::string direct = toJsonText(*b.ip, fromJsonText(doc, upper));
      std::string viaTree = toJsonText(*b.ip, fromJsonNode(parseJson(doc), upper));
      ASSERT_EQ(direct, viaTree) << doc << " upper " << upper;
    }
  }
}

// ---------------------------------------------------------------------------
// Independent check with Python

TEST(JsonConversion, PythonReadsAndRoundTrips) {
  Builtins b;
  b.run(
      "procedure f\nfinprocedure\n"
      "r = {nom = 'Zoé', liste = {1, 2.5, -3, vrai, faux}, vide = {}, fonction = @f}\n"
      "r.nombres = {0.1, 1e-7, 1e300, -2.5, 1e16, 12345678901234567000.0, 9223372036854775807}\n"
      "r['clé espacée'] = {{}, {a = {b = {c = 'profond'}}}}\n");
  Value r = rawGetStr(*b.ip->globals, "R");
  ASSERT_EQ(r.kind, vkTable);
  std::string texte = std::string("guillemet \" barre \\ ligne\n tab\t nul") + '\0' + " ☃ 😀";
  rawSet(*r.t, strV("texte"), strV(texte));
  std::string text = txt(b.call1("json", {r}));

  int status = 0;
  python(
      "import sys, subprocess\n"
      "sys.exit(subprocess.run([sys.executable, '-m', 'json.tool', sys.argv[1]],"
      " stdout=subprocess.DEVNULL).returncode)\n",
      text, &status);
  EXPECT_EQ(status, 0) << "json.tool refused: " << text;

  // Python reads the values we meant, then writes them back with its own
  // escapes (\uXXXX everywhere); reading that gives our text again.
  std::string again = python(
      "import json, sys\n"
      "o = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "assert o['NOM'] == 'Zoé' and o['LISTE'] == [1, 2.5, -3, True, False]\n"
      "assert o['VIDE'] == {} and o['FONCTION'] == 'procedure:F'\n"
      "n = o['NOMBRES']\n"
      "assert n[:6] == [0.1, 1e-7, 1e300, -2.5, 1e16, 12345678901234567000.0], n\n"
      "assert all(isinstance(x, float) for x in n[:6]) and n[6] == 2**63 - 1\n"
      "assert o['clé espacée'][1]['A']['B']['C'] == 'profond'\n"
      "assert o['texte'] == 'guillemet \" barre \\\\ ligne\\n tab\\t nul\\0 ☃ 😀'\n"
      "sys.stdout.write(json.dumps(o, ensure_ascii=True))\n",
      text, &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(again.find("\\ud83d\\ude00"), std::string::npos);
  EXPECT_EQ(toJsonText(*b.ip, fromJsonText(again, false)), text);
}
