// csv.analyser on arbitrary text, under the options the first byte picks
// (separator, header line, number conversion).
#include "lang/api.h"
#include "packages/pkg_csv.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    registerPackage(csvPackage());
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  static const char* const kSeparators[] = {",", ";", "\t", "||"};
  uint8_t pick = data[0];
  fuzz::Session s;
  Value opts =
      record({{"sep", strV(kSeparators[pick & 3])}, {"entete", boolV(pick & 4)}, {"convertir", boolV(pick & 8)}});
  try {
    call(s.interp(), fuzz::packageFunction(s.interp(), "csv", "analyser"),
         {strV(fuzz::bytes(data + 1, size - 1)), opts});
  } catch (const VarnoError&) {
  }
  return 0;
}
