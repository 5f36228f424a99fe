// The JSON reader on arbitrary text; what it accepts must be written and
// read back to the very same document, compact and indented.
#include <cstdlib>

#include "lang/json.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonNode doc;
  try {
    doc = parseJson(fuzz::bytes(data, size));
  } catch (const JsonError&) {
    return 0;
  }
  std::string compact = writeJson(doc);
  // A written document that does not read back is a finding: no catch.
  std::string again = writeJson(parseJson(compact));
  std::string indented = writeJson(parseJson(writeJson(doc, 2)));
  if (again != compact || indented != compact) std::abort();
  return 0;
}
