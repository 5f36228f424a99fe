// Package csv in a real interpreter: the reader's rules (quoting, line ends,
// separators, headers, conversions, faults), the writer's quoting and
// headers, and files exchanged with python3's csv module both ways.
#include <gtest/gtest.h>

#include <string>

#include "donnees_prog.h"

namespace varno {
namespace {

struct Case {
  std::string text;
  const char* options;
  const char* want;
};

TEST(Csv, ReadsRecordsAndFields) {
  DonneesProg p;
  const Case cases[] = {
      {"a,b\r\n1,2\n\n3,x", "{}", "{{'a','b'},{1,2},{3,'x'}}"},
      {"a,b\r\n1,2\n\n3,x", "{convertir = faux}", "{{'a','b'},{'1','2'},{'3','x'}}"},
      {"1,5;;x", "{sep = ';'}", "{{1.5f,'','x'}}"},
      {"\r\n\n\ra\r\rb\n", "nul", "{{'a'},{'b'}}"},
      {"a,\nb,", "nul", "{{'a',''},{'b'}}"},
      {",", "nul", "{{''}}"},
      {"a b , \"c\"d\" ,e", "nul", "{{'a b ',' \"c\"d\" ','e'}}"},
      {"\"x;\"\"y\r\nz\";2", "{sep = ';'}", "{{'x;\"y\nz',2}}"},
      {"\"\",\"1\"", "nul", "{{'',1}}"},
      {"a;b,c", "{sep = '; '}", "{{'a','b,c'}}"},
      {"a\xC2\xA7"
       "b",
       "{sep = '\xC2\xA7'}", "{{'a','b'}}"},
      {std::string("a,b\0c,d", 7), "nul", "{{'a','b'}}"},
      {"", "nul", "{}"},
      {" 42 , 4a", "nul", "{{42,' 4a'}}"},
      // Quoted fields without a doubled mark or a line end are taken as
      // they stand; the others are decoded.
      {"\"a,b\"", "nul", "{{'a,b'}}"},
      {"\"a\"\r\n\"b\"\"c\",\"12\"\n\"x\ny\",\"\"", "nul", "{{'a'},{'b\"c',12},{'x\ny',''}}"},
      {"\"\"\"\",\"q\"", "nul", "{{'\"','q'}}"},
  };
  for (const Case& c : cases) {
    p.global("TEXTE", strV(c.text));
    EXPECT_EQ(p.dumped(std::string("retourner csv.analyser(TEXTE, ") + c.options + ")"), c.want) << c.text;
  }
}

TEST(Csv, HeaderNamesTheFields) {
  DonneesProg p;
  p.global("TEXTE", strV("nom;\xC3\xA2ge;nom\nLuc;30;Marc;x\n"));
  EXPECT_EQ(p.dumped("t = csv.analyser(TEXTE, {sep = ';', entete = vrai})\nretourner {#t, t.entete, t[1]}"),
            "{1,{'nom','\xC3\xA2ge','nom'},{NOM='Marc',\xC3\x82GE=30,4='x'}}");
  EXPECT_EQ(p.dumped("t = csv.analyser('', {entete = vrai})\nretourner {#t, t.entete}"), "{0,{}}");
  // Without entete, the result answers no entete field.
  EXPECT_EQ(p.dumped("t = csv.analyser('a')\nretourner t.entete"), "nul");
}

TEST(Csv, ReportsMalformedQuotedFields) {
  DonneesProg p;
  const Case cases[] = {
      {"a,b\nc,\"de", "nul", "CSV invalide : ligne 2, colonne 3 : guillemet ouvert jamais fermé"},
      // The line and column of the quotation mark left open, not those of
      // the end of the text; columns count characters.
      {"ref,q\n\xC3\xA9,\"abc,1\nx,2\ny,3\n", "nul",
       "CSV invalide : ligne 2, colonne 3 : guillemet ouvert jamais fermé"},
      {"\"ab\"\"", "nul", "CSV invalide : ligne 1, colonne 1 : guillemet ouvert jamais fermé"},
      {"\"ab\"x,c", "nul",
       "CSV invalide : ligne 1, colonne 5 : « , » ou fin de ligne attendu après le guillemet fermant"},
      {"x\n\"a\nb\"c", "{sep = ';'}",
       "CSV invalide : ligne 3, colonne 3 : « ; » ou fin de ligne attendu après le guillemet fermant"},
      {"\"ab\" ,c", "nul",
       "CSV invalide : ligne 1, colonne 5 : « , » ou fin de ligne attendu après le guillemet fermant"},
  };
  for (const Case& c : cases) {
    p.global("TEXTE", strV(c.text));
    EXPECT_EQ(p.raised(std::string("t = csv.analyser(TEXTE, ") + c.options + ")"), c.want) << c.text;
  }
}

TEST(Csv, EncodesRows) {
  DonneesProg p;
  const Case cases[] = {
      {"", "{{1, 'a,b'}, {2, 'x'}}", "1,\"a,b\"\r\n2,x\r\n"},
      {"", "{{'q\"r', 'l\\nm', 'c\\rd', vrai}}", "\"q\"\"r\",\"l\nm\",\"c\rd\",vrai\r\n"},
      {"{entete = {'nom', 'age'}}", "{{nom = 'Luc', age = 30}, {age = 2}}", "nom,age\r\nLuc,30\r\n,2\r\n"},
      {"{entete = vrai}", "{{nom = 'Luc', age = 30}}", "NOM,AGE\r\nLuc,30\r\n"},
      {"{entete = vrai}", "{}", "\r\n"},
      {"", "{{nom = 'Luc'}, {age = 1}}", "\r\n\r\n"},
      {"", "{}", "\r\n"},
      {"{sep = '; '}", "{{1, 'a;b', 'c; d'}}", "1; a;b; \"c; d\"\r\n"},
      {"{sep = ''}", "{{1, 2}}", "1,2\r\n"},
      {"{entete = {'a', 'a b'}}", "{{a = 1}}", "a,a b\r\n1,\r\n"},
      {"{entete = {'x'}, sep = 'x'}", "{{x = 'axb'}}", "\"x\"\r\n\"axb\"\r\n"},
      // Rows given as lists: in order under the names, the items past the
      // last name after them, a name found in the row before its position.
      {"{entete = {'ref', 'q'}}", "{{'A1', 4}, {'B2', 5, 'x'}, {'C3'}, {q = 7, 'D4'}}",
       "ref,q\r\nA1,4\r\nB2,5,x\r\nC3,\r\nD4,7\r\n"},
  };
  // Here `text` holds the options and `options` the rows.
  for (const Case& c : cases) {
    std::string opts = c.text.empty() ? "" : ", " + c.text;
    EXPECT_EQ(p.dumped(std::string("retourner csv.encoder(") + c.options + opts + ")"), "'" + std::string(c.want) + "'")
        << c.options;
  }
  EXPECT_EQ(p.raised("x = csv.encoder({'a'})"), "ligne 1 : table attendue");
  EXPECT_EQ(p.raised("x = csv.encoder({{1}, 2})"), "ligne 2 : table attendue");
}

TEST(Csv, FilesAgreeWithPythonCsv) {
  DonneesProg p;
  // Written here, read by python3.
  p.run("csv.ecrire(DIR .. '/a.csv', {{1, 'a,b', 'q\"r'}, {'l\\nm', '', ' s '}, {2.5, 'c\\rd'}})");
  EXPECT_EQ(p.python("import csv\n"
                     "with open('a.csv', newline='') as f:\n"
                     "    print(repr(list(csv.reader(f))))\n"),
            "[['1', 'a,b', 'q\"r'], ['l\\nm', '', ' s '], ['2.5', 'c\\rd']]\n");
  p.run("csv.ecrire(DIR .. '/b.csv', {{nom = 'Luc', age = 30}}, {entete = vrai, sep = ';'})");
  EXPECT_EQ(p.python("import csv\n"
                     "with open('b.csv', newline='') as f:\n"
                     "    print(repr(list(csv.DictReader(f, delimiter=';'))))\n"),
            "[{'NOM': 'Luc', 'AGE': '30'}]\n");
  // Written by python3, read here.
  ASSERT_EQ(p.python("import csv\n"
                     "with open('c.csv', 'w', newline='') as f:\n"
                     "    w = csv.writer(f)\n"
                     "    w.writerow(['nom', 'note'])\n"
                     "    w.writerow(['a \"b\", c', '1,5'])\n"
                     "    w.writerow(['x\\ny', '-3'])\n"),
            "");
  EXPECT_EQ(p.dumped("retourner csv.lire(DIR .. '/c.csv', {entete = vrai})"),
            "{{NOM='a \"b\", c',NOTE=1.5f},{NOM='x\ny',NOTE=-3}}");
  EXPECT_EQ(p.raised("x = csv.lire(DIR .. '/absent.csv')"), p.path("absent.csv") + " : lecture impossible");
  EXPECT_EQ(p.raised("csv.ecrire(DIR .. '/absent/x.csv', {})"),
            p.path("absent/x.csv") + " : écriture impossible (fichier ou dossier introuvable)");
  // A bad row is found before the file is touched.
  EXPECT_EQ(p.raised("csv.ecrire(DIR .. '/a.csv', {{1}, 'x'})"), "ligne 2 : table attendue");
  EXPECT_NE(p.content("a.csv").find("a,b"), std::string::npos);
}

}  // namespace
}  // namespace varno
