// Path helpers: normalisation as every caller relies on it, and the two
// questions put to the system (the executable's folder, the current one).
#include "base/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varno;

namespace {

TEST(Paths, Normalise) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"/../..", "/"},
      {"/a/./b//c/", "/a/b/c"},
      {"/a/b/../../..", "/"},
      {"a/../..", ".."},
      {"../a/./b", "../a/b"},
      {"a/b/..", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizePath(c.in), c.want) << c.in;
  EXPECT_EQ(joinPaths("/a/b", "../c/"), "/a/c/");
  EXPECT_EQ(joinPaths("a", "/b"), "a/b");
}

TEST(Paths, ExecutableAndCurrentFolders) {
  namespace fs = std::filesystem;
  auto exe = executableDir();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(*exe, fs::read_symlink("/proc/self/exe").parent_path().string());
  auto cwd = currentDir();
  ASSERT_TRUE(cwd.has_value());
  EXPECT_EQ(*cwd, fs::current_path().string());
}

}  // namespace
