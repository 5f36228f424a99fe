// Writes the llm package's test model for the script tests and the peer
// fixture script, from the same seeds as the C++ tests.
//
//   llm_fixture_models FILE.gguf
#include <cstdio>
#include <exception>

#include "tests/llm/pkg/pkg_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : llm_fixture_models FICHIER.gguf\n");
    return 2;
  }
  try {
    varno::test::writeChatmlModel(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llm_fixture_models : %s\n", e.what());
    return 1;
  }
  return 0;
}
