#include "reports/pdfserial.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/errors.h"
#include "pictures/zflate.h"
#include "tests/file_size_limit.h"
#include "tests/pattern.h"
#include "tests/pictures/pictures_fixture.h"
#include "tests/reports/pdf_colors.h"

namespace varno::pdf {
namespace {

using namespace varno::testing;

constexpr double kA4W = 595.2755905511812, kA4H = 841.8897637795276;
using testing::kBlack;

// The cross-reference table: each entry 20 bytes, each offset at the
// first digit of "n 0 obj\n"; returns the number of objects.
size_t checkXref(const std::string& pdf) {
  const size_t xref = pdf.rfind("\nxref\n") + 1;
  EXPECT_EQ(pdf.substr(pdf.rfind("startxref\n") + 10, std::to_string(xref).size()), std::to_string(xref));
  size_t at = pdf.find('\n', xref + 5) + 1;
  const size_t count = std::stoul(pdf.substr(xref + 7, at - xref - 8)) - 1;
  EXPECT_EQ(pdf.substr(at, 20), "0000000000 65535 f \n");
  for (size_t n = 1; n <= count; ++n) {
    const std::string entry = pdf.substr(at + 20 * n, 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n");
    const size_t off = std::stoul(entry.substr(0, 10));
    const std::string head = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(pdf.substr(off, head.size()), head) << n;
  }
  EXPECT_EQ(pdf.substr(at + 20 * (count + 1), 8), "trailer\n");
  return count;
}

std::string sample2Pages() {
  auto doc = newPdf("Prix € – œuvre été (essai)");
  addPage(*doc, kA4W, kA4H);
  text(*doc, 0, 16, 42.52, 790, "Rapport", kBlack, false);
  text(*doc, 5, 12, 42.52, 760, "été €’ Times gras", {0.2, 0.2, 0.6}, true);
  text(*doc, 10, 11, 42.52, 740, "Courier penché", kBlack, false);
  rect(*doc, 40, 600, 250, 100, PdfRgb{0.8, 0.1, 0.1}, PdfRgb{1, 0.9, 0.8}, 1.5, 12);
  line(*doc, 40, 580, 555, 580, 0.8, {0, 0, 0}, true);
  addPage(*doc, kA4W, kA4H);
  clip(*doc, 40, 700, 100, 20);
  text(*doc, 2, 14, 42.52, 705, "Texte coupé par le cadre de découpe, très long", kBlack, true);
  unclip(*doc);
  // Geometry gone wrong still makes a readable file.
  line(*doc, 1e300, -1e300, std::nan(""), 100, std::numeric_limits<double>::infinity(), kBlack, false);
  return toBytes(*doc);
}

TEST(PdfSerial, TwoA4PagesReadByQpdfAndPoppler) {
  TempDir dir;
  const std::string pdf = sample2Pages();
  const std::string path = dir.path("rapport.pdf");
  writeFile(path, pdf);
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(checkXref(pdf), 11u);  // 3, fonts 0, 2, 5 and 10, content and page of each page
  EXPECT_EQ(run("qpdf --check " + path + " >/dev/null 2>&1").status, 0);

  const auto info = run("pdfinfo " + path);
  EXPECT_TRUE(varno::testing::matchesPart(info.out, "\nPages: +2\n")) << info.out;
  EXPECT_NE(info.out.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.out;
  EXPECT_TRUE(varno::testing::matchesPart(info.out, "\nProducer: +kbvarno\\+\n")) << info.out;
  // The title is WinAnsi, which viewers read as PDFDocEncoding.
  EXPECT_TRUE(varno::testing::matchesPart(info.out, "Title: +Prix • Œ œuvre été \\(essai\\)\n")) << info.out;

  const auto fonts = run("pdffonts " + path);
  for (const char* name : {"Helvetica ", "Times-Bold ", "Courier-Oblique ", "Helvetica-Oblique "}) {
    const size_t at = fonts.out.find(name);
    ASSERT_NE(at, std::string::npos) << name << fonts.out;
    const std::string row = fonts.out.substr(at, fonts.out.find('\n', at) - at);
    EXPECT_TRUE(varno::testing::matchesPart(row, "Type 1 +WinAnsi +no +no +no")) << row;
  }

  const auto bbox = run("pdftotext -bbox -f 1 -l 1 " + path + " -");
  std::vector<std::string> m;
  ASSERT_TRUE(varno::testing::matchesPart(bbox.out,
                                          "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                          "yMax=\"([0-9.]+)\">Rapport<",
                                          &m));
  EXPECT_NEAR(std::stod(m[1]), 42.52, 1e-3);
  EXPECT_NEAR(std::stod(m[3]), 99.432, 1e-3);
  // 16 points of Helvetica: ascent 718 and descent 207 thousandths.
  EXPECT_NEAR(std::stod(m[4]) - std::stod(m[2]), 16 * 0.925, 1e-3);
  const auto text = run("pdftotext -enc UTF-8 " + path + " -");
  EXPECT_NE(text.out.find("été €’ Times gras"), std::string::npos) << text.out;

  // Pages rendered for a person to look at.
  const std::string shots = KBVARNO_TEST_SCREENSHOTS;
  std::filesystem::create_directories(shots);
  EXPECT_EQ(run("pdftoppm -r 72 -png " + path + " " + shots + "/rapport_a4").status, 0);
  EXPECT_TRUE(std::filesystem::exists(shots + "/rapport_a4-1.png"));
}

TEST(PdfSerial, SameCallsSameBytesButTheDate) {
  const std::string a = sample2Pages(), b = sample2Pages();
  ASSERT_EQ(a.size(), b.size());
  const size_t date = a.find("/CreationDate (D:") + 17;
  EXPECT_TRUE(varno::testing::matchesWhole(a.substr(date, 16), "[0-9]{14}\\) "));
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      EXPECT_TRUE(i >= date && i < date + 14) << i;
    }
}

TEST(PdfSerial, DocumentWithoutPages) {
  TempDir dir;
  const std::string pdf = toBytes(*newPdf(""));
  EXPECT_EQ(checkXref(pdf), 3u);
  EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("3 0 obj\n<< /Producer (kbvarno+) /Creator (kbvarno+ - rapports) /CreationDate (D:"),
            std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n"), std::string::npos);
  writeFile(dir.path("vide.pdf"), pdf);
  EXPECT_EQ(run("qpdf --check " + dir.path("vide.pdf") + " >/dev/null 2>&1").status, 0);
}

TEST(PdfSerial, ObjectsFontsAndImages) {
  auto doc = newPdf("a(b)\\");
  // An image with transparency, and one that no page draws.
  PdfImage im;
  im.width = 2;
  im.height = 1;
  im.filter = "/FlateDecode";
  im.colorSpace = "/DeviceRGB";
  im.data = zflate::zlibCompress(std::string("\xff\x00\x00\x00\x00\xff", 6));
  im.smask = zflate::zlibCompress(std::string("\xff\x00", 2));
  doc->images.push_back(im);
  PdfImage cmyk = im;
  cmyk.smask.clear();
  cmyk.filter = "/FlateDecode";
  cmyk.colorSpace = "/DeviceCMYK";
  cmyk.decode = "/Decode [1 0 1 0 1 0 1 0]";
  cmyk.data = zflate::zlibCompress(std::string(8, '\x40'));
  doc->images.push_back(cmyk);
  addPage(*doc, 200, 100);
  text(*doc, 1, 10, 10, 10, "B", kBlack, false);
  text(*doc, 0, 10, 10, 30, "A", kBlack, false);
  doc->pages[0].images.push_back(0);
  doc->pages[0].content += "q\n20 0 0 10 50 50 cm\n/Im1 Do\nQ\n";
  addPage(*doc, 200, 100);  // empty: no font, no image, still a content stream
  addPage(*doc, 200, 100);
  text(*doc, 11, 10, 10, 10, "C", kBlack, false);
  const std::string pdf = toBytes(*doc);
  EXPECT_EQ(checkXref(pdf), 15u);
  // 1 catalog, 2 tree, 3 info, 4-6 fonts 0, 1, 11, 7 mask, 8 image,
  // 9 image without mask, then content and page for each page.
  for (const char* want :
       {"4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier-BoldOblique /Encoding /WinAnsiEncoding >>",
        "7 0 obj\n<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode /Length ",
        "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /SMask 7 0 R /Length ",
        "9 0 obj\n<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
        "/BitsPerComponent 8 /Filter /FlateDecode /Decode [1 0 1 0 1 0 1 0] /Length ",
        "11 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ProcSet [/PDF /Text "
        "/ImageB /ImageC] /Font << /F1 4 0 R /F2 5 0 R >> /XObject << /Im1 8 0 R >> >> /Contents 10 0 R >>",
        "13 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ProcSet [/PDF /Text "
        "/ImageB /ImageC] >> /Contents 12 0 R >>",
        "2 0 obj\n<< /Type /Pages /Kids [11 0 R 13 0 R 15 0 R] /Count 3 >>", "/Title (a\\(b\\)\\\\) /CreationDate"}) {
    EXPECT_NE(pdf.find(want), std::string::npos) << want;
  }
  // Each stream's /Length is its bytes, without the line feed before endstream.
  const std::string streams = "/Length ([0-9]+)[^>]*>>\nstream\n";
  size_t count = 0;
  for (const varno::testing::PatternMatch& m : varno::testing::allMatches(pdf, streams)) {
    const size_t start = m.position + m.length;
    EXPECT_EQ(pdf.substr(start + std::stoul(m[1]), 10), "\nendstream");
    ++count;
  }
  EXPECT_EQ(count, 6u);
  TempDir dir;
  writeFile(dir.path("images.pdf"), pdf);
  EXPECT_EQ(run("qpdf --check " + dir.path("images.pdf") + " >/dev/null 2>&1").status, 0);
}

// Every WinAnsi code of the twelve fonts, measured by poppler: "I", the
// code, "I" as one word, whose width must be ours.
TEST(PdfSerial, PopplerMeasuresOurWidths) {
  TempDir dir;
  auto doc = newPdf("");
  struct Probe {
    int font, code;
  };
  std::vector<Probe> probes;
  for (int font = 0; font < kFontCount; ++font) {
    for (int code = 33; code < 256; ++code) {
      if (code == 160) continue;  // a space: it would split the word
      if (probes.size() % 150 == 0) addPage(*doc, kA4W, kA4H);
      const size_t k = probes.size() % 150;
      const std::string word = std::string("I") + static_cast<char>(code) + "I";
      // Written as WinAnsi bytes already: draw the bytes through their
      // own code points so winAnsi gives them back.
      std::string utf8;
      for (unsigned char c : word) {
        if (c < 0x80)
          utf8 += static_cast<char>(c);
        else
          utf8 += std::string{static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
      }
      doc->pages.back().content +=
          "BT\n/F" + std::to_string(font + 1) + " 10 Tf\n" + num(40 + 180 * static_cast<double>(k / 50)) + " " +
          num(800 - 15 * static_cast<double>(k % 50)) + " Td\n" + pdfString(word) + " Tj\nET\n";
      doc->pages.back().fonts |= static_cast<uint16_t>(1u << font);
      probes.push_back({font, code});
    }
  }
  writeFile(dir.path("largeurs.pdf"), toBytes(*doc));
  const auto out = run("pdftotext -bbox " + dir.path("largeurs.pdf") + " -");
  const std::string word = "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\"";
  std::vector<double> widths;
  for (const varno::testing::PatternMatch& m : varno::testing::allMatches(out.out, word))
    widths.push_back(std::stod(m[3]) - std::stod(m[1]));
  ASSERT_EQ(widths.size(), probes.size());
  const std::set<int> exceptions = {127, 129, 141, 143, 144, 157, 178, 179, 185};
  for (int c : exceptions) EXPECT_DOUBLE_EQ(ansiWidth(4, std::string(1, static_cast<char>(c)), 1000), 250);
  int differ = 0;
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    double ours = ansiWidth(p.font, std::string{'I', static_cast<char>(p.code), 'I'}, 10);
    // Our table gives the unassigned codes and the superscript digits the
    // width of a space on purpose; poppler measures its own glyphs there.
    if (exceptions.count(p.code)) ours = widths[i];
    // Poppler rounds an advance now and then (Courier's plus-minus sign
    // measures 18.03 for 18): a wrong table entry is off by far more.
    if (std::fabs(widths[i] - ours) > 0.035) {
      ++differ;
      ADD_FAILURE() << "font " << p.font << " code " << p.code << ": poppler " << widths[i] << ", ours " << ours;
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(PdfSerial, SaveCreatesFoldersAndReplacesAtomically) {
  TempDir dir;
  auto doc = newPdf("t");
  addPage(*doc, 100, 100);
  const std::string path = dir.path("a/b/c/etat.pdf");
  save(*doc, path);
  EXPECT_EQ(readFile(path).substr(0, 8), "%PDF-1.4");
  ::chmod(path.c_str(), 0640);
  text(*doc, 0, 10, 10, 10, "deuxième", kBlack, false);
  save(*doc, path);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(readFile(path).find("/F1 4 0 R"), std::string::npos);
  // A symbolic link is followed: the link stays, its target changes.
  const std::string link = dir.path("lien.pdf");
  std::filesystem::create_symlink(path, link);
  save(*newPdf("lien"), link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(readFile(path).find("/Title (lien)"), std::string::npos);
  // A folder in the way: the open fails, nothing else changes.
  std::filesystem::create_directories(dir.path("dossier.pdf"));
  try {
    save(*doc, dir.path("dossier.pdf"));
    ADD_FAILURE() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open: " + dir.path("dossier.pdf"));
  }
  writeFile(dir.path("fichier"), "x");
  try {
    save(*doc, dir.path("fichier/sous/etat.pdf"));
    ADD_FAILURE() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), "création du dossier impossible : " + dir.path("fichier/sous") +
                                         " (un élément du chemin n'est pas un dossier)");
  }
  EXPECT_EQ(readFile(dir.path("fichier")), "x");
}

// A save that cannot write all its bytes (a file-size limit stands for a
// full disk) says so in the file system's own words, with no cause after
// them, and the old file stays.
TEST(PdfSerial, SaveThatCannotWriteEverythingKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.path("etat.pdf");
  writeFile(path, "ancien");
  auto doc = newPdf("t");
  addPage(*doc, 100, 100);
  for (int i = 0; i < 400; ++i) text(*doc, 0, 10, 10 + i, 10, "ligne " + std::to_string(i * 7919), kBlack, false);
  ASSERT_GT(toBytes(*doc).size(), 2048u);
  std::string message = "(aucune erreur)";
  {
    ScopedFileSizeLimit small(2048);
    ASSERT_TRUE(small.active());
    try {
      save(*doc, path);
    } catch (const IOError& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message, "cannot write string to file");
  EXPECT_EQ(readFile(path), "ancien");
}

}  // namespace
}  // namespace varno::pdf
