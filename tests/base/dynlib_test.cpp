// The run-time library loader: candidate order, the first missing entry
// point, and a list where nothing opens, on stand-in libraries built with
// the tests (tests/base/dynlib_stub.c).
#include "base/dynlib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
  // A folder of its own: a file in a folder that others may write in
  // (TempDir is /tmp) would be refused before the loader is asked.
  std::string dir = ::testing::TempDir() + "/kbvarno_dynlib_XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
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
  ::rmdir(dir.c_str());
}

// A library found by a path is loaded only when it and its folder are
// the running user's or root's and writable by no one else; a refused one
// ends the search (the next candidate is not taken in its place). The
// first `userChosen` candidates, a path the user set, are not checked.
TEST(Dynlib, LibrariesFoundByAPathMustBeTheirUsersOwn) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("kbvarno_dynlib_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path linos = dir / "linOS";
  fs::create_directories(linos);
  const std::string a = (linos / "liba.so").string(), b = (linos / "libb.so").string();
  auto reset = [&] {
    for (const std::string& f : {a, b}) {
      fs::remove(f);  // a new file: the one loaded before stays mapped as it was
      fs::copy_file(f == a ? kStubA : kStubB, f);
      ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    }
    ASSERT_EQ(::chown(linos.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(linos.c_str(), 0755), 0);
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";

  // Both copies load, each its own library, though they are opened by
  // their descriptors' names.
  reset();
  for (const auto& [file, id] : {std::pair{a, 1}, std::pair{b, 2}}) {
    StubApi api;
    auto entries = api.table();
    LoadResult r = loadLibrary({file}, entries);
    ASSERT_TRUE(r.ok()) << file;
    EXPECT_EQ(r.path, file);
    EXPECT_EQ(api.id(), id);
  }

  struct Case {
    const char* what;
    void (*spoil)(const std::string& folder, const std::string& file);
    std::string said;
  };
  const Case cases[] = {
      {"fichier d'un autre", [](const std::string&, const std::string& f) { (void)::chown(f.c_str(), 65534, 65534); },
       "« " + a + " » appartient à un autre utilisateur (uid 65534)"},
      {"fichier du groupe", [](const std::string&, const std::string& f) { (void)::chmod(f.c_str(), 0664); },
       "« " + a + " » est modifiable par d'autres utilisateurs"},
      {"fichier de tous", [](const std::string&, const std::string& f) { (void)::chmod(f.c_str(), 0646); },
       "« " + a + " » est modifiable par d'autres utilisateurs"},
      {"dossier d'un autre", [](const std::string& d, const std::string&) { (void)::chown(d.c_str(), 65534, 65534); },
       "« " + a + " » : son dossier appartient à un autre utilisateur (uid 65534)"},
      {"dossier partagé", [](const std::string& d, const std::string&) { (void)::chmod(d.c_str(), 01777); },
       "« " + a + " » : son dossier est modifiable par d'autres utilisateurs"},
  };
  for (const Case& c : cases) {
    reset();
    c.spoil(linos.string(), a);
    try {
      openFirst({a, kStubB});
      ADD_FAILURE() << c.what << " : chargé";
    } catch (const LibraryRefused& e) {
      EXPECT_EQ(std::string(e.what()), "bibliothèque refusée : " + c.said) << c.what;
    }
    // The same file named by the user (an environment variable) is theirs.
    std::string opened;
    EXPECT_NE(openFirst({a, kStubB}, kLibraryFlags, &opened, nullptr, 1), nullptr) << c.what;
    EXPECT_EQ(opened, a);
  }
  reset();
  fs::remove_all(dir);
}

}  // namespace
