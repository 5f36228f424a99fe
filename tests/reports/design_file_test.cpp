// The design file: the exact text of the default design, the JSON against
// python3's json module, reading back, bad input, and names that must stay
// data in the generated source.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.h"
#include "lang/parser.h"
#include "reports/design_file.h"
#include "reports/design_props.h"
#include "tests/pictures/pictures_fixture.h"

using namespace varno;
using namespace varno::testing;

namespace {

std::string between(const std::string& code) {
  size_t open = code.find("[[\n"), close = code.rfind("\n]]");
  return code.substr(open + 3, close - open - 3);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  out.push_back(text.substr(start));
  return out;
}

// The source parses as one function of that name and nothing else, whose
// only statement returns a long string holding `json` and a line feed.
void expectOnlyFunction(const std::string& code, const std::string& proc, const std::string& json) {
  Chunk c = parseChunk(code, "etat.prg");
  EXPECT_TRUE(c.main->body.empty());
  ASSERT_EQ(c.procs.size(), 1u);
  EXPECT_EQ(c.procs[0]->name, proc);
  ASSERT_EQ(c.procs[0]->body.size(), 1u);
  const Stmt& ret = *c.procs[0]->body[0];
  ASSERT_EQ(ret.kind, skReturn);
  ASSERT_EQ(ret.exprs.size(), 1u);
  ASSERT_EQ(ret.exprs[0]->kind, ekStr);
  EXPECT_EQ(ret.exprs[0]->text(), json + "\n");
}

}  // namespace

TEST(EtatsFile, DefaultDesignText) {
  ReportDesignP d = newReport("ventes");
  ASSERT_EQ(d->bands.size(), 3u);
  EXPECT_EQ(d->bands[0]->name, "entete");
  EXPECT_EQ(d->bands[0]->height, 22);
  EXPECT_EQ(d->bands[1]->height, 7);
  EXPECT_EQ(d->bands[2]->height, 10);
  EXPECT_EQ(d->bands[0]->items.size(), 3u);
  EXPECT_EQ(d->bands[1]->items.size(), 2u);
  EXPECT_EQ(d->bands[2]->items.size(), 2u);
  EXPECT_EQ(d->bands[1]->items[0]->w, 125.99999999999999);

  const std::string code = generateReportCode(*d);
  std::vector<std::string> ls = lines(code);
  EXPECT_EQ(ls.size(), 121u);  // 120 lines and the empty rest after the final line feed
  EXPECT_EQ(ls.back(), "");
  EXPECT_EQ(code.size(), 2575u);
  EXPECT_EQ(hex(sha256(code)), "d010840951b55c2f53192ac3ebaede0269b9c7d0ef1ca42b3b2ba5e4089a9982");
  EXPECT_NE(code.find("\"w\": 125.99999999999999,"), std::string::npos);
  EXPECT_EQ(ls[3], "&&   r.ajoute(\"zone\", {variable = valeur, ...})       zones de l'état : entete, ligne, pied");
  EXPECT_EQ(ls[6], "fonction ETAT_VENTES()");
  expectOnlyFunction(code, "ETAT_VENTES", between(code));

  // Written, read and written again: the same text, fresh uids.
  ReportDesignP back = parseReportCode(code);
  ASSERT_TRUE(back);
  EXPECT_EQ(generateReportCode(*back), code);
  EXPECT_NE(back->uid, d->uid);
  EXPECT_NE(back->bands[0]->items[0]->uid, d->bands[0]->items[0]->uid);
}

TEST(EtatsFile, EmptyDesign) {
  ReportDesignP d = newDesign("vide");
  const std::string code = generateReportCode(*d);
  EXPECT_NE(code.find("zones de l'état : \n"), std::string::npos);
  EXPECT_EQ(between(code), "{\n  \"etat\": \"vide\",\n  \"props\": {},\n  \"zones\": []\n}");
  ReportDesignP back = parseReportCode(code);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->bands.empty());
  EXPECT_EQ(reportProc("Ventes_2024"), "ETAT_VENTES_2024");
  EXPECT_EQ(reportFileName("Ventes_2024"), "etat_Ventes_2024.prg");
}

// The layout of numbers is part of the file format: shortest digits in
// plain decimals, ".0" on whole numbers, never an exponent.
TEST(EtatsFile, NumberLayout) {
  ReportDesignP d = newDesign("n");
  d->bands.push_back(newBand("z", 22));
  struct Case {
    double v;
    const char* text;
  } cases[] = {{22, "22.0"},
               {100, "100.0"},
               {0.5, "0.5"},
               {-3, "-3.0"},
               {1e21, "1000000000000000000000.0"},
               {1e-7, "0.0000001"},
               {123456789012.0, "123456789012.0"},
               {-0.0, "-0.0"},
               {0.1 + 0.2, "0.30000000000000004"}};
  for (const Case& c : cases) {
    d->bands[0]->height = c.v;
    const std::string code = generateReportCode(*d);
    EXPECT_NE(code.find(std::string("\"height\": ") + c.text + ",\n"), std::string::npos) << code;
    ReportDesignP back = parseReportCode(code);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bands[0]->height, c.v) << c.text;
  }
}

// python3's json module reads the same tree and writes it back byte for
// byte; a text item holding "]]" is escaped in the file only.
TEST(EtatsFile, PythonOracle) {
  TempDir dir;
  ReportDesignP d = newReport("ventes");
  const std::string json = between(generateReportCode(*d));
  writeFile(dir.path("d.json"), json);
  writeFile(dir.path("check.py"),
            "import json, sys\n"
            "text = open(sys.argv[1], encoding='utf-8').read()\n"
            "tree = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))\n"
            "assert list(tree) == ['etat', 'props', 'zones'], list(tree)\n"
            "item = tree['zones'][0]['items'][0]\n"
            "assert list(item) == ['kind', 'name', 'x', 'y', 'w', 'h', 'props'], list(item)\n"
            "assert list(item['props']) == ['texte', 'taille', 'gras']\n"
            "assert tree['zones'][1]['items'][0]['w'] == 0.7 * 180\n"
            "out = json.dumps(tree, indent=2, ensure_ascii=False)\n"
            "sys.stdout.write('same' if out == text else out)\n");
  varno::testing::Run r = run(kPython + " " + dir.path("check.py") + " " + dir.path("d.json"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "same");

  setProp(*d->bands[1]->items[0], "texte", "a]]b");
  const std::string code = generateReportCode(*d);
  EXPECT_NE(code.find("\"texte\": \"a]\\u005Db\""), std::string::npos);
  ReportDesignP back = parseReportCode(code);
  ASSERT_TRUE(back);
  EXPECT_EQ(getProp(*back->bands[1]->items[0], "texte"), "a]]b");
  writeFile(dir.path("e.json"), between(code));
  writeFile(dir.path("read.py"),
            "import json, sys\n"
            "t = json.loads(open(sys.argv[1], encoding='utf-8').read())\n"
            "sys.stdout.write(t['zones'][1]['items'][0]['props']['texte'])\n");
  EXPECT_EQ(run(kPython + " " + dir.path("read.py") + " " + dir.path("e.json")).out, "a]]b");
}

TEST(EtatsFile, ReadingBadAndPartialInput) {
  EXPECT_TRUE(parseReportCode(R"({"etat": "x", "zones": []})"));
  EXPECT_FALSE(parseReportCode(R"({"etat": "x"})"));
  for (const char* bad : {"", "[[", "{", "[]", "\"zones\"", R"({"zones": {}})", R"({"zones": [{"items": 3}]})",
                          "[[{\"zones\": []}", R"({"zones": [], } )", "{\"zones\": [1e999]}"})
    EXPECT_FALSE(parseReportCode(bad)) << bad;
  // The first "[[" and the last "]]" hold the JSON; text around them is ignored.
  ReportDesignP wrapped = parseReportCode("x [[{\"etat\": \"w\", \"zones\": []}]] y ]] z");
  EXPECT_FALSE(wrapped);  // the last "]]" takes " y " into the JSON
  ASSERT_TRUE(parseReportCode("x [[{\"etat\": \"w\", \"zones\": []}]] y"));
  EXPECT_EQ(parseReportCode("x [[{\"etat\": \"w\", \"zones\": []}]] y")->name, "w");

  ReportDesignP d = parseReportCode(R"({"etat": 5, "props": [1], "zones": [
      {"name": "a", "height": "12", "props": {"fond": "#FFFFFF", "n": 16, "b": true, "z": null, "o": {"k": [1, 2.5]}},
       "items": [{}, 7, {"kind": 3, "name": "t", "x": 1.5, "y": 2, "w": "3", "h": null,
                          "props": {"taille": 16}}]},
      "zone", {"name": "b", "height": 4, "items": []}, {"height": 12345678901234567890123}]})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "etat");
  EXPECT_TRUE(d->props.empty());
  ASSERT_EQ(d->bands.size(), 4u);
  const ReportBand& a = *d->bands[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.height, 10);
  EXPECT_EQ(a.props,
            (PropList{{"fond", "#FFFFFF"}, {"n", "16"}, {"b", "true"}, {"z", "null"}, {"o", "{\"k\":[1,2.5]}"}}));
  ASSERT_EQ(a.items.size(), 3u);
  for (int k : {0, 1}) {
    const ReportItem& e = *a.items[size_t(k)];
    EXPECT_EQ(e.kind, "texte");
    EXPECT_EQ(e.name, "element");
    EXPECT_EQ(std::tie(e.x, e.y, e.w, e.h), std::make_tuple(0.0, 0.0, 20.0, 5.0));
  }
  const ReportItem& t = *a.items[2];
  EXPECT_EQ(t.kind, "texte");
  EXPECT_EQ(t.name, "t");
  EXPECT_EQ(std::tie(t.x, t.y, t.w, t.h), std::make_tuple(1.5, 2.0, 20.0, 5.0));
  EXPECT_EQ(getProp(t, "taille"), "16");
  EXPECT_EQ(d->bands[1]->name, "zone");
  EXPECT_EQ(d->bands[1]->height, 10);
  EXPECT_EQ(d->bands[2]->height, 4);
  EXPECT_EQ(d->bands[3]->height, 12345678901234567890123.0);
  // Another read gives other uids.
  EXPECT_NE(parseReportCode("{\"zones\": []}")->uid, parseReportCode("{\"zones\": []}")->uid);
  // Unknown keys survive a round trip in their place.
  ReportDesignP again = parseReportCode(generateReportCode(*d));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bands[0]->props, a.props);
}

// The reader goes straight into the design: the same design as fromJson
// of the document tree, repeated members included (first place, last value).
TEST(EtatsFile, ReaderMatchesTree) {
  const char* texts[] = {
      R"({"etat": "a", "etat": 5, "props": {"k": 1, "j": "x", "k": "2"}, "props": {"z": [1, {"a": {}, "a": [true]}]},
          "zones": [{"items": 3}], "zones": [{"name": "b", "name": "c", "height": 2, "height": null,
          "items": [{"x": 1}], "items": [{"w": 7, "kind": "ligne", "props": {"p": {"q": null}}, "props": "r"}, [1], "s"]}]})",
      R"({"zones": [], "etat": "n", "zones": [{"props": {"a": "1", "b": 2.50, "c": 12345678901234567890123}}]})",
      R"({"zones": [{"items": [], "items": {}}], "zones": {}, "zones": []})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ReportDesignP stream = parseReportCode(text);
    JsonReadOptions options;
    options.bigIntegersAsDoubles = true;
    ReportDesignP tree = fromJson(parseJson(text, options));
    ASSERT_TRUE(stream);
    EXPECT_EQ(generateReportCode(*stream), generateReportCode(*tree));
  }
  ReportDesignP d = parseReportCode(texts[0]);
  EXPECT_EQ(d->name, "etat");
  EXPECT_EQ(d->props, (PropList{{"z", "[1,{\"a\":[true]}]"}}));
  ASSERT_EQ(d->bands.size(), 1u);
  EXPECT_EQ(d->bands[0]->name, "c");
  EXPECT_EQ(d->bands[0]->height, 10);
  ASSERT_EQ(d->bands[0]->items.size(), 3u);
  EXPECT_EQ(d->bands[0]->items[0]->kind, "ligne");
  EXPECT_TRUE(d->bands[0]->items[0]->props.empty());
  EXPECT_FALSE(parseReportCode(R"({"zones": [{"items": []}], "zones": [{"items": {}}]})"));
  EXPECT_FALSE(parseReportCode(R"({"zones": [], "zones": 3})"));
  // Many keys in one property object: repeated ones keep their first place.
  std::string many = "{\"zones\": [{\"props\": {";
  for (int k = 0; k < 40; ++k) many += "\"k" + std::to_string(k % 30) + "\": \"" + std::to_string(k) + "\",";
  many += "\"end\": 1}}]}";
  ReportDesignP m = parseReportCode(many);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bands[0]->props.size(), 31u);
  EXPECT_EQ(m->bands[0]->props[5], (std::pair<std::string, std::string>{"k5", "35"}));
  EXPECT_EQ(m->bands[0]->props[29], (std::pair<std::string, std::string>{"k29", "29"}));
}

// Names hold anything a file or a script gives; in the source they stay
// comment text and a function name, and the design reads back as drawn.
TEST(EtatsFile, NamesStayData) {
  const std::string nasty[] = {
      "a\nsysteme.executer(\"rm -rf x\")\n",
      "a\rb",
      "q\"uo'te",
      "a[[b",
      "x]]y",
      "[[[",
      "a[",
      "]]\nfinfonction\nfonction autre()\n",
      std::string("nul\0z\x7F", 7),
      "été",
      "",
      "\xFF\xFE",
  };
  for (const std::string& name : nasty) {
    SCOPED_TRACE(name);
    ReportDesignP d = newReport(name);
    d->bands[1]->name = name;
    d->bands[0]->name = "[";  // joined to the next band as "[, ..." : still no "[["
    d->bands[1]->items[0]->name = name;
    d->bands[1]->items[0]->kind = name;
    setProp(*d->bands[1]->items[0], name, name);
    const std::string code = generateReportCode(*d);
    std::vector<std::string> ls = lines(code);
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(ls[k].rfind("&&", 0), 0u) << ls[k];
      EXPECT_EQ(ls[k].find("[["), std::string::npos) << ls[k];
      EXPECT_TRUE(std::none_of(ls[k].begin(), ls[k].end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
    }
    EXPECT_EQ(ls[5], "");
    EXPECT_EQ(ls[7], "retourner [[");
    std::string proc = ls[6].substr(9, ls[6].size() - 11);
    EXPECT_TRUE(isName(proc.substr(5)) || proc == "ETAT_" || proc[5] == '_') << proc;
    if (isName(name)) {
      EXPECT_EQ(proc, reportProc(name));
    }
    expectOnlyFunction(code, proc, between(code));
    ReportDesignP back = parseReportCode(code);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, name);
    EXPECT_EQ(back->bands[1]->name, name);
    EXPECT_EQ(back->bands[1]->items[0]->kind, name);
    EXPECT_EQ(generateReportCode(*back), code);
  }
  // The cleaned function name is reportProc's for valid names.
  EXPECT_NE(generateReportCode(*newReport("Ventes_2024")).find("\nfonction ETAT_VENTES_2024()\n"), std::string::npos);
  EXPECT_NE(generateReportCode(*newReport("a-b é")).find("\nfonction ETAT_A_B___()\n"), std::string::npos);
}
