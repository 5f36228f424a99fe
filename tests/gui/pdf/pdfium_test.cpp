// The PDFium binding: where the library is looked for, what a reduced
// library reports, and the UTF-8 / UTF-16 conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#include "base/paths.h"
#include "gui/pdf/pdfium.h"
#include "tests/gui/pdf/pdf_fixture.h"

namespace kbgui::pdf {
namespace {

using ::testing::ElementsAreArray;

TEST(PdfiumUtf16, ToUtf16z) {
  struct Case {
    std::string in;
    std::vector<unsigned short> want;
  };
  const Case cases[] = {
      {"", {0}},
      {"A", {'A', 0}},
      {"\xC3\xA9", {0x00E9, 0}},                  // é
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}},  // U+1F600
      {"a\xC3", {'a', 0xFFFD, 0}},                // cut two-byte sequence
      {"\xE2\x82", {0xFFFD, 0x82, 0}},            // cut three-byte: lead, then stray byte
      {"\x80x", {0x80, 'x', 0}},                  // stray continuation byte
      {"\xFF", {0xFF, 0}},
      {"\xF8\x88\x80\x80\x80", {0xFFFD, 0}},      // five bytes, beyond U+10FFFF
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}},  // U+10FFFF, the last one
  };
  for (const Case& c : cases) {
    EXPECT_THAT(toUtf16z(c.in), ElementsAreArray(c.want)) << "input size " << c.in.size();
  }
}

TEST(PdfiumUtf16, FromUtf16) {
  struct Case {
    std::vector<unsigned short> in;
    std::size_t count;
    std::string want;
  };
  const Case cases[] = {
      {{'A', 0, 'B'}, 3, "A"},
      {{'A', 'B', 'C'}, 2, "AB"},
      {{0x00E9}, 1, "\xC3\xA9"},
      {{0xD83D, 0xDE00}, 2, "\xF0\x9F\x98\x80"},
      // A high surrogate pairs only with a low one: the "A" stays.
      {{0xD800, 0x0041},
       2,
       "\xED\xA0\x80"
       "A"},
      {{0xDBFF, 0xFFFF}, 2, "\xED\xAF\xBF\xEF\xBF\xBF"},
      // A high surrogate that is the last allowed unit stands alone.
      {{0xD83D, 0xDE00}, 1, "\xED\xA0\xBD"},
      {{0xDC00}, 1, "\xED\xB0\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromUtf16(c.in.data(), c.count), c.want);
  }
  EXPECT_EQ(fromUtf16(nullptr, 4), "");
}

TEST(PdfiumLocation, FolderFromEnvironmentElseBesideTheExecutable) {
  const std::string dir = testing::scratchDir();
  const std::string exeDir = varno::executableDir().value();
  struct Case {
    std::string env;
    std::string want;
  };
  testing::writeFile(dir + "/plain-file", "x");
  const Case cases[] = {
      {dir, dir + "/linOS/libpdfium.so"},
      {dir + "/plain-file", exeDir + "/linOS/libpdfium.so"},
      {dir + "/missing", exeDir + "/linOS/libpdfium.so"},
      {"", exeDir + "/linOS/libpdfium.so"},
  };
  const char* old = std::getenv("KBGUI_PATH");
  const std::string saved = old ? old : "";
  for (const Case& c : cases) {
    setenv("KBGUI_PATH", c.env.c_str(), 1);
    EXPECT_EQ(pdfiumLibraryPath(), c.want) << c.env;
  }
  if (old)
    setenv("KBGUI_PATH", saved.c_str(), 1);
  else
    unsetenv("KBGUI_PATH");
}

// The load happens once per process, so each outcome is tried in a child.
class PdfiumLoadDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Loads from a folder whose linOS/libpdfium.so is `library` (none when
// empty); prints the error on stderr twice (a second call must not try
// again) and exits 3 on failure, 0 on success.
[[noreturn]] void loadFrom(const std::string& folder, const std::string& library) {
  std::system(("mkdir -p '" + folder + "/linOS'").c_str());
  if (!library.empty()) std::system(("cp '" + library + "' '" + folder + "/linOS/libpdfium.so'").c_str());
  setenv("KBGUI_PATH", folder.c_str(), 1);
  std::lock_guard<std::mutex> hold(pdfLock);
  const bool first = loadPdfium();
  // A stand-in records whether it was initialised: a reduced library must not be.
  std::string initialised;
  if (void* h = dlopen((folder + "/linOS/libpdfium.so").c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    if (auto* flag = static_cast<int*>(dlsym(h, "stub_initialised"))) initialised = *flag ? "[init]" : "[no init]";
  }
  std::system(("rm -rf '" + folder + "/linOS'").c_str());
  const bool second = loadPdfium();
  std::fprintf(stderr, "[%s][%s]%s", pdfErrorLocked().c_str(), first == second ? "same" : "differs",
               initialised.c_str());
  std::exit(first ? 0 : 3);
}

TEST_F(PdfiumLoadDeathTest, MissingLibraryNamesThePathTried) {
  const std::string dir = testing::scratchDir();
  EXPECT_EXIT(loadFrom(dir, ""), ::testing::ExitedWithCode(3),
              "\\[PDFium library not found \\(see https://[^;]*; put the library in '/[^']*"
              "/kbpdf-[0-9]+-PdfiumLoadDeathTest-MissingLibraryNamesThePathTried/linOS/libpdfium.so' "
              "next to the program or set properly KBGUI_PATH.\\)\\]\\[same\\]");
}

TEST_F(PdfiumLoadDeathTest, ReducedLibraryNamesTheFirstMissingFunction) {
  const std::string dir = testing::scratchDir();
  EXPECT_EXIT(loadFrom(dir, KBVARNO_TEST_PDFIUM_STUB), ::testing::ExitedWithCode(3),
              "\\[PDFium: missing function FPDF_CreateNewDocument\\]\\[same\\]\\[no init\\]");
}

TEST_F(PdfiumLoadDeathTest, RealLibraryLoads) {
  std::string linos = KBVARNO_TEST_LINOS;
  const std::string dir = testing::scratchDir();
  EXPECT_EXIT(loadFrom(dir, linos + "/libpdfium.so"), ::testing::ExitedWithCode(0), "\\[\\]\\[same\\]");
}

}  // namespace
}  // namespace kbgui::pdf
