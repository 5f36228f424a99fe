// Script classes under ThreadSanitizer: eight `fil` threads, each its own
// interpreter, wrap tokenizers and images at once (one tokenizer shared by
// all), call their methods and let the objects go, while each thread
// builds and then frees its own classes. The class framework and the
// classes are compiled instrumented in front of the plain libraries; any
// race report stops the program (halt_on_error).
#include <gtest/gtest.h>

#include "packages/taches/pkg_fil.h"
#include "tests/llm/script_fixture.h"

namespace varno::test {
namespace {

TEST(ClassesThreads, EightFilThreadsWrapObjectsAtOnce) {
  static const bool registered = [] {
    registerEssaiLlm();
    registerPackage(filPackage());
    return true;
  }();
  (void)registered;
  setCtx(std::make_shared<ExecCtx>());
  ScriptRunner sr;
  const std::string out = sr.run(
      "code = 's = 0\\npour k = 1 a 200\\n t = essai_llm.tok()\\n s = s + t.taille + #t:encoder(\"hello\")\\n"
      " i = essai_llm.image(2, 2)\\n i:fixerpixel(0, 0, \"red\")\\n s = s + i:pixel(0, 0).r\\nfinpour\\n"
      "fil.envoyer(s)'\n"
      "fs = {}\npour n = 1 a 8\n fs[n] = fil.demarrer(code)\nfinpour\n"
      "pour n = 1 a 8\n ? fs[n]:recevoir(120)\n fs[n]:joindre()\nfinpour\n");
  std::string want;
  for (int n = 0; n < 8; ++n) want += std::to_string(200 * (261 + 1 + 255)) + "\n";
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace varno::test
