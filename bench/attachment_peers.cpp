// The attachments' two costly paths, for bench/attachments.sh (each run its
// own process, interleaved with its peer, medians):
//
//   attachment_peers makepdf FILE   writes a 300-page PDF by our writer
//   attachment_peers pdf FILE       prints pdfText of the file (its peer:
//                                    pdftotext FILE -, as a whole process)
//   attachment_peers png FILE       prints the megapixels per second of
//                                    attachData on the PNG (repeated until
//                                    1 s has passed; its peer: picture_peers
//                                    png peer FILE, libpng's decode)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "llm/attachments/attachments.h"
#include "llm/attachments/pdftext.h"
#include "reports/pdfserial.h"
#include "reports/pdfwriter.h"
#include "pictures/picturefile.h"

namespace {

void makePdf(const std::string& path) {
  auto doc = varno::pdf::newPdf("Banc d'essai");
  for (int page = 0; page < 300; ++page) {
    varno::pdf::addPage(*doc, 595, 842);
    for (int line = 0; line < 45; ++line) {
      const std::string text = "Page " + std::to_string(page + 1) + ", ligne " + std::to_string(line + 1) +
                               " : le café des élèves est prêt (chaud) à midi et quart.";
      varno::pdf::text(*doc, line % 12, 10, 50, 800 - line * 17, text, varno::pdf::PdfRgb{}, false);
    }
  }
  varno::pdf::save(*doc, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: attachment_peers makepdf|pdf|png FILE\n");
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  if (mode == "makepdf") {
    makePdf(path);
    return 0;
  }
  // The same file read as the peers read theirs: whole, from the disk.
  const std::string file = varno::picture::readPictureFile(path);
  if (mode == "pdf") {
    const std::string text = varno::llm::pdfText(file);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  // As picture_peers does: large blocks stay mapped once freed, so the
  // timed runs after the warm-up pay no page faults, as libpng's pre-made
  // output buffer does not.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  int64_t pixels = varno::llm::attachData("banc.png", file).width;
  int n = 0;
  double seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    const varno::llm::Attachment a = varno::llm::attachData("banc.png", file);
    if (!a.image) return 1;
    pixels = a.width * a.height;
    ++n;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 1.0);
  std::printf("mpix %.2f\n", double(pixels) * n / seconds / 1e6);
  return 0;
}
