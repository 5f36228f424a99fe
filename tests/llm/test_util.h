// What the engine's tests share: a scratch folder, whole-file reads and
// writes, and running the python3 and node checkers beside the tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varno::llm::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "llm_test_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(n));
}

inline void writeAll(const std::string& path, const std::string& s) { writeAll(path, s.data(), s.size()); }

// The message of what f throws, or "(aucune erreur)".
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(aucune erreur)";
}

// Runs tests/llm/<script> with the arguments; its exit status.
inline int runPython(const std::string& script, const std::string& args) {
  const std::string cmd = "python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/" + script + "' " + args;
  return std::system(cmd.c_str());
}

// The standard output of a shell command.
inline std::string commandOutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The standard output of tests/llm/<script> run by python3.
inline std::string pythonOutput(const std::string& script, const std::string& args) {
  return commandOutput("python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/" + script + "' " + args);
}

}  // namespace varno::llm::test
