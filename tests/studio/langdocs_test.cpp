/*
 * Checks how names are looked up and listed in the language docs: which ones count as builtin,
 * when two are the same name, and what the package, method and member lists hold. The fixture
 * calls ensureDocs() before each test, since the expected names and counts depend on what the docs
 * contain. The last test then builds them a second time and compares.
 */
#include "studio/langdocs.h"

#include <gtest/gtest.h>

#include "tests/studio/docs_fixture.h"

namespace varno {
namespace {

class LangDocs : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureDocs(); }
};

// The docs know methodeseule and fermer as methods and calcul as a member of essai, yet none of
// the three is builtin.
TEST_F(LangDocs, BuiltinNames) {
  struct Case {
    const char* name;
    bool builtin;
  } cases[] = {
      {"longueur", true},      {"LONGUEUR", true}, {"LonGueur", true},  // global function, any case
      {"été", true},           {"ÉTÉ", true},      {"Été", true},       // Unicode case mapping
      {"essai", true},         {"FICHIER", true},                       // packages
      {"base", false},                                                  // except base
      {"sisinon", true},       {"SESSION", true},                       // parser forms
      {"methodeseule", false}, {"calcul", false},                       // methods, package functions
      {"fermer", false},       {"inconnu", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBuiltin(c.name), c.builtin) << c.name;
}

TEST_F(LangDocs, SameName) {
  EXPECT_TRUE(sameName("Fichier", "FICHIER"));
  EXPECT_TRUE(sameName("été", "ÉTÉ"));
  EXPECT_TRUE(sameName("", ""));
  // Case is ignored but accents count.
  EXPECT_FALSE(sameName("ete", "été"));
  EXPECT_FALSE(sameName("a", "ab"));
}

TEST_F(LangDocs, ListsAndMembers) {
  std::vector<std::string> names = packageNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "essai");
  EXPECT_EQ(names[1], "fichier");

  EXPECT_EQ(apiEntries().size(), 7u);
  std::vector<DocEntry> methods = methodEntries();
  ASSERT_EQ(methods.size(), 2u);
  EXPECT_EQ(methods[0].name, "methodeseule");
  EXPECT_EQ(methods[1].name, "fermer");

  for (const char* pkg : {"essai", "ESSAI", "Essai"}) {
    std::vector<DocEntry> m = membersOf(pkg);
    ASSERT_EQ(m.size(), 1u) << pkg;
    EXPECT_EQ(m[0].name, "calcul");
  }
  EXPECT_TRUE(membersOf("obj").empty());  // methods never come back as members

  initLangDocs();  // a second build changes nothing
  // If a rebuild appended instead of replacing, the 7 entries would become 14 here.
  EXPECT_EQ(apiEntries().size(), 7u);
  EXPECT_EQ(packageNames(), names);
}

}  // namespace
}  // namespace varno
