/*
 * Lets scripts build tokenizers, models and training datasets, and hands the work to the training
 * engine. A tokenizer comes first: new models and datasets are made from one, while a model loaded
 * from a path is not given any. The entry functions turn script values into plain C++ values,
 * apply defaults, refuse bad combinations and wrap the engine's result as a script object. BPE
 * training, model loading and dataset building go through runUnlocked, with the result assigned
 * from inside the lambda; the remaining functions do without it.
 */
#include "train/pkg_entrainement.h"

#include <exception>
#include <string>
#include <vector>

#include "base/text.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "llm/conversation/templates.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "llm/script/tokenizer_class.h"
#include "train/dataset.h"
#include "train/modelfile/modelfile.h"
#include "train/nn/model.h"
#include "train/tokentrain.h"
#include "train/train.h"
#include "train/script/training_classes.h"

namespace varno {

namespace {

// Used when the script leaves the list out. The five entries count toward the smallest vocabulary
// that enTokeniseur accepts.
const std::vector<std::string> kEnSpeciaux = {"<|bos|>", "<|eos|>", "<|pad|>", "<|im_start|>", "<|im_end|>"};

// Works on its own copy and changes only ASCII A to Z, so the bytes of accented UTF-8 characters
// pass through untouched.
std::string enMinuscules(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// An unlisted name falls back to the Llama BPE kind instead of raising an error, and that is also
// how the default mode "llama3" gets its value. "GPT2" and "gpt2" choose the same kind.
llm::PreKind enPreDe(const std::string& mode) {
  const std::string m = enMinuscules(mode);
  if (m == "qwen2" || m == "qwen") return llm::PreKind::pkQwen2;
  if (m == "gpt2") return llm::PreKind::pkGpt2;
  return llm::PreKind::pkLlamaBpe;
}

ValueList enTokeniseur(Interp& ctx, const ValueList& args) {
  const std::vector<std::string> textes = toStrings(ctx, arg(args, 1));
  const LTable* o = optsArg(args, 2);
  const std::vector<std::string> speciaux = has(o, "speciaux") ? toStrings(ctx, field(o, "speciaux")) : kEnSpeciaux;
  const int64_t taille = optField(o, "taille", int64_t(2048));
  const std::string mode = optField(o, "mode", "llama3");
  const int64_t frequenceMin = optField(o, "frequencemin", int64_t(2));
  if (textes.empty()) rtError("tokeniseur : texte d'apprentissage attendu");
  const int64_t minimum = 256 + int64_t(speciaux.size());
  // Strictly greater: the byte tokens and special tokens already fill the minimum, so at least one
  // place must remain for a learned merge. With the five default tokens 261 is refused and 262 is
  // the smallest size accepted.
  if (taille <= minimum) rtError("tokeniseur : taille > " + std::to_string(minimum) + " attendue");
  llm::TokenizerRef tok;
  runUnlocked(
      ctx, "tokeniseur", [&] { tok = train::trainBpe(textes, taille, speciaux, frequenceMin, enPreDe(mode), false); },
      nativeErrorText);
  return {tokenizerV(tok)};
}

ValueList enTokeniseurOctets(Interp& ctx, const ValueList& args) {
  const std::vector<std::string> speciaux = arg(args, 1).isNil() ? kEnSpeciaux : toStrings(ctx, arg(args, 1));
  return {tokenizerV(train::byteLevelTokenizer(speciaux))};
}

ValueList enNouveau(Interp& ctx, const ValueList& args) {
  const llm::TokenizerRef tok = checkTok(ctx, args, 1, "nouveau");
  const LTable* o = optsArg(args, 2);
  const int64_t dimension = optField(o, "dimension", int64_t(256));
  const int64_t tetes = optField(o, "tetes", int64_t(4));
  const int64_t tetesKv = optField(o, "tetes_kv", int64_t(0));
  const int64_t couches = optField(o, "couches", int64_t(4));
  const int64_t cache = optField(o, "cache", int64_t(0));
  const int64_t contexte = optField(o, "contexte", int64_t(256));
  const double baseRope = optField(o, "base_rope", 10000.0);
  const bool lies = optField(o, "lies", true);
  const std::string nom = optField(o, "nom", "quorex-mini");
  const int64_t graine = optField(o, "graine", int64_t(42));
  // The width is divided evenly among the heads: 256 over 4 heads gives 64 each, while 250 over 4
  // is refused. The tests for positive values come first so that the remainder is never taken with
  // zero heads.
  if (dimension <= 0 || tetes <= 0 || dimension % tetes != 0)
    rtError("nouveau : dimension doit être un multiple de tetes");
  // Rotary position embedding turns the values of a head in pairs, so the width per head must be
  // even: 12 over 4 heads passes the test above with 3 each and is refused here.
  if ((dimension / tetes) % 2 != 0) rtError("nouveau : dimension / tetes doit être pair (RoPE)");
  // Zero, the default, skips this test and is handed to newModelConfig as it is. A positive count
  // must split the heads into equal groups: 8 heads accept 2 or 4 but not 3.
  if (tetesKv > 0 && tetes % tetesKv != 0) rtError("nouveau : tetes doit être un multiple de tetes_kv");
  const llm::ModelConfig cfg = nativeGuarded("nouveau : ", [&] {
    return train::newModelConfig(llm::vocabSize(*tok), dimension, couches, tetes, tetesKv, cache, baseRope, contexte,
                                 lies, nom);
  });
  return {transfoV(nativeGuarded("nouveau : ", [&] { return train::newTransformer(cfg, tok, graine); }))};
}

ValueList enCharger(Interp& ctx, const ValueList& args) {
  const std::string chemin = checkPath(ctx, args, 1, "charger");
  const LTable* o = optsArg(args, 2);
  const std::string mode = enMinuscules(optField(o, "mode", "lora"));
  train::TrainMode tm;
  if (mode == "complet" || mode == "full") {
    tm = train::TrainMode::tmFull;
  } else if (mode == "lora") {
    tm = train::TrainMode::tmLora;
  } else {
    rtError("charger : mode « lora » ou « complet » attendu");
  }
  // Starts from the engine's LoRA defaults and overwrites only the fields the script names. The
  // options are read in both modes, and loadForTraining receives the mode next to them.
  train::LoraConfig lora = train::defaultLora();
  lora.rank = optField(o, "rang", lora.rank);
  lora.alpha = optField(o, "alpha", lora.alpha);
  if (has(o, "cibles")) lora.targetNames = toStrings(ctx, field(o, "cibles"));
  const int64_t graine = optField(o, "graine", int64_t(42));
  const int64_t fils = optField(o, "fils", int64_t(0));
  train::TransformerRef model;
  runUnlocked(
      ctx, "charger", [&] { model = train::loadForTraining(chemin, tm, lora, graine, fils); }, nativeErrorText);
  return {transfoV(model)};
}

ValueList enTextes(Interp& ctx, const ValueList& args) {
  const llm::TokenizerRef tok = checkTok(ctx, args, 1, "textes");
  std::string texte;
  // Tracks the first text explicitly instead of testing whether texte is empty: an empty first
  // text followed by "b" must still give a newline before "b", and the other test would lose it.
  bool premier = true;
  for (const std::string& t : toStrings(ctx, arg(args, 2))) {
    if (!premier) texte += "\n";
    texte += t;
    premier = false;
  }
  const LTable* o = optsArg(args, 3);
  const int64_t graine = optField(o, "graine", int64_t(1));
  const bool bos = optField(o, "bos", true);
  train::DatasetRef d;
  runUnlocked(
      ctx, "textes", [&] { d = train::newTextDataset(*tok, texte, graine, bos); }, nativeErrorText);
  return {donneesV(d)};
}

// Passes on the paths alone; the files are read by the engine while the lock is released. The seed
// is a positional argument here, not an option as in enTextes.
ValueList enFichiers(Interp& ctx, const ValueList& args) {
  const llm::TokenizerRef tok = checkTok(ctx, args, 1, "fichiers");
  const std::vector<std::string> chemins = toStrings(ctx, arg(args, 2));
  const int64_t graine = optInt(ctx, args, 3, "fichiers", 1);
  train::DatasetRef d;
  runUnlocked(
      ctx, "fichiers", [&] { d = train::newTextDatasetFromFiles(*tok, chemins, graine); }, nativeErrorText);
  return {donneesV(d)};
}

// Turns each item of the third argument into one conversation, led by the same system message when
// one is given. The chat template is resolved against the tokenizer and defaults to "chatml".
ValueList enDialogues(Interp& ctx, const ValueList& args) {
  const llm::TokenizerRef tok = checkTok(ctx, args, 1, "dialogues");
  const llm::ChatTemplate tpl = templateOf(optStr(ctx, args, 2, "dialogues", "chatml"), tok.get());
  const LTable* o = optsArg(args, 4);
  const std::string systeme = optField(o, "systeme", "");
  const int64_t graine = optField(o, "graine", int64_t(1));
  std::vector<std::vector<llm::ChatMessage>> conversations;
  for (const Value& item : listItems(arg(args, 3))) {
    std::vector<llm::ChatMessage> conv;
    if (!systeme.empty()) conv.push_back({llm::ChatRole::system, systeme});
    // A table without list items is one message or one question and
    // answer: it stands for a conversation of its own.
    const bool seul = item.kind == vkTable && rawLen(*item.t) == 0;
    // A lone table is wrapped in a one-item list so that toMessages receives a list in both cases.
    // Two lone tables give two conversations, whereas one item that lists two messages gives a
    // single conversation.
    const std::vector<llm::ChatMessage> msgs = toMessages(ctx, seul ? listV({item}) : item);
    conv.insert(conv.end(), msgs.begin(), msgs.end());
    conversations.push_back(std::move(conv));
  }
  if (conversations.empty()) rtError("dialogues : liste vide");
  train::DatasetRef d;
  runUnlocked(
      ctx, "dialogues", [&] { d = train::newChatDataset(*tok, tpl, conversations, graine); }, nativeErrorText);
  return {donneesV(d)};
}

// Template and system text are positional here, and the template defaults to "auto" instead of
// "chatml". The seed is fixed at 1, the value the other dataset functions use by default.
ValueList enJsonl(Interp& ctx, const ValueList& args) {
  const std::string chemin = checkPath(ctx, args, 1, "jsonl");
  const llm::TokenizerRef tok = checkTok(ctx, args, 2, "jsonl");
  const llm::ChatTemplate tpl = templateOf(optStr(ctx, args, 3, "jsonl", "auto"), tok.get());
  const std::string systeme = optStr(ctx, args, 4, "jsonl", "");
  train::DatasetRef d;
  runUnlocked(
      ctx, "jsonl", [&] { d = train::loadChatJsonl(chemin, *tok, tpl, systeme, 1); }, nativeErrorText);
  return {donneesV(d)};
}

ValueList enGabarit(Interp& ctx, const ValueList& args) {
  const llm::TokenizerRef tok = checkTok(ctx, args, 1, "gabarit");
  return {strV(llm::chatTemplateName(llm::detectTemplate(*tok)))};
}

ValueList enConfiguration(Interp&, const ValueList&) { return {reglagesV(train::defaultTrainConfig())}; }

// openEntrainement binds just these rows, so a new function needs one to be reachable. The
// defaults written in the signatures are text only and must be changed together with the optField
// calls above, for example taille=2048 or graine=42.
constexpr NativeDef kEnFns[] = {
    {"tokeniseur", "entrainement.tokeniseur(textes[, {taille=2048, speciaux=, frequencemin=2, mode=\"llama3\"}])",
     "Apprend un tokeniseur BPE niveau octet (compatible llama.cpp).", enTokeniseur},
    {"tokeniseuroctets", "entrainement.tokeniseuroctets([speciaux])", "Tokeniseur minimal (256 octets + spéciaux).",
     enTokeniseurOctets},
    {"nouveau",
     "entrainement.nouveau(tok, {dimension=256, couches=4, tetes=4, tetes_kv=, cache=, contexte=256, nom=, graine=42})",
     "Nouveau modèle Transformer (architecture Llama).", enNouveau},
    {"charger", "entrainement.charger(chemin[, {mode=\"lora\", rang=8, alpha=16, cibles={\"q\",\"k\",\"v\",\"o\"}}])",
     "Charge un GGUF à spécialiser : LoRA (poids gelés) ou complet.", enCharger},
    {"textes", "entrainement.textes(tok, texte[, {graine=, bos=vrai}])", "Données de pré-entraînement (texte continu).",
     enTextes},
    {"fichiers", "entrainement.fichiers(tok, chemins)", "Données de pré-entraînement lues dans des fichiers.",
     enFichiers},
    {"dialogues", "entrainement.dialogues(tok, gabarit, dialogues[, {systeme=}])",
     "Données de dialogue (seules les réponses sont apprises).", enDialogues},
    {"jsonl", "entrainement.jsonl(chemin, tok[, gabarit=\"auto\", systeme])", "Dialogues lus dans un fichier JSONL.",
     enJsonl},
    {"gabarit", "entrainement.gabarit(tok)", "Gabarit de conversation adapté au tokeniseur.", enGabarit},
    {"configuration", "entrainement.configuration()", "Réglages d'entraînement par défaut.", enConfiguration},
};

// The objects' methods documented with the package, without functions of
// their own here (the classes carry them).
constexpr NativeDef kEnDocMethodes[] = {
    {"entrainer",
     "m:entrainer(donnees[, {etapes, lot, sequence, accumulation, lr, lrmin, echauffement, decroissance, ecretage, "
     "evaluation, lotsevaluation, journal, sauvegarde, chemin, echantillon, amorce, graine, validation, optimiseur, "
     "rappel}])",
     "Entraîne le modèle ; renvoie l'optimiseur (pour reprendre). rappel=@proc(journal) reçoit {etape, perte, "
     "validation, lr, norme, vitesse, duree}."},
    {"parametres", "m:parametres()", "Liste des tenseurs entraînables."},
    {"nombreparametres", "m:nombreparametres([tous=faux])", "Nombre de paramètres."},
    {"optimiseur", "m:optimiseur([{lr=, decroissance=}])", "AdamW sur les paramètres du modèle."},
    {"enregistrer", "m:enregistrer(chemin[, type=\"f32\"])",
     "Exporte un vrai fichier GGUF (llm.charger, llama.cpp, Ollama)."},
    {"enregistrerlora", "m:enregistrerlora(chemin)", "Enregistre l'adaptateur LoRA."},
    {"sauvegarder", "m:sauvegarder(optimiseur, prefixe)", "Point de sauvegarde (modèle ou adaptateur + optimiseur)."},
    {"evaluer", "m:evaluer(donnees[, lots=4, lot=8, sequence=64])", "Perte moyenne (exp(perte) = perplexité)."},
    {"generer", "m:generer(amorce[, {maxtokens=50, temperature=0.8}])",
     "Génère un texte (surveillance de l'entraînement) ; propriétés : tokeniseur, mode, config, gabarit."},
    {"separer", "d:separer([fraction=0.1])", "Sépare en {entrainement, validation}."},
    {"taille", "d:taille()", "Nombre de tokens (texte) ou de dialogues."},
    {"pluslong", "d:pluslong()", "Longueur du plus long dialogue (tokens)."},
};

Value openEntrainement(Interp&) {
  auto lib = newLib();
  fns(*lib, kEnFns);
  return tableV(lib);
}

}  // namespace

// The header declares these spans extern, which gives them external linkage although they are
// const. They only view the arrays above, whose static storage keeps the views valid.
const std::span<const NativeDef> kEntrainementFonctions{kEnFns};
const std::span<const NativeDef> kEntrainementDocMethodes{kEnDocMethodes};

void registerEntrainement() {
  registerPackage({"entrainement", "Créer et entraîner des modèles de langage : tokeniseur, Transformer, LoRA, GGUF",
                   false, openEntrainement, [] {
                     // Function rows come first, then the method rows, which carry no function and
                     // serve the documentation alone.
                     return docs("entrainement", {kEntrainementFonctions, kEntrainementDocMethodes});
                   }});
}

}  // namespace varno
