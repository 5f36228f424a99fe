// Google Benchmark's programs print the machine's line in their context
// (the header of the console output and the "context" of the JSON one),
// beside the library's own CPU lines, which name no instruction sets.
#include <benchmark/benchmark.h>

#include "bench/machine_info.h"

namespace {

// The context is a map made on first use, so adding to it before main is safe.
const bool kMachineAdded = [] {
  benchmark::AddCustomContext("machine", kbbench::machineDescription());
  return true;
}();

}  // namespace
