// The llm package's lock protocol under ThreadSanitizer: two `fil` threads
// (each its own interpreter) generate on models of their own while, in the
// main interpreter, the script thread and a handler-like thread generate
// on two conversations of one model, evaluate a context of it, and finally
// close it under a running turn; and a reader thread that reads a
// conversation and a context while their calls stream. The package's
// objects and call protocol are compiled instrumented in front of the plain
// libraries; any race report stops the program (halt_on_error).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lang/number_text.h"
#include "llm/script/calls.h"
#include "llm/script/conversation_class.h"
#include "llm/script/model_class.h"
#include "llm/pkg_llm.h"
#include "packages/taches/pkg_fil.h"
#include "tests/llm/model/model_fixture.h"
#include "tests/llm/pkg/pkg_fixture.h"
#include "tests/llm/script_fixture.h"

namespace varno::test {
namespace {

// Runs a program as the main thread of a real one does: under the
// interpreter lock, which the package's calls release while they work.
// Returns what it printed.
std::string runLocked(Interp& ip, const std::string& src) {
  std::string out;
  enter(ip);
  ip.writeOut = [&out](const std::string& s) { out += s; };
  runMain(ip, {}, load(ip, src, "main.prg"));
  ip.writeOut = nullptr;
  leave(ip);
  return out;
}

// Read passes made by a test's reader thread (pollUnderLock counts them).
std::atomic<long> readerPasses{0};

// essai_llm.ceder(): gives the interpreter lock up until the reader thread
// has made a whole pass since (two ends of a pass: one may have begun
// before), so that a streaming procedure calling it lets the reader in.
ValueList yieldToReader(Interp& ctx, const ValueList&) {
  const long seen = readerPasses.load();
  giveLockUntil(ctx, [seen] { return readerPasses.load() >= seen + 2; });
  return {};
}

void registerOnce() {
  static const bool registered = [] {
    essaiLlmExtra().push_back({"ceder", yieldToReader});
    registerEssaiLlm();
    registerPackage(filPackage());
    initLlm();
    return true;
  }();
  (void)registered;
}

// A thread of the interpreter that runs step under its lock, again and
// again, until step returns true or done is set.
template <class Step>
std::thread pollUnderLock(Interp& ip, std::atomic<bool>& done, Step step) {
  return std::thread([&ip, &done, step] {
    setCtx(std::make_shared<ExecCtx>());
    while (!done) {
      enter(ip);
      const bool finished = step();
      leave(ip);
      readerPasses++;
      if (finished) return;
      std::this_thread::yield();
    }
  });
}

// The package registered, a ChatML test model in a scratch folder and an
// interpreter of this thread to load it in.
struct ChatmlRun {
  llm::test::TempDir dir;
  std::string path;
  bool prepared;
  ScriptRunner sr;
  ChatmlRun() : path(dir.file("chatml.gguf")), prepared(prepare(path)) {}
  static bool prepare(const std::string& file) {
    registerOnce();
    writeChatmlModel(file);
    setCtx(std::make_shared<ExecCtx>());
    return true;
  }
};

TEST(LlmPkgThreads, FilThreadsAndAHandlerOnTheSameModel) {
  ChatmlRun run;
  const std::string& path = run.path;
  ScriptRunner& sr = run.sr;
  Interp& ip = sr.interp();
  sr.run("m = llm.charger(\"" + path +
         "\", {fils=1})\n"
         "c = m:conversation(\"s\")\nc.echantillonnage = {glouton=vrai, biais={[97]=100}}\n"
         "c2 = m:conversation(\"s\")\nc2.echantillonnage = {glouton=vrai, biais={[98]=100}}\n"
         "x = m:contexte(64)\n"
         "fonction rien(p)\n  retourner vrai\nfinfonction\n"
         "fonction autre()\n"
         "  local r = c2:demander(\"q\", {maxtokens=5, flux=@rien})\n"
         "  x:evaluer({104, 101})\n"
         "  x:tronquer(0)\n"
         "  c2:reinitialiser()\n"
         "  retourner r.texte\n"
         "finfonction\n"
         "essai_llm.garder({@autre, m, c})\n");
  const Value kept = essaiGarde();
  const Value autre = rawGetInt(*kept.t, 1), m = rawGetInt(*kept.t, 2), c = rawGetInt(*kept.t, 3);

  // The handler-like thread: three turns of its own on the shared model.
  std::vector<std::string> handled;
  std::thread handler([&] {
    setCtx(std::make_shared<ExecCtx>());
    for (int k = 0; k < 3; ++k) {
      enter(ip);
      handled.push_back(rawToString(call(ip, autre, {})[0]));
      leave(ip);
    }
  });
  const std::string code = "m = llm.charger(\"" + path +
                           "\", {fils=1})\n"
                           "c = m:conversation(\"s\")\nc.echantillonnage = {glouton=vrai, biais={[97]=100}}\n"
                           "n = 0\nfonction f(p)\n  n = n + 1\nfinfonction\n"
                           "t = \"\"\npour k = 1 a 3\n  t = t .. c:demander(\"q\", {maxtokens=6, flux=@f}).texte\n  "
                           "c:reinitialiser()\nfinpour\n"
                           "x = m:contexte(64)\nl = x:evaluer({104, 101})\n"
                           "fil.envoyer(t .. \" \" .. n .. \" \" .. l.taille)\nm:fermer()\n";
  std::string codeLit;
  for (char ch : code)
    codeLit += ch == '\n' ? std::string("\\n") : ch == '"' ? std::string("\\\"") : std::string(1, ch);
  const std::string out =
      runLocked(ip, "code = \"" + codeLit +
                        "\"\n"
                        "fs = {}\npour n = 1 a 2\n  fs[n] = fil.demarrer(code)\nfinpour\n"
                        "t = \"\"\npour k = 1 a 3\n  t = t .. c:demander(\"q\", {maxtokens=6, flux=@rien}).texte\n"
                        "  c:reinitialiser()\nfinpour\n? t\n"
                        "pour n = 1 a 2\n  ? fs[n]:recevoir(300)\n  fs[n]:joindre()\nfinpour\n");
  handler.join();
  EXPECT_EQ(out, std::string(18, 'a') + "\n" + std::string(18, 'a') + " 18 261\n" + std::string(18, 'a') + " 18 261\n");
  EXPECT_EQ(handled, (std::vector<std::string>(3, "bbbbb")));

  // Closing from the handler while the script thread's turn runs: the
  // turn ends on mapped memory, the unmap follows it.
  ModelBox& mb = *static_cast<ModelBox*>(m.u);
  ConversationBox& cb = *static_cast<ConversationBox*>(c.u);
  std::atomic<bool> done{false};
  std::thread closer = pollUnderLock(ip, done, [&] {
    if (cb.inFlight == 0) return false;
    call(ip, call(ip, rawGetStr(*m.u->meta, "__INDEX"), {m, strV("fermer")})[0], {m});
    return true;
  });
  const std::string last = runLocked(ip,
                                     "n = 0\nessayer\n  pour k = 1 a 100\n"
                                     "    r = c:demander(\"q\", {maxtokens=40, flux=@rien})\n"
                                     "    n = n + #r.texte\n    c:reinitialiser()\n  finpour\n"
                                     "capturer e\n  ? e\nfinessayer\n? n > 0, n % 40\n");
  done = true;
  closer.join();
  EXPECT_EQ(last, "le modèle de cette conversation a été fermé\nvrai 0\n");
  enter(ip);
  EXPECT_TRUE(mb.closed);
  EXPECT_TRUE(mb.model->closed);
  EXPECT_EQ(mb.inFlight, 0);
  leave(ip);
}

// While a conversation's turn and a context's generation stream on the
// script thread, another thread reads them: it never waits for the call to
// end, and it sees them as they stood when the call began, never half
// updated.
TEST(LlmPkgThreads, ReadersDuringAStreamedTurn) {
  ChatmlRun run;
  const std::string& path = run.path;
  ScriptRunner& sr = run.sr;
  Interp& ip = sr.interp();
  sr.run("m = llm.charger(\"" + path +
         "\", {fils=1})\n"
         "c = m:conversation(\"s\")\nc.echantillonnage = {glouton=vrai, biais={[97]=100}}\n"
         "c:demander(\"avant\", {maxtokens=3})\n"
         "x = m:contexte(256)\nx:evaluer({104, 101})\n"
         "fonction cede(p)\n  essai_llm.ceder()\n  retourner vrai\nfinfonction\n"
         "fonction lirec()\n"
         "  local h = \"\"\n"
         "  pour chaque _, msg dans c.historique\n    h = h .. msg.role .. \":\" .. msg.contenu .. \";\"\n  finpour\n"
         "  retourner h .. #c.messages .. \"|\" .. c.tokens .. \"|\" .. c:etat() .. \"|\" .. #c:tokensprompt() .. "
         "\"|\" .. c:prompt()\n"
         "finfonction\n"
         "fonction lirex()\n  retourner x.tokens .. \"|\" .. x.vitesse\nfinfonction\n"
         "essai_llm.garder({@lirec, @lirex, c, x})\n");
  const Value kept = essaiGarde();
  const Value lirec = rawGetInt(*kept.t, 1), lirex = rawGetInt(*kept.t, 2);
  const Value c = rawGetInt(*kept.t, 3), x = rawGetInt(*kept.t, 4);
  ConversationBox& cb = *static_cast<ConversationBox*>(c.u);
  ContextBox& xb = *static_cast<ContextBox*>(x.u);

  // The streaming procedure gives the lock up at each piece until the
  // reader has made a pass, so every run is caught in flight.
  for (int attempt = 0; attempt < 2; ++attempt) {
    enter(ip);
    const std::string beforeC = rawToString(call(ip, lirec, {})[0]);
    const std::string beforeX = rawToString(call(ip, lirex, {})[0]);
    leave(ip);
    std::atomic<bool> done{false};
    std::vector<std::string> seenC, seenX;
    std::thread reader = pollUnderLock(ip, done, [&] {
      if (cb.inFlight > 0) seenC.push_back(rawToString(call(ip, lirec, {})[0]));
      if (xb.inFlight > 0) seenX.push_back(rawToString(call(ip, lirex, {})[0]));
      return false;
    });
    const std::string out =
        runLocked(ip,
                  "r = c:demander(\"q\", {maxtokens=30, flux=@cede})\n"
                  "g = x:generer({104}, {maxtokens=30, flux=@cede, echantillonnage={glouton=vrai, biais={[97]=100}}})\n"
                  "? r.texte, #c.historique, #g.texte\n"
                  "c:annuler()\nx:tronquer(2)\n");
    done = true;
    reader.join();
    EXPECT_EQ(out, std::string(30, 'a') + " 4 30\n");
    EXPECT_FALSE(seenC.empty());
    EXPECT_FALSE(seenX.empty());
    for (const std::string& s : seenC) EXPECT_EQ(s, beforeC);
    for (const std::string& s : seenX) EXPECT_EQ(s, beforeX);
  }
}

}  // namespace
}  // namespace varno::test
