// Runs python3 on a script with arguments and gives what it prints: the
// independent reader and writer of the CSV and JSON round trips.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kbgui::testgrid {

inline std::string runPython(const std::string& script, const std::string& args = "") {
  const std::string path = std::filesystem::temp_directory_path() / ("kbgrid_" + std::to_string(::getpid()) + ".py");
  std::ofstream(path) << script;
  std::string out;
  if (FILE* p = ::popen(("python3 " + path + " " + args).c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << out;
  }
  std::filesystem::remove(path);
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder under /tmp, removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/kbgridXXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace kbgui::testgrid
