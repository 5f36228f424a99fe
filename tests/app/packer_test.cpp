/*
 * Checks how a project folder becomes a packed executable: which sources are picked, which key and
 * value entries they and the options give, and how runtime, block and trailer follow one another
 * in the output. Each test fills a scratch folder of its own and calls the packing functions on
 * it, so no state passes between tests. Failures arrive as PackError and are compared by their
 * French message text, so rewording a message means changing it here too.
 */
#include "app/packer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/bundle.h"

namespace fs = std::filesystem;
using namespace varno;

namespace {

// A scratch folder removed at the end of the test.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp rewrites the six X in this buffer and returns a pointer into it, so tmpl must be
    // writable and live until path has copied the result.
    std::string tmpl = (fs::temp_directory_path() / "kbvarno-packer-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  // Makes the missing parent folders, so a nested name such as "sub/deep/f.Prg" works directly.
  // The stream is a temporary: it is flushed and closed before the path is returned.
  std::string file(const std::string& rel, const std::string& content = "? 1\n") const {
    fs::path p = path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty type or mainFile stands for an option that was not given.
PackRequest request(std::string folder, std::string type = "", std::string mainFile = "") {
  PackRequest r;
  r.folder = std::move(folder);
  r.type = std::move(type);
  r.mainFile = std::move(mainFile);
  return r;
}

// Turns success into "", so one comparison covers both outcomes. An exception of another type
// escapes and fails the test.
std::string packError(const PackRequest& req) {
  try {
    packEntries(req);
  } catch (const PackError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Packer, SelectsSourcesLikeProgramLoading) {
  TempDir d;
  for (const char* f : {"principal.prg", "b.prg", "a.prg", "sub/c.prg", ".cache/d.prg", "sub/.e.prg", "notes.txt",
                        "X.PRG", "sub/deep/f.Prg"})
    d.file(f);
  // Links are left out, to files and folders alike; otherwise a.prg would come back as lien.prg
  // and sub/c.prg as dossierlien/c.prg.
  fs::create_symlink(d.path / "a.prg", d.path / "lien.prg");
  fs::create_directory_symlink(d.path / "sub", d.path / "dossierlien");
  // The order is by byte value, so the capital X comes before a, and the .prg extension matches in
  // either case.
  std::vector<std::string> want = {"X.PRG", "a.prg", "b.prg", "principal.prg", "sub/c.prg", "sub/deep/f.Prg"};
  EXPECT_EQ(projectSources(d.path.string()), want);
  // A trailing separator or a "." path names the same folder.
  EXPECT_EQ(projectSources(d.path.string() + "/"), want);
}

TEST(Packer, EntriesCarryOptionsThenSources) {
  TempDir d;
  d.file("principal.prg", "? \"p\"\n");
  d.file("sous/app.prg", "procedure f\nfinprocedure\n");
  PackRequest req = request(d.path.string(), "service", "./sous/app.prg");
  req.name = "Démo";
  req.target = "linux";
  auto entries = packEntries(req);
  std::vector<std::pair<std::string, std::string>> want = {{"@type", "service"},
                                                           {"@nom", "Démo"},
                                                           {"@principal", "sous/app.prg"},
                                                           {"@cible", "linux"},
                                                           {"prg:principal.prg", "? \"p\"\n"},
                                                           {"prg:sous/app.prg", "procedure f\nfinprocedure\n"}};
  // Order counts in this comparison: options first, then sources by relative path. The main file
  // given as "./sous/app.prg" must come out as "sous/app.prg".
  EXPECT_EQ(entries, want);

  // Options not given leave no key, so the runtime's defaults apply.
  auto plain = packEntries(request(d.path.string()));
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].first, "prg:principal.prg");
}

TEST(Packer, RequestErrors) {
  TempDir d;
  d.file("notes.txt");
  std::string dir = d.path.string();
  EXPECT_EQ(packError(request(dir + "/absent")), "dossier introuvable : « " + dir + "/absent »");
  EXPECT_EQ(packError(request(dir)), "aucun fichier .prg dans le dossier « " + dir + " »");
  // With one source present the empty-folder check passes, and the missing default main file is
  // the next fault reported.
  d.file("autre.prg");
  EXPECT_EQ(packError(request(dir)), "fichier principal introuvable dans « " + dir + " » : « principal.prg »");
  EXPECT_EQ(packError(request(dir, "", "manque.prg")),
            "fichier principal introuvable dans « " + dir + " » : « manque.prg »");
  // The complaint is about the path leaving the folder, not about a missing file, so that check
  // has to come before the search for the file.
  EXPECT_EQ(packError(request(dir, "", "../autre.prg")),
            "le fichier principal doit être un chemin à l'intérieur du dossier : « ../autre.prg »");
  EXPECT_EQ(packError(request(dir, "", "/etc/autre.prg")),
            "le fichier principal doit être un chemin à l'intérieur du dossier : « /etc/autre.prg »");
  // Type names are case-sensitive. The main file exists here, so the type is the only fault.
  EXPECT_EQ(packError(request(dir, "Service", "autre.prg")),
            "type inconnu : « Service » (graphique, service ou bibliotheque)");
  EXPECT_EQ(packError(request(dir, "", "autre.prg")), "");
}

TEST(Packer, WritesRuntimeBlockAndTrailer) {
  TempDir d;
  std::string runtime = d.file("runtime", "ELF-runtime");
  std::string out = (d.path / "sortie").string();
  writePacked(runtime, "BLOC", out);
  // The trailer is built from the block's length: 4 for "BLOC", and 5 for "AUTRE" below.
  EXPECT_EQ(slurp(out), "ELF-runtime" + std::string("BLOC") + blockTrailer(4));
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // Packing from a runtime that already carries a block replaces that block.
  std::string again = (d.path / "encore").string();
  writePacked(out, "AUTRE", again);
  EXPECT_EQ(slurp(again), "ELF-runtime" + std::string("AUTRE") + blockTrailer(5));
}

TEST(Packer, WriteErrorsLeaveNothingBehind) {
  TempDir d;
  std::string runtime = d.file("runtime", "ELF");
  auto writeError = [&](const std::string& rt, const std::string& out) -> std::string {
    try {
      writePacked(rt, "B", out);
    } catch (const PackError& e) {
      return e.what();
    }
    return "";
  };
  std::string missingDir = (d.path / "absent" / "sortie").string();
  // rfind with position 0 is a prefix test; the reason after the last colon is not compared.
  EXPECT_EQ(writeError(runtime, missingDir).rfind("impossible d'écrire « " + missingDir + " » : ", 0), 0u);
  EXPECT_EQ(writeError(runtime, d.path.string()),
            "la sortie « " + d.path.string() + " » est un dossier (indiquez la sortie avec -o)");
  EXPECT_EQ(writeError(runtime, runtime),
            "la sortie « " + runtime + " » ne peut pas remplacer l'exécutable d'exécution");
  std::string noRuntime = (d.path / "pas-de-runtime").string();
  EXPECT_EQ(writeError(noRuntime, (d.path / "o").string()),
            "exécutable d'exécution introuvable : « " + noRuntime + " »");
  // Only the runtime is left: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}
