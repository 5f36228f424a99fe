// Package json in a real interpreter: text forms, the null sentinel, the
// reader's faults, and files, with python3's json.tool as the independent
// judge of what is written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "donnees_prog.h"

namespace varno {
namespace {

// One interpreter serves all the cases. dumped() shows a string result between single quotes with
// its double quotes, backslashes and newlines unchanged, so the loop only has to wrap the wanted
// text in quotes.
TEST(JsonPkg, EncodesValues) {
  DonneesProg p;
  // Set from C++ for the refusal check after the loop, whose script names NAN.
  p.global("NAN", numV(std::nan("")));
  struct Case {
    const char* src;
    const char* want;
  };
  // Bare keys come out in upper case and in insertion order. A table mixing positions and names
  // becomes an object with its positions as string keys, and an empty table gives {} rather than
  // []. 2.0 loses its fraction, so "2" followed by "2.5" reads 22.5.
  const Case cases[] = {
      {"json.encoder({1, 2, 3})", "[1,2,3]"},
      {"json.encoder({})", "{}"},
      {"json.encoder({nom = 'a\"b'})", "{\"NOM\":\"a\\\"b\"}"},
      {"json.encoder({1, 2, x = vrai})", "{\"1\":1,\"2\":2,\"X\":true}"},
      {"json.encoder({z = 1, a = 2, m = 3})", "{\"Z\":1,\"A\":2,\"M\":3}"},
      {"json.encoder(2.0) .. json.encoder(2.5) .. ' ' .. json.encoder(1e16)", "22.5 1e+16"},
      {"json.encoder(json.nul) .. json.encoder(nul) .. json.encoder()", "nullnullnull"},
      {"json.encoder({1, json.nul, 3})", "[1,null,3]"},
      {"json.encoder({a = {}, b = {1}}, vrai)", "{\n  \"A\": {},\n  \"B\": [\n    1\n  ]\n}"},
      {"json.encoder({}, vrai) .. json.encoder(5, vrai)", "{}5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.dumped(std::string("retourner ") + c.src), "'" + std::string(c.want) + "'") << c.src;
  EXPECT_EQ(p.raised("x = json.encoder({1, NAN})"), "json : nombre non représentable");
  // The table holds itself, so the encoder can only end by giving up at a depth; the message
  // therefore suggests a cycle without asserting one.
  EXPECT_EQ(p.raised("t = {}\nt.moi = t\nx = json.encoder(t)"), "json : structure trop profonde (cycle ?)");
  EXPECT_EQ(p.raised("x = json.encoder({es.sortie})"), "json : objet fichier non représentable");
}

TEST(JsonPkg, TheNullSentinel) {
  DonneesProg p;
  EXPECT_EQ(p.dumped("retourner {(json.nul = json.nul), '' .. json.nul}"), "{vrai,'null'}");
  // The registry entry and the json.nul that scripts see must be the same value, or a null put in
  // by one side would not be recognised by the other.
  Value reg = rawGetStr(*p.I->registry, "json.nul");
  ASSERT_EQ(reg.kind, vkUser);
  EXPECT_EQ(reg.u->typeName, "json.nul");
  EXPECT_TRUE(rawEquals(p.run1("retourner json.nul"), reg));
}

TEST(JsonPkg, DecodesText) {
  DonneesProg p;
  // Nulls vanish on reading, from lists and objects alike, so {1, json.nul, 3} encodes to
  // [1,null,3] but comes back as {1,3}.
  EXPECT_EQ(p.dumped("retourner json.decoder('[1, null, 3]')"), "{1,3}");
  EXPECT_EQ(p.dumped("retourner json.decoder('{\"a\": null}')"), "{}");
  EXPECT_EQ(p.dumped("retourner json.decoder(' {\"nom\": 1, \"b\": [2.5, \"x\"]} ')"), "{NOM=1,B={2.5f,'x'}}");
  EXPECT_EQ(p.dumped("retourner json.decoder('{\"nom\": 1, \"Nom\": 2}', vrai)"), "{nom=1,Nom=2}");
  // Without the second argument keys are folded to upper case: nom and Nom both become NOM and the
  // later value, 2, wins.
  EXPECT_EQ(p.dumped("retourner json.decoder('{\"nom\": 1, \"Nom\": 2}')"), "{NOM=2}");
  // An integer of 24 digits comes back as a string, which keeps every digit.
  EXPECT_EQ(p.dumped("retourner json.decoder('123456789012345678901234')"), "'123456789012345678901234'");
  std::string bad = p.raised("x = json.decoder('[1,')");
  EXPECT_EQ(bad.rfind("JSON invalide : input(1, ", 0), 0u) << bad;
  bad = p.raised("x = json.decoder('{\"a\": 1}\\n  x')");
  EXPECT_EQ(bad.rfind("JSON invalide : input(2, 2) Error: ", 0), 0u) << bad;
  // A document nested far deeper than any real one gives an error, not a
  // crash.
  p.global("PROFOND", strV(std::string(200000, '[')));
  EXPECT_EQ(p.raised("x = json.decoder(PROFOND)").rfind("JSON invalide : ", 0), 0u);
}

TEST(JsonPkg, FilesReadAndWritten) {
  DonneesProg p;
  p.run("json.ecrire(DIR .. '/a.json', {nom = 'Luc', notes = {12, 15.5}, vide = {}, ok = faux, rien = json.nul})");
  std::string text = p.content("a.json");
  EXPECT_EQ(text,
            "{\n  \"NOM\": \"Luc\",\n  \"NOTES\": [\n    12,\n    15.5\n  ],\n  \"VIDE\": {},\n  \"OK\": false,\n"
            "  \"RIEN\": null\n}");
  // check=True makes the script fail if json.tool rejects the file; the printed list also pins the
  // order of the keys.
  EXPECT_EQ(p.python("import json, subprocess\n"
                     "subprocess.run(['python3', '-m', 'json.tool', 'a.json'], check=True, capture_output=True)\n"
                     "print(list(json.load(open('a.json'))))\n"),
            "['NOM', 'NOTES', 'VIDE', 'OK', 'RIEN']\n");
  EXPECT_EQ(p.dumped("retourner json.lire(DIR .. '/a.json')"), "{NOM='Luc',NOTES={12,15.5f},VIDE={},OK=faux}");
  EXPECT_EQ(p.dumped("json.ecrire(DIR .. '/b.json', {1, 'é'}, faux)\nretourner json.lire(DIR .. '/b.json', vrai)"),
            "{1,'é'}");
  EXPECT_EQ(p.content("b.json"), "[1,\"é\"]");

  // Failures: nothing written when the value has no JSON form.
  EXPECT_EQ(p.raised("json.ecrire(DIR .. '/b.json', {es.sortie})"), "json : objet fichier non représentable");
  // The earlier content must survive the failed call, so encoding has to succeed before the file
  // is touched.
  EXPECT_EQ(p.content("b.json"), "[1,\"é\"]");
  EXPECT_EQ(p.raised("x = json.lire(DIR .. '/absent.json')"), p.path("absent.json") + " : lecture impossible");
  EXPECT_EQ(p.raised("json.ecrire(DIR .. '/absent/x.json', 1)"),
            p.path("absent/x.json") + " : écriture impossible (fichier ou dossier introuvable)");
  p.put("c.json", "[1,\n2,,]");
  std::string bad = p.raised("x = json.lire(DIR .. '/c.json')");
  EXPECT_EQ(bad.rfind("JSON invalide : " + p.path("c.json") + "(2, 2) Error: ", 0), 0u) << bad;
}

}  // namespace
}  // namespace varno
