// The run-time library loader: candidate order, the first missing entry
// point, and a list where nothing opens, on stand-in libraries built with
// the tests (tests/base/dynlib_stub.c).
#include "base/dynlib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace varno;

namespace {

const std::string kStubA = KBVARNO_TEST_DYNLIB_STUB_A;                // stub_id() == 1
const std::string kStubB = KBVARNO_TEST_DYNLIB_STUB_B;                // stub_id() == 2
const std::string kIncomplete = KBVARNO_TEST_DYNLIB_STUB_INCOMPLETE;  // 3, lacks stub_second

// The slots of one load, all empty at first.
struct StubApi {
  int (*id)() = nullptr;
  int (*first)() = nullptr;
  int (*second)() = nullptr;
  int (*third)() = nullptr;

  std::vector<EntryPoint> table() {
    return {entryPoint("stub_id", id), entryPoint("stub_first", first), entryPoint("stub_second", second),
            entryPoint("stub_third", third)};
  }
};

TEST(Dynlib, NothingOpens) {
  StubApi api;
  auto entries = api.table();
  LoadResult r = loadLibrary({"/nulle/part/libabsente.so", "libabsente-kbvarno.so", ""}, entries);
  EXPECT_EQ(r.lib, nullptr);
  EXPECT_EQ(r.missing, nullptr);
  EXPECT_TRUE(r.path.empty());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(api.id, nullptr);
  EXPECT_EQ(openFirst({}), nullptr);
}

TEST(Dynlib, FirstCandidateThatOpensIsUsed) {
  struct Case {
    std::vector<std::string> candidates;
    std::string opened;
    int id;
  };
  const Case cases[] = {
      {{"/nulle/part/lib.so", kStubB, kStubA}, kStubB, 2},
      {{kStubA, kStubB}, kStubA, 1},
      {{"/nulle/part/lib.so", "", kStubA}, kStubA, 1},
  };
  for (const Case& c : cases) {
    StubApi api;
    auto entries = api.table();
    LoadResult r = loadLibrary(c.candidates, entries);
    ASSERT_TRUE(r.ok()) << c.opened;
    EXPECT_EQ(r.path, c.opened);
    EXPECT_EQ(api.id(), c.id);
    EXPECT_EQ(api.first(), 10 * c.id + 1);
    EXPECT_EQ(api.second(), 10 * c.id + 2);
    EXPECT_EQ(api.third(), 10 * c.id + 3);
  }
}

TEST(Dynlib, FirstMissingEntryPointIsReportedAndLaterCandidatesAreNotTried) {
  StubApi api;
  auto entries = api.table();
  LoadResult r = loadLibrary({"/nulle/part/lib.so", kIncomplete, kStubA}, entries);
  ASSERT_NE(r.lib, nullptr);
  EXPECT_EQ(r.path, kIncomplete);
  ASSERT_NE(r.missing, nullptr);
  EXPECT_STREQ(r.missing, "stub_second");
  EXPECT_FALSE(r.ok());
  // Resolved in table order: the slots before the missing one are filled
  // from the incomplete library, the later ones are left alone.
  ASSERT_NE(api.id, nullptr);
  EXPECT_EQ(api.id(), 3);
  EXPECT_EQ(api.first(), 31);
  EXPECT_EQ(api.second, nullptr);
  EXPECT_EQ(api.third, nullptr);
  // The library stays open for its loader to keep or close.
  EXPECT_NE(findSymbol(r.lib, "stub_third"), nullptr);
  EXPECT_EQ(findSymbol(r.lib, "stub_second"), nullptr);
  closeLibrary(r.lib);
}

TEST(Dynlib, ResolvesIntoTypedSlotsOfOneLibrary) {
  std::string opened;
  void* lib = openFirst({kStubB}, kLibraryFlags, &opened);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(opened, kStubB);
  int (*third)() = nullptr;
  const EntryPoint one[] = {entryPoint("stub_third", third)};
  EXPECT_EQ(resolveEntries(lib, one), nullptr);
  EXPECT_EQ(third(), 23);
  int (*absent)() = nullptr;
  const EntryPoint missing[] = {entryPoint("stub_absent", absent)};
  EXPECT_STREQ(resolveEntries(lib, missing), "stub_absent");
  EXPECT_EQ(findSymbol(nullptr, "stub_third"), nullptr);
}

// Only a file that is there, named by an absolute path, and still does not
// open is a failure worth telling: missing files and bare names are places
// searched in vain. The first such failure is the one kept.
TEST(Dynlib, FirstFailureIsAnExistingAbsolutePathThatDidNotOpen) {
  const std::string dir = ::testing::TempDir();
  const std::string bad1 = dir + "/kbvarno_pas_une_bib_1.so", bad2 = dir + "/kbvarno_pas_une_bib_2.so";
  for (const std::string& path : {bad1, bad2}) std::ofstream(path) << "pas un ELF";
  struct Case {
    std::vector<std::string> candidates;
    std::string opened, failedPath;
  };
  const Case cases[] = {
      {{"/nulle/part/lib.so", "libabsente-kbvarno.so"}, "", ""},
      {{"/nulle/part/lib.so", bad1, bad2}, "", bad1},
      {{bad2, kStubA}, kStubA, bad2},
      {{kStubA, bad1}, kStubA, ""},
      {{"", "kbvarno_pas_une_bib_1.so"}, "", ""},
  };
  for (const Case& c : cases) {
    OpenFailure failure{"ancien", "ancien"};
    std::string opened;
    void* lib = openFirst(c.candidates, kLibraryFlags, &opened, &failure);
    EXPECT_EQ(lib != nullptr, !c.opened.empty()) << c.failedPath;
    if (lib) {
      EXPECT_EQ(opened, c.opened);
    }
    EXPECT_EQ(failure.path, c.failedPath);
    EXPECT_EQ(failure.found(), !c.failedPath.empty());
    // The loader's own reason, which names the file.
    if (failure.found()) {
      EXPECT_NE(failure.reason.find(c.failedPath), std::string::npos) << failure.reason;
    } else {
      EXPECT_EQ(failure.reason, "");
    }
  }
  for (const std::string& path : {bad1, bad2}) std::remove(path.c_str());
}

}  // namespace
