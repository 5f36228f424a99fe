#include "base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace varno {
namespace {

namespace fs = std::filesystem;

class ReadRegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "file_read_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(ReadRegularFile, ReadsUpToTheBoundAndNoFurther) {
  const std::string bytes("a\0b\r\n", 5);
  const std::string path = write("f", bytes);
  std::string out;
  EXPECT_TRUE(readRegularFile(path, 5, out));
  EXPECT_EQ(out, bytes);
  EXPECT_FALSE(readRegularFile(path, 4, out));
  EXPECT_TRUE(readRegularFile(write("vide", ""), 0, out));
  EXPECT_EQ(out, "");
}

// Only regular files: a folder, a missing path and a FIFO (whose read would
// wait for a writer for ever) are refused without being opened.
TEST_F(ReadRegularFile, RefusesWhatIsNoRegularFile) {
  std::string out;
  EXPECT_FALSE(readRegularFile(dir_, 1 << 20, out));
  EXPECT_FALSE(readRegularFile(dir_ + "/absent", 1 << 20, out));
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readRegularFile(fifo, 1 << 20, out));
}

}  // namespace
}  // namespace varno
