// The llm package's objects on a tiny model (byte-level vocabulary with the
// ChatML specials, dim 64, 2 layers): outputs forced with glouton and biais
// so that every expected value is exact, the history after each kind of
// turn, contexts and samplers, and the model's lifecycle while a call runs
// outside the interpreter lock.
#include "llm/pkg_llm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"
#include "llm/model/lora.h"
#include "llm/tokenizer/vocab.h"
#include "llm/script/conversation_class.h"
#include "tests/llm/model/model_fixture.h"
#include "tests/llm/pkg/pkg_fixture.h"
#include "tests/llm/script_fixture.h"

namespace varno {
namespace {

struct LlmPkg : test::ScriptClasses {
  static inline llm::test::TempDir dir;
  static inline std::string path;

  static void SetUpTestSuite() {
    initLlm();
    // A stop request from inside a streaming procedure.
    test::essaiLlmExtra().push_back({"arreter", [](Interp& ctx, const ValueList&) -> ValueList {
                                       ctx.stop = true;
                                       return {};
                                     }});
    // essai_llm.ceder(): a streaming procedure gives the lock up until the
    // test's other thread has done what it waits to do during the turn
    // (released is set).
    test::essaiLlmExtra().push_back({"ceder", [](Interp& ctx, const ValueList&) -> ValueList {
                                       test::giveLockUntil(ctx, [] { return released.load(); });
                                       return {};
                                     }});
    path = dir.file("chatml.gguf");
    test::writeChatmlModel(path);
  }

  static inline std::atomic<bool> released{false};

  // The script with m (the model) and c (a greedy conversation leaning
  // hard on "a") ready.
  std::string avecModele(const std::string& body) {
    return "m = llm.charger(\"" + path + "\")\n" +
           "c = m:conversation(\"Tu es bref.\")\n"
           "c.echantillonnage = {glouton=vrai, biais={[97]=100}}\n" +
           body;
  }
};

TEST_F(LlmPkg, ForcedRepliesAndHistory) {
  EXPECT_EQ(run(avecModele("r = c:demander(\"q\", {maxtokens=5})\n"
                           "? r.texte, r.arret, #c.historique, r.tokensgeneres\n"
                           "? r .. \"!\", \"<\" .. r, r + 1\n"
                           "? c.historique[2].contenu\n")),
            "aaaaa limite de tokens 2 5\naaaaa! <aaaaa aaaaa1\naaaaa\n");
  // A bias on the end id ends at once.
  EXPECT_EQ(run(avecModele("c.echantillonnage = {glouton=vrai, biais={[259]=100}}\n"
                           "r = c:demander(\"q\")\n"
                           "? \"[\" .. r.texte .. \"]\", r.arret\n")),
            "[] fin de texte\n");
  // A flux refusing the third piece keeps the partial answer.
  EXPECT_EQ(run(avecModele("n = 0\n"
                           "fonction deux(p)\n  n = n + 1\n  retourner n < 2\nfinfonction\n"
                           "r = c:demander(\"q\", {maxtokens=5, flux=@deux})\n"
                           "? r.texte, r.arret, #c.historique\n")),
            "aa interrompu 2\n");
  // A flux that raises leaves the history as it was.
  EXPECT_EQ(run(avecModele("fonction non(p)\n  erreur \"non\"\nfinfonction\n"
                           "c:ajouter(\"utilisateur\", \"avant\")\n"
                           "essayer\n"
                           "  c:demander(\"q\", @non)\n"
                           "capturer e\n"
                           "  ? e\n"
                           "finessayer\n"
                           "? #c.historique\n")),
            "non\n1\n");
}

// A stop requested during a turn ends it "interrompu", then stops the
// script, and the history keeps no trace of the turn.
TEST_F(LlmPkg, StopDuringTurnRollsBack) {
  bool stopped = false;
  std::string msg;
  try {
    run(
        avecModele("fonction stop(p)\n  essai_llm.arreter()\nfinfonction\n"
                   "c:ajouter(\"utilisateur\", \"avant\")\n"
                   "essai_llm.garder(c)\n"
                   "c:demander(\"q\", {maxtokens=5, flux=@stop})\n"
                   "? \"jamais\"\n"));
  } catch (const VarnoStop& e) {
    stopped = true;
    msg = e.what();
  }
  EXPECT_TRUE(stopped);
  EXPECT_NE(msg.find("exécution arrêtée"), std::string::npos) << msg;
  const Value c = test::essaiGarde();
  ASSERT_EQ(c.kind, vkUser);
  EXPECT_EQ(static_cast<ConversationBox*>(c.u)->chat->messages.size(), 1u);
}

// generer answers the history as it stands and appends only the answer;
// the call's options apply to it alone.
TEST_F(LlmPkg, GenererAfterAjouter) {
  EXPECT_EQ(run(avecModele("c:ajouter(\"utilisateur\", \"q\")\n"
                           "r = c:generer({maxtokens=3})\n"
                           "? r.texte, r.arret, #c.historique, c.historique[2].role, c.maxtokens\n")),
            "aaa limite de tokens 2 assistant 512\n");
}

TEST_F(LlmPkg, PackageFunctions) {
  EXPECT_EQ(run("? llm.version(), llm.version(1), llm.fils(3), llm.fils()\n"
                "e = llm.echantillonnage({temperature=0.2})\n"
                "? e.temperature, e.topk, e.graine\n"
                "g = llm.glouton()\n"
                "? g.temperature, g.topk, g.repetition\n"
                "l = llm.gabarits()\n"
                "? #l, l[1], l[8]\n"
                "j = llm.extrairejson(\"voici {\\\"Nom\\\": \\\"Zoé\\\"} fin\")\n"
                "? j[\"Nom\"], j.nom = nul, llm.extrairejson(\"rien\") = nul, llm.extrairejson(\"{cassé\") = nul\n"
                "? llm.similarite({1, 2}, {1, 2}) > 0.999999, llm.similarite({1, 2}, {-1, -2}) < -0.999999, "
                "llm.similarite(3, {3}) > 0.999999\n"
                "? #llm.predecouper(\"Hello world\", \"QWEN2\")\n"),
            "1.0.0 1.0.0 3 3\n0.2 40 -1\n0 0 1\n8 auto raw\nZoé vrai vrai vrai\nvrai vrai vrai\n2\n");
  EXPECT_ERROR_ENDS("llm.prompt(\"auto\", {})", "prompt : précisez le gabarit (llama3, chatml, mistral...)");
  EXPECT_ERROR_ENDS("llm.similarite({1}, {1, 2})", "similarite : vecteurs de même longueur attendus");
  EXPECT_ERROR_ENDS("llm.similarite({}, {})", "similarite : vecteurs de même longueur attendus");
  EXPECT_EQ(run("? llm.prompt(\"chatml\", {{role=\"user\", contenu=\"Bonjour\"}}, faux)\n"),
            "<|im_start|>user\nBonjour<|im_end|>\n\n");
  const std::string err = errorOf("llm.charger(\"/nexiste/pas.gguf\")");
  EXPECT_NE(err.find("charger : "), std::string::npos) << err;
}

// Closing the model from inside a running turn (the streaming procedure
// runs while the call is in flight): the turn ends on mapped memory, the
// model is unmapped after, and every later call is refused.
TEST_F(LlmPkg, CloseDuringTurnAndBusyConversation) {
  EXPECT_EQ(run(avecModele("fonction ferme(p)\n  ? m:fermer(), m:fermer()\nfinfonction\n"
                           "r = c:demander(\"q\", {maxtokens=3, flux=@ferme})\n"
                           "? r.texte\n"
                           "essayer\n  m:decrire()\ncapturer e\n  ? e\nfinessayer\n"
                           "essayer\n  c:demander(\"q\")\ncapturer e\n  ? e\nfinessayer\n"
                           "? m.nom\n")),
            "vrai vrai\nvrai vrai\nvrai vrai\naaa\n"
            "modèle fermé\nle modèle de cette conversation a été fermé\nfixture-llama\n");
  EXPECT_EQ(run(avecModele("fonction encore(p)\n  c:demander(\"q\")\nfinfonction\n"
                           "essayer\n  c:demander(\"q\", {maxtokens=3, flux=@encore})\ncapturer e\n  ? e\nfinessayer\n"
                           "? #c.historique\n")),
            "demander : contexte occupé par un autre fil\n0\n");
}

// Another thread closes the model while a turn runs with the lock
// released: fermer answers at once, the model stays mapped until the turn
// ends, the reply is whole, and the unmap happens then.
TEST_F(LlmPkg, FermerFromAnotherThreadDuringDemander) {
  Interp& ip = sr.interp();
  // The turn's streaming procedure waits at its first piece until the
  // model is closed, so the close always lands in flight.
  for (int attempt = 0; attempt < 2; ++attempt) {
    released = false;
    run(
        avecModele("fonction cede(p)\n  essai_llm.ceder()\n  retourner vrai\nfinfonction\n"
                   "essai_llm.garder({m, c, @cede})\n"));
    const Value pair = test::essaiGarde();
    const Value m = rawGetInt(*pair.t, 1), c = rawGetInt(*pair.t, 2), cede = rawGetInt(*pair.t, 3);
    auto method = [&](const Value& obj, const char* name) {
      return call(ip, rawGetStr(*obj.u->meta, "__INDEX"), {obj, strV(name)})[0];
    };
    ModelBox& mb = *static_cast<ModelBox*>(m.u);
    ConversationBox& cb = *static_cast<ConversationBox*>(c.u);
    std::atomic<bool> done{false};
    std::string texte;
    std::thread turn([&] {
      enter(ip);
      Value r = call(ip, method(c, "demander"), {c, strV("q"), record({{"maxtokens", intV(60)}, {"flux", cede}})})[0];
      texte = rawToString(rawGetStr(*r.t, "TEXTE"));
      leave(ip);
      done = true;
    });
    bool sawTurn = false, mappedAtClose = false;
    while (!done) {
      enter(ip);
      if (cb.inFlight > 0 && !mb.closed) {
        sawTurn = true;
        call(ip, method(m, "fermer"), {m});
        mappedAtClose = !mb.model->closed;
        released = true;
        leave(ip);
        break;
      }
      leave(ip);
      std::this_thread::yield();
    }
    turn.join();
    released = true;
    enter(ip);
    EXPECT_TRUE(sawTurn);
    if (sawTurn) {
      EXPECT_TRUE(mappedAtClose);
      EXPECT_EQ(texte, std::string(60, 'a'));
      EXPECT_TRUE(mb.model->closed);
      EXPECT_EQ(mb.inFlight, 0);
    }
    call(ip, method(m, "fermer"), {m});
    EXPECT_TRUE(mb.model->closed);
    leave(ip);
  }
}

// A reply made on one thread prints as its texte on another, whose own
// reply metatable does not exist yet.
TEST_F(LlmPkg, ReplyShownOnAnotherThread) {
  run(avecModele("essai_llm.garder(c:demander(\"q\", {maxtokens=2}))\n"));
  const Value r = test::essaiGarde();
  std::string shown;
  std::thread other([&] {
    setCtx(std::make_shared<ExecCtx>());
    enter(sr.interp());
    shown = tostr(sr.interp(), r) + "|" +
            rawToString(call(sr.interp(), rawGetStr(*r.t->meta, "__CONCAT"), {r, intV(1)})[0]);
    leave(sr.interp());
  });
  other.join();
  EXPECT_EQ(shown, "aa|aa1");
}

TEST_F(LlmPkg, ContextsLogitsAndSamplers) {
  EXPECT_EQ(run(avecModele("x = m:contexte()\n"
                           "ids = {}\npour i = 1 a 2000\n  ids[i] = 97\nfinpour\n"
                           "x:evaluer(ids)\n"
                           "q = {}\npour i = 1 a 48\n  q[i] = 98\nfinpour\n"
                           "l = x:evaluer(q)\n"
                           "? x.taille, x.tokens, l.taille\n"
                           "x:tronquer(2000)\n"
                           "q[49] = 98\n"
                           "essayer\n  x:evaluer(q)\ncapturer e\n  ? e\nfinessayer\n"
                           "pour chaque _, v dans {-1, 261}\n"
                           "  essayer\n    x:evaluer(v)\n  capturer e\n    ? e\n  finessayer\n"
                           "finpour\n"
                           "essayer\n  x:generer({})\ncapturer e\n  ? e\nfinessayer\n"
                           "x:tronquer(-1)\n"
                           "? x.tokens\n"
                           "? l:valeur(-1), l:valeur(261) = nul, #l:meilleurs(), #l:meilleurs(0)\n"
                           "s1 = llm.echantillonneur({graine=5})\n"
                           "s2 = llm.echantillonneur({graine=5})\n"
                           "ok = vrai\n"
                           "pour i = 1 a 20\n  si s1:tirer(l) <> s2:tirer(l)\n    ok = faux\n  finsi\nfinpour\n"
                           "? ok\n")),
            "2048 2048 261\n"
            "evaluer : contexte plein (2048 tokens)\n"
            "evaluer : token hors limites (-1)\n"
            "evaluer : token hors limites (261)\n"
            "generer : liste de tokens vide\n"
            "0\n"
            " vrai 5 0\n"
            "vrai\n");
}

TEST_F(LlmPkg, MeilleursIsTheSoftmaxOfListe) {
  run(avecModele("x = m:contexte(64)\nl = x:evaluer({104, 101, 108})\n"));
  const Value liste = value("l:liste()");
  const Value best = value("l:meilleurs(5)");
  ASSERT_EQ(liste.kind, vkTable);
  std::vector<double> z;
  for (const Value& v : listItems(liste)) z.push_back(v.kind == vkInt ? double(v.i) : v.n);
  ASSERT_EQ(z.size(), 261u);
  double mx = z[0];
  for (double v : z) mx = std::max(mx, v);
  double sum = 0;
  for (double v : z) sum += std::exp(v - mx);
  std::vector<size_t> order(z.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return z[a] > z[b]; });
  const std::vector<Value> items = listItems(best);
  ASSERT_EQ(items.size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(get(*items[k].t, "id").i, int64_t(order[k]));
    EXPECT_NEAR(get(*items[k].t, "proba").n, std::exp(z[order[k]] - mx) / sum, 1e-6);
  }
}

TEST_F(LlmPkg, ImageSizeIsClamped) {
  EXPECT_EQ(run(avecModele("c.tailleimage = 100000\n? c.tailleimage\n"
                           "c.tailleimage = -5\n? c.tailleimage\n"
                           "d = m:conversation({tailleimage=9999999})\n? d.tailleimage\n")),
            "4096\n16\n4096\n");
}

// How many mappings of the file the process holds (/proc/self/maps).
int llmMappingsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) ++n;
  return n;
}

// Each loaded model has one closer until the program closes it; a failed
// charger adds none; shutdown closes every model left open, once, and the
// mappings go.
TEST_F(LlmPkg, LifecycleClosersAtShutdown) {
  Interp& ip = sr.interp();
  const size_t before = ip.closers.size();
  run("m1 = llm.charger(\"" + path + "\")\nm2 = llm.charger(\"" + path + "\")\nm3 = llm.charger(\"" + path + "\")\n");
  EXPECT_EQ(ip.closers.size(), before + 3);
  EXPECT_EQ(llmMappingsOf(path), 3);
  EXPECT_NE(errorOf("llm.charger(\"" + dir.file("absent.gguf") + "\")").find("charger : "), std::string::npos);
  EXPECT_EQ(ip.closers.size(), before + 3);
  run("? m3:fermer(), m3:fermer()\nessai_llm.garder({m1, m2, m3})\n");
  EXPECT_EQ(ip.closers.size(), before + 2);
  EXPECT_EQ(llmMappingsOf(path), 2);
  const Value kept = test::essaiGarde();
  run("m1 = nul\nm2 = nul\nm3 = nul\n");
  shutdown(ip);
  EXPECT_TRUE(ip.closers.empty());
  EXPECT_EQ(llmMappingsOf(path), 0);
  for (int64_t i = 1; i <= 3; ++i) {
    const ModelBox& b = *static_cast<ModelBox*>(rawGetInt(*kept.t, i).u);
    EXPECT_TRUE(b.closed);
    EXPECT_TRUE(b.model->closed);
    EXPECT_EQ(b.inFlight, 0);
  }
}

// llm.tokeniseur leaves no mapping behind, when it reads the tokenizer and
// when the file has none; the tokenizer of a closed model still works.
TEST_F(LlmPkg, LifecycleTokenizersUnmap) {
  EXPECT_EQ(run("t = llm.tokeniseur(\"" + path + "\")\n? t.taille, t:morceau(258)\n"), "261 hello\n");
  EXPECT_EQ(llmMappingsOf(path), 0);
  const std::string bare = dir.file("sans_vocabulaire.gguf");
  {
    auto w = llm::newGgufWriter();
    llm::setKV(*w, "general.architecture", llm::gStr("llama"));
    llm::write(*w, bare);
  }
  const std::string err = errorOf("llm.tokeniseur(\"" + bare + "\")");
  EXPECT_NE(err.find("tokeniseur : "), std::string::npos) << err;
  EXPECT_EQ(llmMappingsOf(bare), 0);
  EXPECT_EQ(run("m = llm.charger(\"" + path + "\")\nt = m.tokeniseur\n? m:fermer()\n"), "vrai\n");
  EXPECT_EQ(llmMappingsOf(path), 0);
  EXPECT_EQ(run("? t:decoder(t:encoder(\"hello world\")), t:morceau(259, vrai), t.gabarit\n"),
            "hello world <|im_end|> chatml\n");
}

// A streaming procedure may generate with another model while its own turn
// is under way (the engine is free between pieces); on its own
// conversation the call is refused.
TEST_F(LlmPkg, FluxGeneratesWithAnotherModel) {
  EXPECT_EQ(run(avecModele("m2 = llm.charger(\"" + path +
                           "\")\n"
                           "c2 = m2:conversation(\"s\")\n"
                           "c2.echantillonnage = {glouton=vrai, biais={[98]=100}}\n"
                           "x2 = m2:contexte(64)\n"
                           "autres = {}\n"
                           "fonction aussi(p)\n"
                           "  autres[#autres + 1] = c2:demander(\"q\", {maxtokens=2}).texte\n"
                           "  autres[#autres + 1] = x2:evaluer({104}):argmax() >= 0\n"
                           "finfonction\n"
                           "r = c:demander(\"q\", {maxtokens=3, flux=@aussi})\n"
                           "? r.texte, #autres, autres[1], autres[2], #c2.historique\n")),
            "aaa 6 bb vrai 6\n");
}

// During its own turn a conversation reads as it stood before the turn
// (history, messages, tokens, status, prompt), and enregistrer saves that;
// the turn's messages appear once it is over.
TEST_F(LlmPkg, ReadsDuringATurnSeeTheStateBeforeIt) {
  const std::string saved = dir.file("pendant.json");
  EXPECT_EQ(
      run(avecModele("c:demander(\"avant\", {maxtokens=2})\n"
                     "fonction etat()\n"
                     "  retourner {#c.historique, #c.messages, c.tokens, c:etat(), c:prompt(), #c:tokensprompt()}\n"
                     "finfonction\n"
                     "avant = etat()\n"
                     "vu = nul\n"
                     "fonction lit(p)\n"
                     "  si vu = nul\n"
                     "    vu = etat()\n"
                     "    c:enregistrer(\"" +
                     saved +
                     "\")\n"
                     "  finsi\n"
                     "finfonction\n"
                     "r = c:demander(\"q\", {maxtokens=3, flux=@lit})\n"
                     "? avant[1], avant[2], avant[3] > 0, avant[6] > 0\n"
                     "pour i = 1 a 6\n  ? i, vu[i] = avant[i]\nfinpour\n"
                     "? #c.historique, c.tokens > avant[3], c:prompt() = avant[5]\n"
                     "c3 = m:conversation(\"Tu es bref.\")\n"
                     "? c3:charger(\"" +
                     saved + "\"), c3:prompt() = avant[5]\n")),
      "2 3 vrai vrai\n1 vrai\n2 vrai\n3 vrai\n4 vrai\n5 vrai\n6 vrai\n4 vrai faux\n2 vrai\n");
}

// The settings a turn reads stay as they are until it ends: a write from
// the streaming procedure (or any other thread) is refused.
TEST_F(LlmPkg, FluxCannotChangeItsBusyConversation) {
  EXPECT_EQ(run(avecModele("fonction change(p)\n  c.echantillonnage = {temperature=1}\nfinfonction\n"
                           "fonction arrets(p)\n  c.arrets = {\"x\"}\nfinfonction\n"
                           "pour chaque _, f dans {@change, @arrets}\n"
                           "  essayer\n    c:demander(\"q\", {maxtokens=3, flux=f})\n"
                           "  capturer e\n    ? e\n  finessayer\n"
                           "finpour\n"
                           "c.maxtokens = 7\n"
                           "? #c.historique, c.maxtokens, c.echantillonnage.biais[97]\n")),
            "echantillonnage : contexte occupé par un autre fil\narrets : contexte occupé par un autre fil\n"
            "0 7 100\n");
}

// Perplexity and the best tokens against numpy: the logits after each id
// (one evaluation per id), the perplexity of the same ids, and l:meilleurs
// of the last vector.
TEST_F(LlmPkg, PerplexiteAndMeilleursEqualNumpy) {
  run(
      avecModele("t = m.tokeniseur\n"
                 "texte = \"hello world, hello again: the cat sat on the mat.\"\n"
                 "ids = t:encoder(texte, vrai, faux)\n"
                 "x = m:contexte(512)\n"
                 "rows = {}\n"
                 "pour i = 1 a #ids\n  rows[i] = x:evaluer(ids[i]):liste()\nfinpour\n"
                 "l = x:evaluer({104, 101, 108})\n"
                 "best = {}\n"
                 "pour chaque _, b dans l:meilleurs(8)\n  best[#best + 1] = {b.id, b.proba}\nfinpour\n"));
  const std::string doc = rawToString(value("json({ids, rows, m:perplexite(texte), l:liste(), best})"));
  const std::string file = dir.file("numpy.json");
  std::ofstream(file) << doc;
  EXPECT_EQ(llm::test::commandOutput("/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/pkg/numpy_ref.py' '" +
                                     file + "'"),
            "ok\n");
}

// llm.prompt with the chatml layout renders what python's jinja2 renders
// from the template the test model carries.
TEST_F(LlmPkg, PromptEqualsJinja2) {
  llm::GgufFileRef g = llm::openGguf(path);
  const std::string tpl = llm::tokenizerFromGguf(*g)->chatTemplate;
  llm::close(*g);
  ASSERT_EQ(tpl, test::kChatmlJinja);
  // The cases, as Varno+ lists of messages and as JSON for python.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{{role=\"user\", contenu=\"Bonjour\"}}", R"([{"role": "user", "content": "Bonjour"}])"},
      {"{{role=\"system\", contenu=\"Sois bref.\"}, {role=\"user\", contenu=\"Deux\\nlignes\"}, "
       "{role=\"assistant\", contenu=\"Oui.\"}, {role=\"user\", contenu=\"Et é ?\"}}",
       R"([{"role": "system", "content": "Sois bref."}, {"role": "user", "content": "Deux\nlignes"},
           {"role": "assistant", "content": "Oui."}, {"role": "user", "content": "Et é ?"}])"},
      {"{{role=\"user\", contenu=\"\"}, {role=\"assistant\", contenu=\"  espaces  \"}}",
       R"([{"role": "user", "content": ""}, {"role": "assistant", "content": "  espaces  "}])"},
  };
  // Python's json.dumps keeps é as it is (ensure_ascii off): only the
  // quote, the backslash and the new line need escaping here.
  auto quote = [](const std::string& t) {
    std::string q = "\"";
    for (char ch : t) {
      if (ch == '\n')
        q += "\\n";
      else if (ch == '"' || ch == '\\')
        q += std::string("\\") + ch;
      else
        q += ch;
    }
    return q + "\"";
  };
  std::string json = "{\"template\": " + quote(tpl) + ", \"cases\": [";
  std::vector<std::string> ours;
  bool first = true;
  for (const auto& [varno, py] : cases)
    for (bool suite : {true, false}) {
      json += std::string(first ? "" : ", ") + "{\"messages\": " + py +
              ", \"add_generation_prompt\": " + (suite ? "true" : "false") + "}";
      first = false;
      ours.push_back(rawToString(value("llm.prompt(\"chatml\", " + varno + ", " + (suite ? "vrai" : "faux") + ")")));
    }
  json += "]}";
  const std::string file = dir.file("jinja.json");
  std::ofstream(file) << json;
  const std::string theirs = llm::test::commandOutput("/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) +
                                                      "/pkg/prompt_jinja.py' '" + file + "'");
  std::string want = "[";
  for (size_t i = 0; i < ours.size(); ++i) want += (i ? ", " : "") + quote(ours[i]);
  want += "]";
  EXPECT_EQ(theirs, want);
}

// l:liste() after a 16-token prompt against llama.cpp's distribution
// (tests/llm/pkg/llama_fixtures.sh wrote it): logits are known up to a
// constant, so both vectors are taken relative to their largest value.
TEST_F(LlmPkg, LogitsEqualLlamaCpp) {
  std::ifstream in(std::string(KBVARNO_TEST_LLM_DIR) + "/pkg/llama_logits.txt");
  std::string comment, prompt, logs;
  std::getline(in, comment);
  std::getline(in, prompt);
  std::getline(in, logs);
  ASSERT_FALSE(logs.empty());
  std::vector<double> theirs;
  {
    std::istringstream ls(logs);
    for (std::string w; ls >> w;) theirs.push_back(w == "-inf" ? -INFINITY : std::stod(w));
  }
  ASSERT_EQ(theirs.size(), 261u);
  std::string ids;
  {
    std::istringstream ps(prompt);
    int n = 0;
    for (std::string w; ps >> w; ++n) ids += (ids.empty() ? "" : ", ") + w;
    ASSERT_EQ(n, 16);
  }
  run(avecModele("x = m:contexte(64)\nl = x:evaluer({" + ids + "})\n"));
  std::vector<double> ours;
  for (const Value& v : listItems(value("l:liste()"))) ours.push_back(v.kind == vkInt ? double(v.i) : v.n);
  ASSERT_EQ(ours.size(), 261u);
  const double ourMax = *std::max_element(ours.begin(), ours.end());
  const double theirMax = *std::max_element(theirs.begin(), theirs.end());
  double largest = 0;
  for (double z : ours) largest = std::max(largest, std::fabs(z));
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_NEAR(ours[i] - ourMax, theirs[i] - theirMax, 1e-3 * std::max(largest, 1.0)) << "id " << i;
}

TEST_F(LlmPkg, DocumentationRows) {
  int rows = 0;
  for (const DocEntry& d : allDocs())
    if (d.package == "llm") ++rows;
  EXPECT_EQ(rows, 57);
}

}  // namespace
}  // namespace varno
