// Shared helpers of the PDF layer's tests: the real PDFium from linOS/, the
// PDFs Debian installs, files written by the tests, and the outside tools
// (qpdf, pdftotext, pdfinfo) that check what the layer writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf::testing {

inline const std::string kTasn1 = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
inline const std::string kMimeSpec = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

// KBGUI_PATH names the build folder, which holds linOS/libpdfium.so.
inline void pointAtBuiltLibrary() {
  std::string linos = KBVARNO_TEST_LINOS;
  setenv("KBGUI_PATH", linos.substr(0, linos.rfind('/')).c_str(), 1);
}

// A fresh folder for this test's files.
inline std::string scratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir =
      ::testing::TempDir() + "kbpdf-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Standard output of a shell command, and its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// qpdf --check accepts the file.
inline ::testing::AssertionResult qpdfAccepts(const std::string& path) {
  int status = 0;
  const std::string out = run("qpdf --check '" + path + "' 2>&1", &status);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check " << path << ":\n" << out;
}

// A PDF from object bodies (object i + 1 is objects[i], object 1 the
// catalog), with a correct cross-reference table.
inline std::string makePdf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A viewer attached to a window, so that it has an id and emits events.
struct ViewerUnderTest {
  std::shared_ptr<Window> window;
  std::shared_ptr<PdfViewer> viewer;
  std::int64_t id = 0;
};

inline ViewerUnderTest attachedViewer() {
  ViewerUnderTest t;
  t.window = newWindow("PDF", 800, 600, nullptr, themeLinux(false), LayoutKind::LayoutDock);
  t.viewer = addChild(t.window, std::make_shared<PdfViewer>());
  t.id = t.viewer->id;
  return t;
}

// The texts of the Change events emitted since the last call.
inline std::vector<std::string> takeChanges() {
  std::vector<std::string> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) {
    if (ev.kind == EventKind::Change) out.push_back(ev.text);
  }
  return out;
}

}  // namespace kbgui::pdf::testing
