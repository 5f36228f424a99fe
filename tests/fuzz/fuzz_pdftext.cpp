// The text an attachment's PDF gives a model, on hostile bytes: pdfText
// never fails, inflates at most its budget over all streams together, and
// gives well-formed UTF-8 built only from what the streams hold.
//
// The first byte chooses the budget (none, 256 bytes, 4 KiB, 64 KiB), the
// rest is the file (the seeds in tests/fuzz/seeds/pdftext are small PDFs:
// plain and Flate content streams, pictures, other filters, escapes, a
// bomb, prefixed). Each byte of content gives at most two bytes of text (a
// Latin-1 byte, or a line operator's space and line feed), so the text of
// a file that kept to its budget is at most twice the file and the budget.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "llm/attachments/pdftext.h"

using namespace varno;

namespace {

bool wellFormed(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    if (!utf8Decode(text, pos, cp)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t budgets[] = {0, 256, 4096, 65536};
  const int64_t budget = budgets[data[0] & 3];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text;
  try {
    text = llm::pdfText(file, budget);
  } catch (...) {
    std::abort();  // no file makes the text fail
  }
  if (int64_t(text.size()) > 2 * (int64_t(file.size()) + budget) + 1) std::abort();
  if (!wellFormed(text)) std::abort();
  if (!wellFormed(llm::extractPdfStrings(file))) std::abort();
  return 0;
}
