/*
 * Exposes the GGUF language-model library to scripts as the package `llm`. A call arrives as a
 * list of script values, has its arguments checked and converted to C++ values, goes to the
 * `llm::` library, and comes back as a one-element list holding the boxed or converted result.
 * initLlm hands the registry an opener and a documentation callback; the opener fills a new
 * library table from kLlmFns. Model loading and the change of thread count run outside the
 * interpreter lock, so their script arguments are read beforehand.
 */
#include "llm/pkg_llm.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "lang/api.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/native_lists.h"
#include "lang/without_lock.h"
#include "llm/answers/answers.h"
#include "llm/gguf/reader.h"
#include "llm/script/calls.h"
#include "llm/script/model_class.h"
#include "llm/script/attachment_class.h"
#include "llm/script/tokenizer_class.h"
#include "llm/model/embeddings.h"
#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "llm/tokenizer/pretokenize.h"

namespace varno {

namespace {

// The path and options are turned into plain C++ values first, so the lambda that loads the model
// touches only captured locals and no script value while the lock is released. A load that throws
// leaves before the model is boxed and before a closer is added.
ValueList llmCharger(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "charger");
  const LTable* opts = optsArg(args, 2);
  // Without a `fils` entry the count is 0, which the help text of `llm.fils` describes as using
  // every core.
  const int64_t fils = optField(opts, "fils", int64_t(0));
  const bool verbeux = truthy(field(opts, "verbeux"));
  llm::InferenceModelRef m;
  runOutsideLock(ctx, "charger", nullptr, nullptr, [&] { m = llm::loadModel(path, fils, verbeux); });
  // The reference moves into the box, so m must not be used after this line. The cast below relies
  // on modelV storing a ModelBox in v.u; if that changes, the cast has to change with it.
  Value v = modelV(std::move(m));
  // The closer keeps the object until shutdown and closes its model then,
  // unless the program did.
  Ref<ModelBox> keep(static_cast<ModelBox*>(v.u));
  // The lambda captures keep by value, so the closure owns a reference of its own and the box
  // outlives both this call and the script's last use of it. Capturing by reference would leave
  // the closer pointing at a dead local.
  addCloser(ctx, keep.get(), [keep] { closeModel(*keep); });
  return {v};
}

ValueList llmVersion(Interp&, const ValueList&) { return {strV("1.0.0")}; }

ValueList llmFils(Interp& ctx, const ValueList& args) {
  // With no argument, or nil, the setting is left alone and the call is a plain query.
  if (!arg(args, 1).isNil()) {
    // The argument is checked while the lock is still held, because a bad value raises a script
    // error and reading args belongs to the interpreter.
    const int64_t n = checkInt(ctx, args, 1, "fils");
    // Waits for a forward pass another thread runs, without the lock.
    WithoutLock unlocked(ctx);
    llm::setForwardThreads(n);
  }
  // The unlocking guard lives only inside the block above, so the result is built with the lock
  // held again. The value comes from the library rather than from n: after `llm.fils(0)` the
  // script gets the number numThreads reports.
  return {intV(llm::numThreads())};
}

// The default settings are the base and the script's table is laid over them; llmGlouton does the
// same over the greedy base.
ValueList llmEchantillonnage(Interp&, const ValueList& args) {
  return {samplingV(toSampling(llm::defaultSampling(), arg(args, 1)))};
}

ValueList llmGlouton(Interp&, const ValueList& args) {
  return {samplingV(toSampling(llm::greedySampling(), arg(args, 1)))};
}

// Starts from the default settings, not the greedy ones, so a greedy manual sampler has to be
// asked for through the argument.
ValueList llmEchantillonneur(Interp&, const ValueList& args) {
  return {samplerV(llm::newSampler(toSampling(llm::defaultSampling(), arg(args, 1))))};
}

ValueList llmJoindre(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "joindre");
  llm::Attachment a;
  // The attachment is declared outside the lambda because guardNative runs the work and the result
  // is needed after it; the name passed along identifies the script function.
  guardNative("joindre", [&] { a = llm::attach(path); });
  return {attachmentV(a)};
}

ValueList llmJoindreTexte(Interp& ctx, const ValueList& args) {
  const std::string name = checkStr(ctx, args, 1, "joindretexte");
  const std::string text = checkStr(ctx, args, 2, "joindretexte");
  return {attachmentV(llm::attachText(name, text))};
}

ValueList llmJoindreDonnees(Interp& ctx, const ValueList& args) {
  const std::string name = checkStr(ctx, args, 1, "joindredonnees");
  // Left non-const, unlike the name, so that the bytes can be moved into attachData instead of
  // copied. The string must not be read after that call.
  std::string bytes = checkStr(ctx, args, 2, "joindredonnees");
  llm::Attachment a;
  guardNative("joindredonnees", [&] { a = llm::attachData(name, std::move(bytes)); });
  return {attachmentV(a)};
}

ValueList llmExtraireJson(Interp& ctx, const ValueList& args) {
  // The argument check stays outside the try block, so a call with a wrong argument still raises
  // an error instead of returning nil.
  const std::string text = checkStr(ctx, args, 1, "extrairejson");
  // Whatever cannot be read gives nil: a reply's text is never an error.
  try {
    const JsonNode node = llm::extractJson(text);
    // Keys keep their letters as the text wrote them: the text is anyone's
    // JSON. demanderjson's answers, asked for a program, take the
    // language's upper-cased keys instead.
    return {jsonV(&node)};
  } catch (const VarnoStop&) {
    // Handlers are tried in order, so this one has to come before the general one below, which
    // could otherwise turn a request to stop the program into an ordinary nil.
    throw;
  } catch (const std::exception&) {
    return {Value()};
  }
}

ValueList llmSansBalises(Interp& ctx, const ValueList& args) {
  return {strV(llm::stripFences(checkStr(ctx, args, 1, "sansbalises")))};
}

// Both arguments become float vectors before their lengths are compared, so a conversion error is
// reported ahead of a length mismatch.
ValueList llmSimilarite(Interp&, const ValueList& args) {
  const std::vector<float> a = toFloats("similarite", arg(args, 1));
  const std::vector<float> b = toFloats("similarite", arg(args, 2));
  // Lengths 3 and 4 are refused for differing. Two empty vectors pass the size comparison, which
  // is why emptiness is tested too: they have no direction to compare.
  if (a.size() != b.size() || a.empty()) rtError("similarite : vecteurs de même longueur attendus");
  return {numV(llm::cosineSimilarity(a, b))};
}

ValueList llmPrompt(Interp& ctx, const ValueList& args) {
  const std::string name = checkStr(ctx, args, 1, "prompt");
  // No model is involved in this call, hence the null second argument; the template has to come
  // from the name alone.
  const llm::ChatTemplate t = templateOf(name, nullptr);
  // Automatic detection has nothing to work from here, so the script must name a concrete
  // template.
  if (t == llm::ChatTemplate::autoDetect) rtError("prompt : précisez le gabarit (llama3, chatml, mistral...)");
  const std::vector<llm::ChatMessage> msgs = toMessages(ctx, arg(args, 2));
  // An omitted third argument counts as true, matching `suite=vrai` in the help text.
  const bool suite = optBool(args, 3, true);
  // The last argument is the fixed text "<s>", whichever template was chosen.
  return {strV(llm::renderPrompt(t, msgs, suite, "<s>"))};
}

ValueList llmGabarits(Interp&, const ValueList&) {
  using T = llm::ChatTemplate;
  std::vector<std::string> names;
  // The list is written by hand, so a new ChatTemplate value stays invisible to scripts until it
  // is added here. It includes autoDetect, which llmPrompt refuses.
  for (T t : {T::autoDetect, T::llama3, T::chatml, T::mistral, T::llama2, T::gemma, T::phi3, T::raw})
    names.push_back(llm::chatTemplateName(t));
  return {stringsV(names)};
}

// Opens the file, builds the tokenizer and closes the file again before boxing the result. The
// tokenizer therefore has to stand on its own, without reading from the file afterwards.
ValueList llmTokeniseur(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "tokeniseur");
  llm::TokenizerRef tok;
  guardNative("tokeniseur", [&] {
    // Opening sits outside the inner try: if it throws, there is no file to close yet.
    llm::GgufFileRef g = llm::openGguf(path);
    try {
      tok = llm::tokenizerFromGguf(*g);
    } catch (...) {
      // Closes the file on failure too, then rethrows the same exception so that guardNative sees
      // the original error.
      llm::close(*g);
      throw;
    }
    llm::close(*g);
  });
  return {tokenizerV(tok)};
}

ValueList llmPredecouper(Interp& ctx, const ValueList& args) {
  const std::string text = checkStr(ctx, args, 1, "predecouper");
  // The mode is lower-cased before it is compared, so "Qwen2" and "QWEN" both select pkQwen2.
  const std::string mode = asciiLower(optStr(ctx, args, 2, "predecouper", "llama3"));
  // This initial value serves "llama3" and also any name the tests below do not match: "mistral",
  // for example, is cut up by the Llama rules without an error.
  llm::PreKind kind = llm::PreKind::pkLlamaBpe;
  if (mode == "qwen2" || mode == "qwen")
    kind = llm::PreKind::pkQwen2;
  else if (mode == "gpt2")
    kind = llm::PreKind::pkGpt2;
  return {stringsV(llm::preTokenize(text, kind))};
}

// An entry holds the script name, the call form, the help text and the function. The script name
// is repeated as a literal in the argument checks of the functions above, so renaming an entry
// means changing both places.
constexpr NativeDef kLlmFns[] = {
    {"charger", "llm.charger(chemin, {fils=0, verbeux=faux})",
     "Charge un modèle GGUF (fichier « mappé » : quasi instantané) ; renvoie un modèle.", llmCharger},
    {"version", "llm.version()", "Version de la bibliothèque quorex.", llmVersion},
    {"fils", "llm.fils([n])", "Nombre de fils de calcul (0 = tous les cœurs) ; renvoie le nombre utilisé.", llmFils},
    {"echantillonnage", "llm.echantillonnage([table])",
     "Réglages d'échantillonnage par défaut (complétés par la table) : temperature, topk, topp, minp, repetition, "
     "fenetre, presence, frequence, graine, biais.",
     llmEchantillonnage},
    {"glouton", "llm.glouton([table])", "Réglages du décodage glouton (déterministe).", llmGlouton},
    {"echantillonneur", "llm.echantillonneur([reglages])", "Échantillonneur manuel : s:tirer(logits), s:accepter(id).",
     llmEchantillonneur},
    {"joindre", "llm.joindre(chemin)", "Pièce jointe lue sur le disque (texte, CSV, JSON, PDF, PNG/BMP, WAV...).",
     llmJoindre},
    {"joindretexte", "llm.joindretexte(nom, contenu)", "Pièce jointe construite en mémoire.", llmJoindreTexte},
    {"joindredonnees", "llm.joindredonnees(nom, octets)",
     "Pièce jointe à partir d'octets (le type est déduit du nom et du contenu).", llmJoindreDonnees},
    {"extrairejson", "llm.extrairejson(texte)", "Premier objet JSON trouvé dans un texte (table) ou nul.",
     llmExtraireJson},
    {"sansbalises", "llm.sansbalises(texte)", "Retire les balises ``` d'un bloc de code.", llmSansBalises},
    {"similarite", "llm.similarite(v1, v2)", "Similarité cosinus de deux vecteurs (m:vecteur).", llmSimilarite},
    {"prompt", "llm.prompt(gabarit, messages[, suite=vrai])",
     "Texte d'un dialogue {{role=, contenu=}...} mis en forme (llama3, chatml, mistral, llama2, gemma, phi3).",
     llmPrompt},
    {"gabarits", "llm.gabarits()", "Liste des gabarits de conversation.", llmGabarits},
    {"tokeniseur", "llm.tokeniseur(chemin)", "Tokeniseur seul lu dans un fichier GGUF.", llmTokeniseur},
    {"predecouper", "llm.predecouper(texte[, mode])", "Pré-découpage avant BPE (llama3, qwen2, gpt2).", llmPredecouper},
};

// The objects' members, documented here; the classes register them.
constexpr NativeDef kLlmObjetsDocs[] = {
    {"conversation",
     "m:conversation({systeme=, contexte=4096, maxtokens=512, echantillonnage=, gabarit=\"auto\", langue=\"fr\", "
     "arrets=})",
     "Nouvelle conversation (le texte seul est accepté comme prompt système)."},
    {"contexte", "m:contexte([taille])", "Contexte brut (cache KV) : evaluer, completer, generer."},
    {"decrire", "m:decrire()", "Résumé du modèle."},
    {"vecteur", "m:vecteur(texte)", "Vecteur (embedding) d'un texte."},
    {"perplexite", "m:perplexite(texte)", "Perplexité d'un texte (plus elle est basse, plus le texte est attendu)."},
    {"appliquerlora", "m:appliquerlora(chemin)", "Applique un adaptateur LoRA (.lora.gguf) à la volée."},
    {"retirerlora", "m:retirerlora()", "Retire l'adaptateur LoRA."},
    {"fermer", "m:fermer()", "Libère le modèle."},
    {"tokeniseur", "m.tokeniseur",
     "Tokeniseur du modèle (propriétés : nom, architecture, couches, dimension, vocabulaire, contexte_max, "
     "parametres, gabarit)."},
    {"demander", "c:demander(question[, options | @flux])",
     "Réponse (fiche texte, brut, fichiers, json, tokensprompt, tokensgeneres, arret, secondes, vitesse ; s'affiche "
     "comme son texte). Options : pieces, format (texte, markdown, json, image, audio, fichier), sortie, schema, "
     "maxtokens, flux=@proc(morceau) qui renvoie faux pour interrompre."},
    {"demanderjson", "c:demanderjson(question[, schema])", "Réponse JSON convertie en table (clefs en majuscules)."},
    {"regenerer", "c:regenerer([@flux])", "Nouveau tirage de la dernière réponse."},
    {"prolonger", "c:prolonger([maxtokens, @flux])", "Prolonge la dernière réponse."},
    {"generer", "c:generer([options | @flux])", "Réponse de l'assistant à l'historique actuel (après c:ajouter)."},
    {"ajouter", "c:ajouter(role, texte)",
     "Ajoute un message (systeme, utilisateur, assistant) : exemples « few-shot », résultats d'outils."},
    {"annuler", "c:annuler()", "Retire le dernier échange."},
    {"reinitialiser", "c:reinitialiser()", "Oublie l'historique (garde le prompt système)."},
    {"enregistrer", "c:enregistrer(chemin)", "Enregistre la conversation (JSON)."},
    {"charger", "c:charger(chemin)", "Recharge une conversation ; renvoie le nombre de messages."},
    {"etat", "c:etat()", "État du contexte (tokens, messages, vitesse)."},
    {"prompt", "c:prompt([question])", "Texte exact envoyé au modèle."},
    {"tokensprompt", "c:tokensprompt()", "Tokens de l'historique mis en forme."},
    {"systeme", "c.systeme",
     "Propriétés : systeme, maxtokens, arrets, echantillonnage, tailleimage, voix, essaisjson, langue, "
     "sansreflexion, gabarit ; lecture seule : historique, messages, tokens, contexte, memoire."},
    {"evaluer", "x:evaluer(ids)", "Ajoute des tokens au contexte et renvoie les logits du dernier."},
    {"completer", "x:completer(texte[, options | @flux])", "Complétion brute (sans gabarit de conversation)."},
    {"generer", "x:generer(ids[, options | @flux])", "Génère une suite à partir de tokens."},
    {"reinitialiser", "x:reinitialiser()", "Vide le contexte."},
    {"tronquer", "x:tronquer(n)", "Ne garde que les n premiers tokens."},
    {"meilleurs", "l:meilleurs([n])", "Les n tokens les plus probables : {{id=, proba=}...}."},
    {"valeur", "l:valeur(id)", "Logit d'un token."},
    {"argmax", "l:argmax()", "Token le plus probable."},
    {"tirer", "s:tirer(logits)", "Tire un token selon les réglages."},
    {"accepter", "s:accepter(id)", "Mémorise un token (pénalités de répétition)."},
    {"encoder", "t:encoder(texte[, bos=faux, speciaux=vrai])", "Liste des identifiants de tokens."},
    {"decoder", "t:decoder(ids[, speciaux=faux])", "Texte d'une liste de tokens."},
    {"morceau", "t:morceau(id[, special=faux])", "Texte d'un token."},
    {"id", "t:id(texte)", "Identifiant d'un token (nul s'il n'existe pas)."},
    {"estspecial", "t:estspecial(id)", "Vrai pour un token spécial."},
    {"enregistrer", "t:enregistrer(chemin)", "Enregistre le tokeniseur dans un fichier GGUF."},
    {"taille", "t.taille", "Propriétés : taille, bos, eos, pad, inconnu, fins, fusions, type, gabarit, ajoutebos."},
    {"texte", "p:texte([max])",
     "Texte inséré dans le message (propriétés : nom, type, mime, contenu, taille, largeur, hauteur, image)."},
};

Value openLlm(Interp&) {
  auto lib = newLib();
  // Only kLlmFns is registered here. The entries of kLlmObjetsDocs carry no function, and some of
  // their names, such as `charger` and `prompt`, also belong to library functions.
  fns(*lib, kLlmFns);
  return tableV(lib);
}

}  // namespace

void initLlm() {
  // Passes openLlm as a function, not its result, so the library table is built when the opener is
  // called rather than during this registration.
  registerPackage({"llm",
                   "Modèles de langage GGUF (Llama 3, Mistral, Qwen) : dialogue, pièces jointes, JSON, image, audio",
                   false, openLlm, [] {
                     // The documentation joins both tables, so help covers the object members as
                     // well as the library functions.
                     return docs("llm", {kLlmFns, kLlmObjetsDocs});
                   }});
}

}  // namespace varno
