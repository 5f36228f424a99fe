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

// The reader that tells why: each kind of path gives its fault, and a FIFO
// without a writer answers at once instead of waiting.
TEST_F(ReadRegularFile, ReadFileWithinTellsWhyItGaveNothing) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string five = write("f", std::string("a\0b\r\n", 5));
  struct Case {
    std::string path;
    int64_t bound;
    FileReadFault fault;
    std::string bytes;
  };
  const Case cases[] = {
      {five, 5, FileReadFault::frNone, std::string("a\0b\r\n", 5)},
      {write("vide", ""), 0, FileReadFault::frNone, ""},
      {five, 4, FileReadFault::frTooLarge, ""},
      {dir_, 1 << 20, FileReadFault::frNotRegular, ""},
      {fifo, 1 << 20, FileReadFault::frNotRegular, ""},
      {dir_ + "/absent", 1 << 20, FileReadFault::frMissing, ""},
      {five + "/sous", 1 << 20, FileReadFault::frMissing, ""},
      {"", 1 << 20, FileReadFault::frMissing, ""},
      {five + std::string("\0x", 2), 1 << 20, FileReadFault::frMissing, ""},
  };
  for (const Case& c : cases) {
    const FileRead r = readFileWithin(c.path, c.bound);
    EXPECT_EQ(int(r.fault), int(c.fault)) << c.path;
    EXPECT_EQ(r.bytes, c.bytes) << c.path;
  }
}

}  // namespace
}  // namespace varno
