/*
 * Exercises the user's palette file, from JSON on disk to the entries the form designer offers.
 * Each test works in its own temporary folder, where it writes a file or lets addCustomEntry()
 * write one, then looks at the palette or at the bytes on disk. Loaded kinds go into a palette
 * shared by the whole process, so the order of load and query matters, and teardown resets it with
 * initPalette().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_model.h"
#include "gui_package/kinds.h"
#include "studio/palette_file.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

// The catalogue starts with one entry per kind row; the user kinds follow.
const size_t kBuiltIns = ui::controlKinds().size();

// The folder name joins the process id and the test name, so test processes running at the same
// time do not share files.
class PaletteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("palette_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Deleting the folder's content needs write and search rights on it, so they are restored
    // before remove_all().
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
    initPalette();
  }
  std::string folder() const { return dir_.string(); }
  std::string path() const { return customPalettePath(folder()); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // load follows. Binary mode keeps the bytes exact for the comparisons with read().
  void write(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(PaletteFile, Paths) {
  // An empty folder gives the bare file name, without a leading slash that would point at the
  // root.
  EXPECT_EQ(customPalettePath(""), "kbvarno_palette.json");
  EXPECT_EQ(customPalettePath("/p"), "/p/kbvarno_palette.json");
}

TEST_F(PaletteFile, LoadsUserKindsAfterTheBuiltIns) {
  // The json delimiter is needed because the text itself contains a parenthesis followed by a
  // quote, which would end a plain raw string. Backslashes stay as typed, so \n and \t reach the
  // JSON parser as escapes.
  write(R"json([
    {"kind": "valider", "base": "bouton"},
    {"base": "cadre"},
    {"kind": "fenetre"},
    {"kind": "groupe", "base": "cadre", "ctor": "monGroupe($titre)", "category": "Mes", "letter": "G",
     "props": [{"name": "n", "type": "entier", "default": "3"}, {"name": "m", "type": "Entier"},
               {"name": "c", "type": "couleur"}, {"name": "l", "type": "list"}, {"name": "b", "type": "bool"},
               {"name": "f", "type": "float"}, "pas un objet"]},
    {"kind": "sous", "base": "groupe"},
    {"kind": "1a"},
    {"kind": "b\nc"},
    {"kind": "pirate", "ctor": "x()\nsysteme.executer(\"y\")"},
    {"kind": "tab", "ctor": "x(\t)"},
    "pas un objet",
    {"kind": "bouton", "base": "cadre"}
  ])json");
  loadCustomPalette(folder());
  std::vector<PaletteEntry> all = paletteEntries();
  // Of the eleven elements, four become entries, in file order: valider, groupe, sous and bouton.
  // The other seven are skipped without stopping the load.
  ASSERT_EQ(all.size(), kBuiltIns + 4);
  const PaletteEntry& v = all[kBuiltIns];
  EXPECT_EQ(v.kind, "valider");
  EXPECT_EQ(v.category, "Personnalisés");
  EXPECT_EQ(v.letter, "★");
  EXPECT_FALSE(v.container);
  // The entry's own event list stays empty; eventsOf() finds the events through the base, as the
  // check against bouton below shows.
  EXPECT_TRUE(v.events.empty());
  EXPECT_EQ(allProps("valider").size(), allProps("bouton").size());  // its base's, then the common ones
  EXPECT_EQ(eventsOf("valider"), findEntry("bouton").events);

  const PaletteEntry& g = all[kBuiltIns + 1];
  EXPECT_EQ(g.kind, "groupe");
  EXPECT_TRUE(g.container);
  EXPECT_EQ(g.ctor, "monGroupe($titre)");
  EXPECT_EQ(g.category, "Mes");
  EXPECT_EQ(g.letter, "G");
  ASSERT_EQ(g.props.size(), 7u);
  // Type names are case-sensitive and unknown ones fall back to text: entier gives pkInt, Entier
  // gives pkText. The element that is no object keeps its place as a nameless text property, hence
  // seven.
  const PropKind kinds[] = {pkInt, pkText, pkColor, pkList, pkBool, pkNum, pkText};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(g.props[i].kind, kinds[i]) << i;
  EXPECT_EQ(g.props[0].defaultValue, "3");
  EXPECT_EQ(g.props[6].name, "");
  EXPECT_TRUE(all[kBuiltIns + 2].container);  // a user base's flag, taken at load time
  EXPECT_EQ(all[kBuiltIns + 3].kind, "bouton");
  // The user's bouton has base cadre and stays in the list, but lookup by name returns the earlier
  // entry.
  EXPECT_EQ(findEntry("bouton").base, "bouton");  // shadowed by the built-in

  // Reloading without a file starts again from the built-ins.
  loadCustomPalette(folder() + "/absent");
  EXPECT_EQ(paletteEntries().size(), kBuiltIns);
}

TEST_F(PaletteFile, UnusableFilesKeepTheBuiltIns) {
  // In order: an empty file, an object instead of an array, an array cut off after a complete
  // entry, and a broken literal. The third shows that a partly readable array contributes nothing.
  for (const char* text : {"", "{\"kind\": \"a\"}", "[{\"kind\": \"a\"},", "nul"}) {
    write(text);
    loadCustomPalette(folder());
    EXPECT_EQ(paletteEntries().size(), kBuiltIns) << text;
  }
}

TEST_F(PaletteFile, AddAppendsRewritesAndReloads) {
  // There is no file yet, so the first call creates it; unlike a damaged file, a missing one is no
  // error.
  ASSERT_TRUE(addCustomEntry(folder(), "\u00e9tiquetteRiche", "etiquette", "riche()"));
  ASSERT_TRUE(addCustomEntry(folder(), "zone", "cadre", "maZone($titre)"));
  ASSERT_TRUE(addCustomEntry(folder(), "zone", "bouton", "autre()"));
  // A repeated kind is appended, not merged. The letter is the first character of the kind, not
  // its first byte: é takes two bytes in UTF-8 and is kept whole.
  EXPECT_EQ(read(),
            "[\n"
            "  {\n"
            "    \"kind\": \"\u00e9tiquetteRiche\",\n"
            "    \"base\": \"etiquette\",\n"
            "    \"ctor\": \"riche()\",\n"
            "    \"category\": \"Personnalis\u00e9s\",\n"
            "    \"letter\": \"\u00e9\",\n"
            "    \"props\": []\n"
            "  },\n"
            "  {\n"
            "    \"kind\": \"zone\",\n"
            "    \"base\": \"cadre\",\n"
            "    \"ctor\": \"maZone($titre)\",\n"
            "    \"category\": \"Personnalis\u00e9s\",\n"
            "    \"letter\": \"z\",\n"
            "    \"props\": []\n"
            "  },\n"
            "  {\n"
            "    \"kind\": \"zone\",\n"
            "    \"base\": \"bouton\",\n"
            "    \"ctor\": \"autre()\",\n"
            "    \"category\": \"Personnalis\u00e9s\",\n"
            "    \"letter\": \"z\",\n"
            "    \"props\": []\n"
            "  }\n"
            "]");
  // The accented kind is no identifier: written, but not loaded.
  std::vector<PaletteEntry> all = paletteEntries();
  // Three objects were written but two load, both named zone; findEntry() returns the first, with
  // base cadre. No explicit load is needed, since addCustomEntry() has already reloaded the
  // palette.
  ASSERT_EQ(all.size(), kBuiltIns + 2);
  EXPECT_EQ(all.back().kind, "zone");
  EXPECT_EQ(findEntry("zone").base, "cadre");
}

TEST_F(PaletteFile, AddLeavesAFileItCannotReadUntouched) {
  // Refusing to add protects what the user typed: rewriting from a failed parse would lose it.
  for (const char* text : {"{\"kind\": \"a\"}", "[{\"kind\": ", "pas du json"}) {
    write(text);
    EXPECT_FALSE(addCustomEntry(folder(), "zone", "cadre", "z()")) << text;
    EXPECT_EQ(read(), text);
  }
  // The file must go first, because create_directory() cannot replace it.
  fs::remove(path());
  fs::create_directory(path());  // a folder in the file's place
  EXPECT_FALSE(addCustomEntry(folder(), "zone", "cadre", "z()"));
  EXPECT_TRUE(fs::is_directory(path()));
  EXPECT_FALSE(addCustomEntry(folder() + "/absent", "zone", "cadre", "z()"));
}

}  // namespace
}  // namespace varno
