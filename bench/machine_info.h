// The machine a benchmark ran on, for the programs that print their own
// figures (the scripts print it for the programs whose output they read):
// a ratio read on an AVX-512 host says little about an AVX2 one, and one
// read on a loaded host little about an idle one. The same line as
// bench/peer_info.sh's machine_line.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kbbench {

// The processor's name as /proc/cpuinfo gives it ("?" elsewhere).
inline std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
  }
  return "?";
}

// The instruction sets the benchmarks' kernels choose among, those the
// processor has (__builtin_cpu_supports takes only literal names).
inline std::string instructionSets() {
  __builtin_cpu_init();
  std::string sets;
  auto add = [&sets](bool has, const char* name) {
    if (!has) return;
    if (!sets.empty()) sets += ' ';
    sets += name;
  };
  add(__builtin_cpu_supports("sse4.2"), "sse4.2");
  add(__builtin_cpu_supports("avx"), "avx");
  add(__builtin_cpu_supports("avx2"), "avx2");
  add(__builtin_cpu_supports("fma"), "fma");
  add(__builtin_cpu_supports("f16c"), "f16c");
  add(__builtin_cpu_supports("bmi2"), "bmi2");
  add(__builtin_cpu_supports("avx512f"), "avx512f");
  add(__builtin_cpu_supports("avx512dq"), "avx512dq");
  add(__builtin_cpu_supports("avx512bw"), "avx512bw");
  add(__builtin_cpu_supports("avx512vl"), "avx512vl");
  add(__builtin_cpu_supports("avx512vnni"), "avx512vnni");
  add(__builtin_cpu_supports("avx512vbmi"), "avx512vbmi");
  add(__builtin_cpu_supports("avxvnni"), "avxvnni");
  if (!__builtin_cpu_supports("avx512f")) sets += " (sans AVX-512)";
  return sets;
}

// "MODEL ; N processeurs ; jeux d'instructions : ... ; charge L".
inline std::string machineDescription() {
  double load[3] = {0, 0, 0};
  std::string loads = "?";
  if (getloadavg(load, 3) == 3) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    loads = buf;
  }
  return cpuModel() + " ; " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
         " processeurs ; jeux d'instructions : " + instructionSets() + " ; charge " + loads;
}

inline std::string machineLine() { return "machine : " + machineDescription(); }

// The machine's line, then, when given, the kernels the program runs
// ("noyaux : ...", what the code in force reports).
inline void printMachine(std::FILE* out = stdout, const std::string& kernels = {}) {
  std::fprintf(out, "%s\n", machineLine().c_str());
  if (!kernels.empty()) std::fprintf(out, "noyaux : %s\n", kernels.c_str());
}

}  // namespace kbbench
