// The script classes tokeniseur and image and the shared conversions, run
// as Varno+ snippets through essai_llm: exact results and exact messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/json.h"
#include "llm/errors.h"
#include "llm/gguf/reader.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "llm/tokenizer/vocab.h"
#include "tests/llm/script_fixture.h"
#include "tests/llm/test_util.h"

namespace varno::test {
namespace {

// ---------------------------------------------------------------------------
// Boxes and their metatable

TEST_F(ScriptClasses, ClassFieldsUnknownReadOnlyAndNonStringKeys) {
  // Reading an unknown field or a numeric key gives nul instead of an error, and property names
  // ignore case. The size 261 means that valid token ids run from 0 to 260.
  EXPECT_EQ(run("t = essai_llm.tok()\n? t.inconnu_champ = nul\n? t[1] = nul\n? t.TAILLE\n"), "vrai\nvrai\n261\n");
  // Writes are stricter than reads: unknown names, existing properties, methods and numeric keys
  // are all refused with the same message. The name shown has its ASCII letters lowered, so Taille
  // becomes taille, while the ê of tête comes back as a capital Ê that this lowering leaves alone.
  // A numeric key has no name to show, hence the empty quotes.
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"t = essai_llm.tok()\nt.inconnu_champ = 1\n",
       "propriété « inconnu_champ » inconnue ou en lecture seule (tokeniseur)"},
      {"t = essai_llm.tok()\nt.Taille = 1\n", "propriété « taille » inconnue ou en lecture seule (tokeniseur)"},
      {"t = essai_llm.tok()\nt.tête = 1\n", "propriété « tÊte » inconnue ou en lecture seule (tokeniseur)"},
      {"t = essai_llm.tok()\nt[1] = 1\n", "propriété «  » inconnue ou en lecture seule (tokeniseur)"},
      {"t = essai_llm.tok()\nt.encoder = 1\n", "propriété « encoder » inconnue ou en lecture seule (tokeniseur)"},
      {"i = essai_llm.image(2, 2)\ni.largeur = 5\n", "propriété « largeur » inconnue ou en lecture seule (image)"},
  };
  for (const Case& c : cases) EXPECT_ERROR_ENDS(c.src, c.message);
}

// A colon call passes the object as argument 1. With a dot, the first written argument takes that
// place, so "a" or 0 is checked as the object and refused, and the message points to the colon.
TEST_F(ScriptClasses, MethodsCalledWithADotNameTheirClass) {
  EXPECT_ERROR_ENDS("t = essai_llm.tok()\n? t.encoder(\"a\")\n",
                    "argument n°1 invalide pour « encoder » (tokeniseur attendu (appelez la méthode avec « : »))");
  EXPECT_ERROR_ENDS("i = essai_llm.image(1, 1)\n? i.pixel(0, 0)\n",
                    "argument n°1 invalide pour « pixel » (image attendu (appelez la méthode avec « : »))");
  // An object of another class is refused the same way.
  EXPECT_ERROR_ENDS("t = essai_llm.tok()\ni = essai_llm.image(1, 1)\n? i.pixel(t, 0, 0)\n",
                    "argument n°1 invalide pour « pixel » (image attendu (appelez la méthode avec « : »))");
}

// Two tokenizers share one metatable, compared by address, while an image has another. The class
// name can be read both from the object's typeName and from the metatable's __NAME entry.
TEST_F(ScriptClasses, OneMetatablePerClassAndThread) {
  Value a = value("essai_llm.tok()"), b = value("essai_llm.tok()"), c = value("essai_llm.image(1, 1)");
  ASSERT_EQ(a.kind, vkUser);
  EXPECT_EQ(a.u->meta.get(), b.u->meta.get());
  EXPECT_NE(a.u->meta.get(), c.u->meta.get());
  EXPECT_EQ(a.u->typeName, "tokeniseur");
  EXPECT_EQ(c.u->typeName, "image");
  EXPECT_EQ(rawGetStr(*a.u->meta, "__NAME").str(), "tokeniseur");
}

// A class of the test alone: a method and a property share the name
// "valeur" (the method wins), "panne" is a property whose getter fails.
TEST_F(ScriptClasses, MethodsHidePropertiesAndGetterErrorsKeepTheirFrame) {
  // The class is built by hand here instead of through essai_llm, so a name clash and a failing
  // getter can be set up without touching the real classes.
  Ref<NativeClass> c = newNativeClass("essai");
  fn(*c->methods, "valeur", [](Interp&, const ValueList&) -> ValueList { return {strV("méthode")}; });
  getter(*c, "valeur", [](Interp&, HostObject&) { return strV("propriété"); });
  getter(*c, "taille", [](Interp&, HostObject&) { return intV(3); });
  getter(*c, "panne", [](Interp&, HostObject&) -> Value { rtError("lecture impossible"); });
  // The global is stored in capitals because scripts that write obj look it up as OBJ; the globals
  // D, G, M and CHEMIN in the other tests follow the same rule.
  rawSet(*sr.interp().globals, strV("OBJ"), wrapBox(*c, new HostObject()));
  // Two passes over the same expressions must print the same line, so a first lookup may not
  // change what later ones find. The property is reached as taille, Taille and a quoted key, 3
  // each time, and the unknown name and the numeric key both compare equal to nul.
  EXPECT_EQ(
      run("pour i = 1 a 2\n ? obj:valeur(), obj.taille, obj.Taille, obj['taille'], obj.inconnu = nul, obj[2] = nul\n"
          "finpour\n"),
      "méthode 3 3 3 vrai vrai\nméthode 3 3 3 vrai vrai\n");
  // Field access, a method call and a quoted key in another case all reach the getter. In
  // obj:panne() the lookup itself fails, before anything could be called.
  for (const char* src : {"? obj.panne\n", "? obj:panne()\n", "? obj['Panne']\n"}) {
    try {
      run(src);
      ADD_FAILURE() << src;
    } catch (const VarnoError& e) {
      EXPECT_EQ(e.message, "main.prg:1: lecture impossible") << src;
      // The getter runs inside the class's index function, so the trace shows essai.index as a
      // built-in frame above the script line.
      EXPECT_EQ(e.trace, "pile d'appels :\n  [intégrée] essai.index\n  main.prg:1 dans programme principal") << src;
    }
  }
  // The class and its metatable hold each other until the class lets go.
  c->meta = nullptr;
}

// Its text is empty and it is none of the library's own error classes, so the fallback has to work
// from the C++ type itself.
struct VideException : std::exception {
  const char* what() const noexcept override { return ""; }
};

// An empty message falls back to the type's name without its namespaces, so llm::GgufError shows
// as GgufError. A message with text is passed through unchanged, as the last check shows.
TEST(NativeErrorText, EmptyMessagesShowAReadableTypeName) {
  EXPECT_EQ(nativeErrorText(llm::GgufError("")), "GgufError");
  EXPECT_EQ(nativeErrorText(llm::QuantError("")), "QuantError");
  EXPECT_EQ(nativeErrorText(llm::ChatError("")), "ChatError");
  EXPECT_EQ(nativeErrorText(IOError("")), "IOError");
  EXPECT_EQ(nativeErrorText(VideException()), "VideException");
  EXPECT_EQ(nativeErrorText(llm::GgufError("fichier tronqué")), "fichier tronqué");
}

// ---------------------------------------------------------------------------
// Conversions

TEST_F(ScriptClasses, ListsOfIntegersAndNumbers) {
  // Inside a list, conversion is lenient: the whole-valued 2.0, the text "3" and the logical vrai
  // become 2, 3 and 1.
  EXPECT_EQ(toInts("f", value("{1, 2.0, \"3\", vrai}")), (std::vector<int64_t>{1, 2, 3, 1}));
  // A bare number counts as a list of one. Nul, or a table with named keys alone, counts as an
  // empty list and raises nothing.
  EXPECT_EQ(toInts("f", value("7")), (std::vector<int64_t>{7}));
  EXPECT_EQ(toInts("f", value("7.0")), (std::vector<int64_t>{7}));
  EXPECT_TRUE(toInts("f", Value()).empty());
  EXPECT_TRUE(toInts("f", value("{nom = 1}")).empty());
  EXPECT_EQ(toFloats("f", value("{1, 2.5}")), (std::vector<float>{1.0f, 2.5f}));
  EXPECT_EQ(toFloats("f", value("0.1")), (std::vector<float>{0.1f}));
  // The flag ints picks toInts or toFloats for the expression. A value of an unsuitable type has
  // that type named in the message, while a number or list item that fails to convert gets the
  // short form.
  struct Case {
    const char* expr;
    bool ints;
    const char* message;
  } cases[] = {
      {"7.5", true, "f : liste d'entiers attendue"},
      {"{1.5}", true, "f : liste d'entiers attendue"},
      {"\"7\"", true, "f : liste d'entiers attendue, chaine reçu"},
      {"vrai", true, "f : liste d'entiers attendue, logique reçu"},
      {"{\"x\"}", false, "f : liste de nombres attendue"},
      {"\"2\"", false, "f : liste de nombres attendue, chaine reçu"},
      {"essai_llm.garder", false, "f : liste de nombres attendue, procedure reçu"},
  };
  for (const Case& c : cases) {
    // Evaluated outside the try block, so an error in the expression itself is not taken for the
    // conversion error under test.
    Value v = value(c.expr);
    try {
      if (c.ints)
        toInts("f", v);
      else
        toFloats("f", v);
      ADD_FAILURE() << c.expr;
    } catch (const VarnoError& e) {
      EXPECT_EQ(e.message, c.message) << c.expr;
    }
  }
}

// These conversions treat absence as emptiness: nul gives no strings, and a plain number or a
// table of named keys has no list items. Numbers turn into their text, so 12 becomes "12".
TEST_F(ScriptClasses, StringsListsAndJson) {
  EXPECT_TRUE(toStrings(sr.interp(), Value()).empty());
  EXPECT_EQ(toStrings(sr.interp(), value("12")), (std::vector<std::string>{"12"}));
  EXPECT_EQ(toStrings(sr.interp(), value("{\"a\", 2}")), (std::vector<std::string>{"a", "2"}));
  EXPECT_TRUE(listItems(value("{a = 1}")).empty());
  EXPECT_TRUE(listItems(intV(3)).empty());
  // An empty vector still yields a table, of length 0, not nul, so a script can take its length
  // without a check.
  Value empty = floatsV({});
  ASSERT_EQ(empty.kind, vkTable);
  EXPECT_EQ(rawLen(*empty.t), 0);
  JsonNode node = parseJson("{\"Nom\": \"x\", \"liste\": [1, 2.5]}");
  Value j = jsonV(&node);
  ASSERT_EQ(j.kind, vkTable);
  // The raw lookup is exact about case: the key keeps the spelling of the JSON text, so Nom is
  // found and NOM is not.
  EXPECT_EQ(rawGetStr(*j.t, "Nom").str(), "x");
  EXPECT_TRUE(rawGetStr(*j.t, "NOM").isNil());
  // A null node pointer is accepted and becomes nul.
  EXPECT_TRUE(jsonV(nullptr).isNil());
}

TEST_F(ScriptClasses, SamplingOptions) {
  const llm::SamplingParams def = llm::defaultSampling(), greedy = llm::greedySampling();
  // The glouton option first swaps the base for the greedy settings, then the other options apply
  // on top: temperature ends at 0.5 while topK and the seed stay greedy.
  llm::SamplingParams p = toSampling(def, value("{glouton = vrai, temperature = 0.5}"));
  EXPECT_EQ(p.temperature, 0.5);
  EXPECT_EQ(p.topK, greedy.topK);
  EXPECT_EQ(p.seed, greedy.seed);
  // 0 is true: the greedy settings, the base's bias dropped with the rest.
  llm::SamplingParams biased = def;
  // One bias entry in the base, token 7 at 2.0, lets the checks below tell a base that is dropped
  // from one that is merged.
  biased.logitBias[7] = 2.0;
  p = toSampling(biased, value("{glouton = 0}"));
  EXPECT_EQ(p.temperature, greedy.temperature);
  EXPECT_TRUE(p.logitBias.empty());
  // A non-integral topk, a text that is no number: ignored.
  p = toSampling(def, value("{topk = 2.5, topp = \"x\", fenetre = \"12\", graine = 9}"));
  EXPECT_EQ(p.topK, def.topK);
  EXPECT_EQ(p.topP, def.topP);
  // A text that spells a number is accepted, so "12" sets the window to 12.
  EXPECT_EQ(p.repeatLastN, 12);
  EXPECT_EQ(p.seed, 9);
  // Bias: integer keys (and texts spelling one) with numeric values only;
  // existing entries stay or are replaced.
  p = toSampling(biased, value("{biais = {[15] = -100, x = 3, [\"16\"] = \"0,5\", [17] = \"non\"}}"));
  // Three entries remain: 7 from the base, 15 and 16 from the option. The key x is not an integer
  // and "non" is not a number, so both are skipped. The text "0,5" is read with a decimal comma as
  // 0.5.
  EXPECT_EQ(p.logitBias.size(), 3u);
  EXPECT_EQ(p.logitBias[15], -100.0);
  EXPECT_EQ(p.logitBias[16], 0.5);
  EXPECT_EQ(p.logitBias[7], 2.0);
  // A bias that is not a table, or options that are not a table at all, leave the base as it was
  // instead of raising an error.
  EXPECT_EQ(toSampling(def, value("{biais = 3}")).logitBias.size(), 0u);
  EXPECT_EQ(toSampling(def, value("3")).topK, def.topK);

  // The table form, and back.
  Value gv = samplingV(greedy);
  rawSet(*sr.interp().globals, strV("G"), gv);
  // Printed values show the neutral settings of the greedy form: topp and repetition are 1, the
  // other numbers are 0 and the bias table is empty.
  EXPECT_EQ(run("? g.temperature, g.topk, g.topp, g.minp, g.repetition, g.fenetre, g.presence, g.frequence, "
                "g.graine, #g.biais\n"),
            "0 0 1 0 1 0 0 0 0 0\n");
  llm::SamplingParams q = def;
  q.logitBias = {{3, -1.5}, {9, 2.0}};
  q.seed = 42;
  // The conversion back starts from fresh defaults, so the seed 42 and the two bias entries can
  // have come only through the table. The bias keys 3 and 9 leave gaps, so they must survive as
  // keys and not as list positions.
  llm::SamplingParams back = toSampling(llm::defaultSampling(), samplingV(q));
  EXPECT_EQ(back.temperature, q.temperature);
  EXPECT_EQ(back.topK, q.topK);
  EXPECT_EQ(back.topP, q.topP);
  EXPECT_EQ(back.minP, q.minP);
  EXPECT_EQ(back.repeatPenalty, q.repeatPenalty);
  EXPECT_EQ(back.repeatLastN, q.repeatLastN);
  EXPECT_EQ(back.seed, 42);
  EXPECT_EQ(back.logitBias, q.logitBias);
}

TEST_F(ScriptClasses, RolesTemplatesAndMessages) {
  // Role names are matched after trimming blanks and lowering ASCII letters, and several words
  // lead to the same role: both IA and modèle mean the assistant.
  EXPECT_EQ(roleOf("Vous"), llm::ChatRole::user);
  EXPECT_EQ(roleOf("IA"), llm::ChatRole::assistant);
  EXPECT_EQ(roleOf(" \tSystème\n"), llm::ChatRole::system);
  EXPECT_EQ(roleOf("modèle"), llm::ChatRole::assistant);
  try {
    roleOf("SYSTÈME");  // È is not an ASCII capital: not lowered
    ADD_FAILURE();
  } catch (const VarnoError& e) {
    EXPECT_EQ(e.message, "rôle inconnu : « SYSTÈME » (systeme, utilisateur, assistant)");
  }
  auto tok = essaiTokenizer();
  // An explicit name needs no tokenizer, so a null pointer is fine here. An empty name takes the
  // template from the tokenizer, which is chatml for this one, and "auto" without a tokenizer
  // stays autoDetect.
  EXPECT_EQ(templateOf("  ChatML ", nullptr), llm::ChatTemplate::chatml);
  EXPECT_EQ(templateOf("", tok.get()), llm::ChatTemplate::chatml);
  EXPECT_EQ(templateOf("auto", nullptr), llm::ChatTemplate::autoDetect);
  try {
    templateOf("vicuna", nullptr);
    ADD_FAILURE();
  } catch (const VarnoError& e) {
    EXPECT_EQ(e.message, "gabarit inconnu : « vicuna » (auto, llama3, chatml, mistral, llama2, gemma, phi3, raw)");
  }

  using M = llm::ChatMessage;
  using R = llm::ChatRole;
  // An entry with question and reponse expands into a user message and an assistant message, the
  // number 4 becoming "4"; a question alone gives just the user's. In role entries contenu wins
  // over content, a role left out means user, and absent content gives an empty text. Five entries
  // therefore produce six messages.
  EXPECT_EQ(toMessages(sr.interp(), value("{{question = \"q\", reponse = 4}, {question = \"seule\"}, "
                                          "{role = \"assistant\", contenu = \"c\", content = \"en\"}, "
                                          "{content = \"en\"}, {role = \"systeme\"}}")),
            (std::vector<M>{{R::user, "q"},
                            {R::assistant, "4"},
                            {R::user, "seule"},
                            {R::assistant, "c"},
                            {R::user, "en"},
                            {R::system, ""}}));
  // A bare text in place of the list yields no messages, but a text as an item of the list is an
  // error, as is an unknown role.
  EXPECT_TRUE(toMessages(sr.interp(), value("\"texte\"")).empty());
  for (const char* bad : {"{\"texte\"}", "{{role = \"chef\"}}"}) {
    try {
      toMessages(sr.interp(), value(bad));
      ADD_FAILURE() << bad;
    } catch (const VarnoError& e) {
      EXPECT_TRUE(e.message == "message attendu : {role = ..., contenu = ...}" ||
                  e.message == "rôle inconnu : « chef » (systeme, utilisateur, assistant)")
          << e.message;
    }
  }
  // Going back to a table, the role is written in its English form, system, although the French
  // systeme is accepted on input.
  rawSet(*sr.interp().globals, strV("M"), messageV({R::system, "règle"}));
  EXPECT_EQ(run("? m.role, m.contenu\n"), "system règle\n");
}

TEST(ScriptValues, WeightTypeNames) {
  EXPECT_EQ(weightTypeName(llm::GgmlType::gtQ4_K), "q4_k");
  EXPECT_EQ(weightTypeName(llm::GgmlType::gtBF16), "bf16");
  EXPECT_EQ(weightTypeName(llm::GgmlType::gtF32), "f32");
  EXPECT_EQ(weightTypeName(llm::GgmlType(4)), "");  // a hole of the numbering
  // Looking up a type by name trims blanks and ignores case, as it does for roles. An unknown name
  // raises an error, whereas an unknown number in the other direction gives an empty name.
  EXPECT_EQ(weightTypeOf(" Q8_0\t"), llm::GgmlType::gtQ8_0);
  try {
    weightTypeOf("q7");
    ADD_FAILURE();
  } catch (const VarnoError& e) {
    EXPECT_EQ(e.message,
              "type de poids inconnu : « q7 » (f32, f16, bf16, q8_0, q6_k, q5_k, q5_0, q5_1, q4_k, q4_0, q4_1...)");
  }
}

// ---------------------------------------------------------------------------
// tokeniseur

TEST_F(ScriptClasses, TokeniseurProperties) {
  // An id that the vocabulary does not define, here bos, pad and inconnu, reads as -1. The fins
  // list holds every id that ends an answer: eos, 259, comes first, then 260.
  EXPECT_EQ(run("t = essai_llm.tok()\n? t.taille, t.bos, t.eos, t.pad, t.inconnu, t.fusions, t.type, t.ajoutebos, "
                "t.gabarit\nf = t.fins\n? #f, f[1], f[2]\n"),
            "261 -1 259 -1 -1 4 gpt2 faux chatml\n2 259 260\n");
}

TEST_F(ScriptClasses, TokeniseurMethods) {
  // With its defaults encoder recognises the marker, giving 258 for hello and 259 for <|im_end|>.
  // With both flags faux the marker is ordinary text and its 10 characters become 10 ids. Decoding
  // and morceau leave special tokens out unless the last argument is vrai. A bare id such as 104
  // decodes like a list of one, and id gives nul for a text that is no token.
  EXPECT_EQ(run("t = essai_llm.tok()\nids = t:encoder(\"hello<|im_end|>\")\n? #ids, ids[1], ids[2]\n"
                "? #t:encoder(\"<|im_end|>\", faux, faux)\n? t:decoder(ids), t:decoder({258, 259}, vrai)\n"
                "? t:decoder() = \"\", t:decoder({}) = \"\", t:decoder(104)\n"
                "? t:morceau(258), t:morceau(259) = \"\", t:morceau(259, vrai)\n"
                "? t:id(\"hello\"), t:id(\"hell\") = nul, t:estspecial(259), t:estspecial(104)\n"),
            "2 258 259\n10\nhello hello<|im_end|>\nvrai vrai h\nhello vrai <|im_end|>\n258 vrai vrai faux\n");
  // The first bad id in list order is the one reported: in {5, 261, -1} that is 261, one past the
  // last valid id 260. Arguments count the object as number 1, so the first value written in a
  // colon call is number 2.
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"? t:decoder({5, -1})", "decoder : identifiant hors limites (-1)"},
      {"? t:decoder({5, 261, -1})", "decoder : identifiant hors limites (261)"},
      {"? t:decoder(\"5\")", "decoder : liste d'entiers attendue, chaine reçu"},
      {"? t:morceau(-1)", "morceau : identifiant de token hors limites (-1, vocabulaire de 261)"},
      {"? t:estspecial(261)", "estspecial : identifiant de token hors limites (261, vocabulaire de 261)"},
      {"? t:morceau(1.5)", "argument n°2 invalide pour « morceau » (nombre entier attendu)"},
      {"? t:encoder()", "argument n°2 invalide pour « encoder » (chaîne attendue, nul reçu)"},
  };
  // Every case gets its own tokenizer line in front, so no case depends on the one before it.
  for (const Case& c : cases) EXPECT_ERROR_ENDS(std::string("t = essai_llm.tok()\n") + c.src + "\n", c.message);
}

TEST_F(ScriptClasses, TokeniseurSavedAloneReadsBack) {
  llm::test::TempDir dir;
  const std::string path = dir.file("tok.gguf");
  rawSet(*sr.interp().globals, strV("CHEMIN"), strV(path));
  EXPECT_EQ(run("? essai_llm.tok():enregistrer(chemin)\n"), "vrai\n");
  // The file is opened with the library's own reader, which checks what is on disk:
  // general.architecture must be the first key and there are no tensors. The tokenizer rebuilt
  // from it must then have the same tokens, eos id and kind.
  auto g = llm::openGguf(path);
  ASSERT_GT(g->metadata.size(), 0u);
  EXPECT_EQ(g->metadata.begin()->first, "general.architecture");
  EXPECT_EQ(g->tensors.size(), 0u);
  auto back = llm::tokenizerFromGguf(*g);
  EXPECT_EQ(back->tokens, essaiTokenizer()->tokens);
  EXPECT_EQ(back->eos, 259);
  EXPECT_EQ(llm::tokenizerKindName(back->kind), "gpt2");

  // The npm reader sees the architecture first, as "llama".
  const std::string peers = KBVARNO_TEST_PEERS;
  // The cross-check with the npm reader runs only where the package is installed and node starts;
  // elsewhere it is passed over and the rest of the test goes on. The folder is looked at first,
  // so node is not launched without need.
  if (std::filesystem::exists(peers + "/node_modules/@huggingface/gguf") &&
      std::system("node --version >/dev/null 2>&1") == 0) {
    const std::string got = llm::test::commandOutput("node '" + std::string(KBVARNO_TEST_LLM_DIR) +
                                                     "/gguf/js_readers.mjs' '" + peers + "' '" + path + "'");
    const std::string hex = "s:6c6c616d61";  // "llama"
    // The search for the first kv line begins at this reader's heading, so output printed before
    // that heading cannot satisfy the checks.
    const size_t head = got.find("== @huggingface/gguf\n");
    ASSERT_NE(head, std::string::npos) << got;
    const size_t kv = got.find("kv ", head);
    ASSERT_NE(kv, std::string::npos) << got;
    // Cuts out one line. Without a closing newline, find returns npos and the oversized length
    // makes substr stop at the end of the text.
    const std::string line = got.substr(kv, got.find('\n', kv) - kv);
    EXPECT_EQ(line.rfind("kv general.architecture ", 0), 0u) << line;
    EXPECT_NE(line.find(hex), std::string::npos) << line;
  }

  EXPECT_ERROR_ENDS("? essai_llm.tok():enregistrer(\"/dossier/absent/x.gguf\")\n",
                    "enregistrer : impossible d'écrire /dossier/absent/x.gguf");
}

// ---------------------------------------------------------------------------
// image

TEST_F(ScriptClasses, ImagePixelsAndColours) {
  // A new image is white. Reads outside it give nul and writes outside it, like the one at -1, do
  // nothing. Without a colour fixerpixel paints black, and "none" leaves the pixel as it was.
  // Half-transparent red is blended over white: green and blue become 255 * 0.5 = 127.5, stored as
  // 127.
  EXPECT_EQ(run("i = essai_llm.image(3, 2)\n? i.largeur, i.hauteur\np = i:pixel(2, 1)\n? p.r, p.g, p.b\n"
                "? i:pixel(-1, 0) = nul, i:pixel(3, 0) = nul, i:pixel(0, 2) = nul\n"
                "i:fixerpixel(0, 0)\np = i:pixel(0, 0)\n? p.r, p.g, p.b\n"
                "i:fixerpixel(1, 0, \"none\")\np = i:pixel(1, 0)\n? p.r, p.g, p.b\n"
                "i:fixerpixel(-1, 0, \"red\")\ni:fixerpixel(1, 1, {255, 0, 0, 0.5})\np = i:pixel(1, 1)\n"
                "? p.r, p.g, p.b\n"),
            "3 2\n255 255 255\nvrai vrai vrai\n0 0 0\n255 255 255\n255 127 127\n");
  EXPECT_ERROR_ENDS("i = essai_llm.image(1, 1)\ni:fixerpixel(0, 0, 5)\n",
                    "couleur attendue : \"#rrggbb\", nom (\"red\") ou {r, g, b[, a]}");
  EXPECT_ERROR_ENDS("i = essai_llm.image(1, 1)\n? i:pixel(0, 1.5)\n",
                    "argument n°3 invalide pour « pixel » (nombre entier attendu)");

  // Passed as the fallback colour, which the nul case must return unchanged.
  const media::ColorF black = media::rgb(0, 0, 0, 1.0);
  // Lists and tables with named keys are both read, and a component that is absent or not a whole
  // number counts as 0: 127.5 gives 0, while "12" and vrai give 12 and 1. Alpha defaults to 1.0,
  // but an alpha that is no number, such as "x", gives 0.0. Two components are not enough, so
  // {255, 0} is opaque black and not red.
  struct Case {
    const char* expr;
    media::ColorF want;
  } cases[] = {
      {"{255, 0}", media::rgb(0, 0, 0, 1.0)},           {"{255, 0, 0}", media::rgb(255, 0, 0, 1.0)},
      {"{255, 0, 0, 0.5}", media::rgb(255, 0, 0, 0.5)}, {"{r = 255}", media::rgb(255, 0, 0, 1.0)},
      {"{127.5, 0, 0}", media::rgb(0, 0, 0, 1.0)},      {"{\"12\", vrai, 0, \"x\"}", media::rgb(12, 1, 0, 0.0)},
      {"\"none\"", media::ColorF{0, 0, 0, 0}},          {"nul", black},
  };
  for (const Case& c : cases) {
    const media::ColorF got = colorArg(value(c.expr), black);
    // Exact comparison of the components works because the expected colours are built by the same
    // rgb function or written as zeros.
    EXPECT_TRUE(got.r == c.want.r && got.g == c.want.g && got.b == c.want.b && got.a == c.want.a) << c.expr;
  }
}

TEST_F(ScriptClasses, ImageSavesReturnTheirPath) {
  llm::test::TempDir dir;
  rawSet(*sr.interp().globals, strV("D"), strV(dir.path()));
  // The general method chooses the format from the extension, whatever its case, while the two
  // specific ones ignore it. All three return the path they were given, so a script can pass it
  // on.
  EXPECT_EQ(
      run("i = essai_llm.image(2, 1)\n? i:enregistrer(d + \"/a.PPM\") = d + \"/a.PPM\"\n"
          "? i:enregistrerppm(d + \"/b.bmp\") = d + \"/b.bmp\"\n? i:enregistrerbmp(d + \"/c.ppm\") = d + \"/c.ppm\"\n"),
      "vrai\nvrai\nvrai\n");
  // The first two bytes tell the formats apart: P6 opens a binary PPM and BM a bitmap. So b.bmp
  // really holds a PPM, and c.ppm a bitmap.
  EXPECT_EQ(llm::test::readAll(dir.file("a.PPM")).substr(0, 2), "P6");
  EXPECT_EQ(llm::test::readAll(dir.file("b.bmp")).substr(0, 2), "P6");
  EXPECT_EQ(llm::test::readAll(dir.file("c.ppm")).substr(0, 2), "BM");
  const std::string err = errorOf("? essai_llm.image(1, 1):enregistrerbmp(\"/dossier/absent/x.bmp\")\n");
  // The check covers just the part that names the method; the wording after it is left open.
  EXPECT_NE(err.find(": enregistrerbmp : "), std::string::npos) << err;
}

}  // namespace
}  // namespace varno::test

namespace varno::test {
namespace {

// ---------------------------------------------------------------------------
// piece

class PieceScript : public ScriptClasses {
 protected:
  // Runs before each test, on a fixture of its own, so the files and the global D are always
  // fresh. The PPM text is given an explicit length because its pixel bytes include zeros, at
  // which a C string would end: 11 bytes of header and 2 pixels of 3 bytes make 17.
  void SetUp() override {
    llm::test::writeAll(dir.file("a.txt"), "bonjour le monde");
    // A 2 by 1 PPM: a blue pixel, then a white one.
    llm::test::writeAll(dir.file("b.ppm"), std::string("P6\n2 1\n255\n\x00\x00\xff\xff\xff\xff", 17));
    rawSet(*sr.interp().globals, strV("D"), strV(dir.path()));
  }
  llm::test::TempDir dir;
};

TEST_F(PieceScript, PathsAndObjectsConvertAlike) {
  // A path and an existing piece are interchangeable, alone or mixed in one list, and order is
  // kept. A text file has size 16, the length of its content, with width and height 0 and no
  // image. Nul and a table without list items give no pieces, and a single path gives a list of
  // one.
  EXPECT_EQ(run("p = essai_llm.piece(d + \"/a.txt\")\n? p.nom, p.type, p.mime, p.taille, p.largeur, p.hauteur, "
                "p.image = nul\n? p.contenu\n"
                "q = essai_llm.piece(p)\n? q.nom, q.contenu = p.contenu\n"
                "l = essai_llm.pieces({d + \"/b.ppm\", p, d + \"/a.txt\"})\n? #l, l[1].nom, l[2].nom, l[3].type\n"
                "? #essai_llm.pieces(nul), #essai_llm.pieces({x = 1}), #essai_llm.pieces(d + \"/a.txt\")\n"),
            "a.txt texte text/plain 16 0 0 vrai\nbonjour le monde\na.txt vrai\n3 b.ppm a.txt texte\n0 0 1\n");
  // Attaching the same file directly in C++ supplies the expected prompt text, so its layout is
  // not repeated here. The comparison also fixes the default limit of texte at 12000.
  const llm::Attachment att = llm::attach(dir.file("a.txt"));
  EXPECT_EQ(run("? essai_llm.piece(d + \"/a.txt\"):texte()\n"), llm::toPrompt(att, 12000) + "\n");
  EXPECT_EQ(run("? essai_llm.piece(d + \"/a.txt\"):texte(3)\n"), llm::toPrompt(att, 3) + "\n");
  // The message is a std::string because one case contains the temporary folder's path. Numbers,
  // nul, logicals, objects of another class and an empty table inside a list are all refused
  // alike, whereas a path with no file behind it gets its own message.
  struct Case {
    const char* src;
    std::string message;
  } cases[] = {
      {"essai_llm.piece(3)", "essai : pièce jointe (llm.joindre) ou chemin de fichier attendu"},
      {"essai_llm.piece(nul)", "essai : pièce jointe (llm.joindre) ou chemin de fichier attendu"},
      {"essai_llm.piece(essai_llm.image(1, 1))", "essai : pièce jointe (llm.joindre) ou chemin de fichier attendu"},
      {"essai_llm.pieces(vrai)", "essai : pièce jointe (llm.joindre) ou chemin de fichier attendu"},
      {"essai_llm.pieces({d + \"/a.txt\", {}})", "essai : pièce jointe (llm.joindre) ou chemin de fichier attendu"},
      {"essai_llm.piece(d + \"/absent.txt\")", "essai : pièce jointe introuvable : " + dir.file("absent.txt")},
      {"? essai_llm.piece(d + \"/a.txt\").texte()",
       "argument n°1 invalide pour « texte » (pièce jointe attendu (appelez la méthode avec « : »))"},
      {"essai_llm.piece(d + \"/a.txt\").nom = 1", "propriété « nom » inconnue ou en lecture seule (piece)"},
  };
  for (const Case& c : cases) EXPECT_ERROR_ENDS(std::string(c.src) + "\n", c.message);
}

TEST_F(PieceScript, ImagePropertySharesThePicture) {
  // Both reads of image refer to the same picture: the red pixel set through a is seen through b,
  // and again through a piece made from p. The file's first pixel, bytes 0 0 255, reads as blue,
  // which confirms the order red, green, blue.
  EXPECT_EQ(run("p = essai_llm.piece(d + \"/b.ppm\")\n? p.type, p.largeur, p.hauteur\n"
                "a = p.image\nb = p.image\nc = a:pixel(0, 0)\n? c.r, c.g, c.b\n"
                "a:fixerpixel(1, 0, \"red\")\nc = b:pixel(1, 0)\n? c.r, c.g, c.b\n"
                "c = essai_llm.piece(p).image:pixel(1, 0)\n? c.r, c.g, c.b\n"),
            "image 2 1\n0 0 255\n255 0 0\n255 0 0\n");
  Value obj = value("essai_llm.piece(d + \"/a.txt\")");
  ASSERT_EQ(obj.kind, vkUser);
  // The type name is the plain word piece, as in the read-only error above, while argument errors
  // call the same object pièce jointe.
  EXPECT_EQ(obj.u->typeName, "piece");
}

}  // namespace
}  // namespace varno::test
