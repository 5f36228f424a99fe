// The carrier of the benchmark programs' precompiled standard headers
// (bench/CMakeLists.txt): an executable, so that the header is made with
// the programs' own flags; it is never run.
#include <string>

int main() { return 0; }
