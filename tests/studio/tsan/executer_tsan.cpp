// varno.executer under ThreadSanitizer: a parent runs a child twenty
// times with every handler set, answering its input requests, stepping
// through its pauses, stopping some runs while they write, wait for a line
// or are paused, then ends with one run still going (its closer stops it).
// Exercises the run lock against the child's hooks, the dispatch thread,
// the debugger's commands and the parent's interpreter lock.
// Prints "ok" and exits 0 when the parent saw what it should and nothing
// raced.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "packages/pkg_systeme.h"
#include "studio/pkg_varno.h"

using namespace varno;

namespace {

const char* kChild = R"(procedure carre(n)
  retourner n * n
finprocedure
pour i = 1 a 30
  ?? carre(i), " "
finpour
? saisir("question ? ")
pour i = 1 a 200
  ?? "."
finpour
)";

const char* kParent = R"(etat = {pauses = 0, fins = 0, ok = 0, sortie = 0}
procedure sortie(t)
  etat.sortie = etat.sortie + longueur(t)
finprocedure
procedure demande(i)
  etat.x:envoyer("réponse")
finprocedure
procedure pause(p)
  etat.pauses = etat.pauses + 1
  si etat.pauses % 7 == 0
    etat.x:continuer()
  sinon
    etat.x:pas()
  finsi
finprocedure
procedure fin(r)
  etat.fins = etat.fins + 1
finprocedure
pour k = 1 a 20
  etat.x = varno.executer("../enfant/principal.prg", {sursortie = @sortie, surdemande = @demande, surpause = @pause, surfin = @fin, pasapas = k % 2 == 0})
  si k % 5 == 0
    etat.x:arreter()
  finsi
  si etat.x:attendre()
    etat.ok = etat.ok + 1
  finsi
finpour
? etat.fins, etat.ok
dernier = varno.executer("../enfant/principal.prg", {sursortie = @sortie, surpause = @pause, deboguer = vrai})
)";

void writeFile(const std::string& path, const char* text) { std::ofstream(path) << text; }

}  // namespace

int main() {
  initFonctions();
  initSysteme();
  initVarno();
  char tmpl[] = "/tmp/executer_tsan_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string childDir = dir + "/enfant";
  mkdir(childDir.c_str(), 0700);
  writeFile(childDir + "/principal.prg", kChild);
  // Apart: a program loads every .prg file of its folder tree.
  mkdir((dir + "/parent").c_str(), 0700);
  writeFile(dir + "/parent/parent.prg", kParent);

  Ref<Interp> in = newInterp();
  in->mainPath = dir + "/parent/parent.prg";
  std::string out;
  in->writeOut = [&out](const std::string& s) { out += s; };
  openGlobals(*in);
  enter(*in);
  setCtx(std::make_shared<ExecCtx>());
  int status = 0;
  try {
    runFile(*in, in->mainPath, {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erreur : %s\n", e.what());
    status = 1;
  }
  shutdown(*in);
  leave(*in);
  std::system(("rm -rf '" + dir + "'").c_str());
  if (out != "20 20\n") {
    std::fprintf(stderr, "sortie inattendue : %s\n", out.c_str());
    return 1;
  }
  if (status == 0) std::puts("ok");
  return status;
}
