#include "base/process_changes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/environment_lock.h"
#include "base/paths.h"

namespace fs = std::filesystem;
using namespace varno;

namespace {

// What the natives do: note, then change, under the environment lock.
void programSets(ProcessChanges& pc, const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> env(environmentMutex());
  pc.noteVariable(name, value);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void programGoesTo(ProcessChanges& pc, const std::string& folder) {
  std::lock_guard<std::mutex> env(environmentMutex());
  pc.noteFolder();
  if (::chdir(folder.c_str()) == 0) pc.folderChanged();
}

std::string env(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "<absente>";
}

}  // namespace

// Only what still holds the program's value goes back: the rest of the
// process may have changed the same folder or variable since, and keeps
// its change.
TEST(ProcessChanges, RestoresOnlyWhatStillHoldsTheProgramsValue) {
  fs::path start = fs::current_path();
  fs::path base = fs::temp_directory_path() / ("kbvarno-pc-" + std::to_string(getpid()));
  fs::create_directories(base / "a");
  fs::create_directories(base / "b");
  fs::current_path(base);
  ::setenv("VARNO_PC_GARDEE", "avant", 1);
  ::setenv("VARNO_PC_REPRISE", "avant", 1);
  ::unsetenv("VARNO_PC_NOUVELLE");
  ::unsetenv("VARNO_PC_NOUVELLE_REPRISE");

  ProcessChanges pc;
  programGoesTo(pc, (base / "a").string());
  programSets(pc, "VARNO_PC_GARDEE", "programme");
  programSets(pc, "VARNO_PC_REPRISE", "programme");
  programSets(pc, "VARNO_PC_NOUVELLE", "programme");
  programSets(pc, "VARNO_PC_NOUVELLE_REPRISE", "programme");
  // The rest of the process, meanwhile.
  ::setenv("VARNO_PC_REPRISE", "autre", 1);
  ::setenv("VARNO_PC_NOUVELLE_REPRISE", "autre", 1);
  ::chdir((base / "b").c_str());
  pc.restore();
  EXPECT_EQ(currentDir(), (base / "b").string());
  EXPECT_EQ(env("VARNO_PC_GARDEE"), "avant");
  EXPECT_EQ(env("VARNO_PC_REPRISE"), "autre");
  EXPECT_EQ(env("VARNO_PC_NOUVELLE"), "<absente>");
  EXPECT_EQ(env("VARNO_PC_NOUVELLE_REPRISE"), "autre");

  // A folder change of the program's that came last is undone; a failed
  // one is no change.
  programGoesTo(pc, (base / "a").string());
  programGoesTo(pc, (base / "absent").string());
  pc.restore();
  EXPECT_EQ(currentDir(), (base / "b").string());
  programGoesTo(pc, (base / "absent").string());
  ::chdir((base / "a").c_str());
  pc.restore();
  EXPECT_EQ(currentDir(), (base / "a").string());

  fs::current_path(start);
  fs::remove_all(base);
  for (const char* name : {"VARNO_PC_GARDEE", "VARNO_PC_REPRISE", "VARNO_PC_NOUVELLE_REPRISE"}) ::unsetenv(name);
}
