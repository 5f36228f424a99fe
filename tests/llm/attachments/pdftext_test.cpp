// PDF text: the literal strings and line operators of content streams, the
// stream scan over files written by hand (python3 zlib) and by our PDF
// writer (its words checked against pdftotext), and the one inflate budget
// of a file.
#include "llm/attachments/pdftext.h"

#include <gtest/gtest.h>

#include <sstream>

#include "llm/attachments/attachments.h"
#include "reports/pdfserial.h"
#include "reports/pdfwriter.h"
#include "tests/llm/test_util.h"

namespace varno::llm {
namespace {

using test::TempDir;

std::vector<std::string> pdfWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(PdfText, Unescape) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"caf\\351", "café"},
      {"\\(x\\) \\\\", "(x) \\"},
      {"a\\rb\\bc\\fd\\\ne", "abcde"},  // dropped with their backslash
      {"\\n\\t", "\n\t"},
      {"\\101\\1011", "AA1"},  // at most three digits
      {"\\7x\\07y", "\x07x\x07y"},
      {"\\777", "\xC7\xBF"},  // 511 is U+01FF
      {std::string("\\0", 2), std::string("\0", 1)},
      {"fin\\", "fin\\"},    // a final backslash stays
      {"\xE9t\xE9", "été"},  // Latin-1
      {"\\9", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfUnescape(c.in), c.out) << c.in;
}

TEST(PdfText, ContentStreams) {
  struct Case {
    const char* content;
    const char* text;
  } cases[] = {
      {"BT (Bonjour) Tj 0 -14 Td (le monde) Tj ET", "Bonjour le monde\n"},
      {"BT [(Bon) -250 (jour)] TJ ET", "Bon jour\n"},
      {"BT [(Bon) -150 (jour)] TJ ET", "Bonjour\n"},
      {"BT [(Bon) -200 (jour) 300 (s)] TJ ET", "Bon jours\n"},  // only negative shifts part words
      {"BT [-500 (x)] TJ ET", "x\n"},                           // nothing to part yet
      {"BT (un) Tj T* (deux) Tj 0 -12 TD (trois) Tj ET", "un\ndeux\ntrois\n"},
      {"BT (a) Tj ET BT ET", "a\n\n"},  // an empty line gives its line feed
      {"BT (  blancs  ) Tj ET", "blancs\n"},
      {"BT (a (b) c) Tj (d\\) e) Tj ET", "a (b) cd) e\n"},
      {"BT <48656C6C6F> Tj (ok) Tj ET", "ok\n"},  // hexadecimal strings are not read
      {"BT (sans fin", "sans fin\n"},
      {"BT (ouvert) Tj", "ouvert\n"},
      {"BT (x) ' (y) \" ET", "xy\n"},  // these show operators break no line
      {"BT -99999999999999999999999999 (z) Tj ET", "z\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractPdfStrings(c.content), c.text) << c.content;
}

TEST(PdfText, HandWrittenFile) {
  TempDir dir;
  const std::string path = dir.file("main.pdf");
  ASSERT_EQ(test::runPython("attachments/make_pdfs.py", "hand '" + path + "'"), 0);
  const std::string data = test::readAll(path);
  EXPECT_EQ(pdfText(data),
            "Bonjour le monde\n"
            "Bon jour\n"
            "collé\n"
            "café (chaud)\n"
            "a (bc) d\n"
            "brutligne (imbriquée) fin\n"
            "loin\n");
  const Attachment a = attachData("main.pdf", data);
  EXPECT_EQ(a.kind, akPdf);
  EXPECT_EQ(a.text, pdfText(data));
}

TEST(PdfText, WriterFileHasPdftotextWords) {
  auto doc = pdf::newPdf("Essai");
  const char* lines[] = {"Le café est prêt", "Deuxième ligne : élève (sage)", "Trois \\ barres", "Fin."};
  for (int page = 0; page < 2; ++page) {
    pdf::addPage(*doc, 595, 842);
    double y = 800;
    for (const char* l : lines) {
      pdf::text(*doc, 0, 12, 72, y, l, pdf::PdfRgb{}, false);
      y -= 20;
    }
  }
  TempDir dir;
  const std::string path = dir.file("ecrit.pdf");
  pdf::save(*doc, path);
  const std::string ours = pdfText(test::readAll(path));
  std::string want;
  for (int page = 0; page < 2; ++page)
    for (const char* l : lines) want += std::string(l) + "\n";
  EXPECT_EQ(ours, want);
  const std::string peer = test::commandOutput("pdftotext -enc UTF-8 '" + path + "' -");
  ASSERT_FALSE(peer.empty()) << "pdftotext";
  EXPECT_EQ(pdfWords(ours), pdfWords(peer));
}

// Twelve streams of 256 MiB each once inflated: two fit the file's one
// budget of 2^29 bytes, the third passes it, and the rest are not inflated.
TEST(PdfText, OneBudgetForTheWholeFile) {
  TempDir dir;
  const std::string path = dir.file("bombe.pdf");
  ASSERT_EQ(test::runPython("attachments/make_pdfs.py", "bomb '" + path + "' 12"), 0);
  const std::string text = pdfText(test::readAll(path));
  EXPECT_EQ(text, "s1\ns2\n");

  // A stream that fails is charged with the most it could have given: a
  // budget of 1000 bytes does not reach past a broken stream of 10 bytes.
  using namespace std::string_literals;
  const std::string broken =
      "<< /Filter /FlateDecode >>\nstream\n\x78\x9c\xff\xff corrompu\nendstream\n"
      "<< >>\nstream\nBT (lu) Tj ET\nendstream\n"
      "<< /Filter /FlateDecode >>\nstream\n\x78\x01\x01\x0d\x00\xf2\xff"
      "BT (ok) Tj ET\nendstream\n"s;
  EXPECT_EQ(pdfText(broken, 1000), "lu\n");
  EXPECT_EQ(pdfText(broken, 1 << 20), "lu\nok\n");
  EXPECT_EQ(pdfText(broken, 0), "lu\n");
}

}  // namespace
}  // namespace varno::llm
