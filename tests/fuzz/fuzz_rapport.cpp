// Report texts from a design or a program: placeholders never fail on any
// bytes, and the running-sum line breaker gives the lines that measuring
// every candidate gives, for any font, size, width and bytes (malformed
// UTF-8 included). The first four bytes choose font, size, width and wrap.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reports/etats/line_breaking.h"
#include "reports/etats/placeholders.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const int font = data[0] % 12;
  const double fontSize = 3 + data[1] / 4.0;
  const double width = data[2] == 255 ? std::strtod("nan", nullptr) : 1 + data[2] * 1.5;
  const bool wrap = data[3] % 4 != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

  ReportVars vars;
  vars.set("x", "1234,5");
  vars.set(text.substr(0, 8), text.size() > 8 ? text.substr(8, 16) : std::string());
  const std::string shown = substitute(text, 3, 7, data[3] % 2 == 1, vars);
  (void)frenchNumber(data[1] % 40, static_cast<double>(size) * 1e10 / (1 + data[2]));

  for (const std::string* t : {&text, &shown}) {
    if (layoutLines(*t, font, wrap, fontSize, width) != layoutLinesByMeasure(*t, font, wrap, fontSize, width)) {
      std::fprintf(stderr, "lignes différentes pour %zu octets\n", t->size());
      std::abort();
    }
  }
  return 0;
}
