/*
 * Binds a loaded tokenizer to the script language. The methods take the receiver as argument 1,
 * convert and check the script values, call the varno::llm functions and wrap the result in a
 * one-value list. The getters skip the argument checks and read the tokenizer straight from the
 * box they are handed. The class is built through a cache kept per thread, and tokenizerV puts a
 * shared reference in a new box of that class. Bad ids raise a script error here, before the
 * lenient llm functions could turn them into empty text.
 */
#include "llm/script/tokenizer_class.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lang/errors.h"
#include "lang/interp.h"
#include "llm/conversation/templates.h"
#include "llm/gguf/writer.h"
#include "llm/tokenizer/encode.h"

namespace varno {

namespace {

// Argument 1 is the object the method was called on, so the script's own arguments start at index
// 2 in the methods below.
llm::Tokenizer& tokSelf(Interp& ctx, const ValueList& args, std::string_view fname) {
  return *checkUser<TokenizerBox>(ctx, args, 1, fname, "tokeniseur").tok;
}

// The cast is unchecked: it relies on the getters being registered only on the class whose boxes
// are TokenizerBox.
const llm::Tokenizer& tokOf(HostObject& o) { return *static_cast<TokenizerBox&>(o).tok; }

ValueList tokEncoder(Interp& ctx, const ValueList& args) {
  const llm::Tokenizer& t = tokSelf(ctx, args, "encoder");
  const std::string text = checkStr(ctx, args, 2, "encoder");
  const bool bos = optBool(args, 3, false), special = optBool(args, 4, true);
  // With special left at true, the text of a special token found in the string becomes that
  // token's id. A script that wants such text kept as ordinary characters has to pass false.
  return {intsV(nativeGuarded("encoder : ", [&] { return llm::encode(t, text, bos, special); }))};
}

ValueList tokDecoder(Interp& ctx, const ValueList& args) {
  const llm::Tokenizer& t = tokSelf(ctx, args, "decoder");
  const std::vector<int64_t> ids = toInts("decoder", arg(args, 2));
  const bool show = optBool(args, 3, false);
  // Every id is checked before any is decoded: a bad id late in the list
  // must not leave half a text behind.
  const int64_t n = llm::vocabSize(t);
  for (int64_t id : ids)
    if (id < 0 || id >= n) rtError("decoder : identifiant hors limites (" + std::to_string(id) + ")");
  return {strV(llm::decode(t, ids, show))};
}

ValueList tokMorceau(Interp& ctx, const ValueList& args) {
  const llm::Tokenizer& t = tokSelf(ctx, args, "morceau");
  // tokenToPiece would answer an id outside the vocabulary with an empty string; checking first
  // makes it an error the script can see.
  const int64_t id = checkTokenId(ctx, t, args, 2, "morceau");
  return {strV(llm::tokenToPiece(t, id, optBool(args, 3, false)))};
}

ValueList tokId(Interp& ctx, const ValueList& args) {
  const llm::Tokenizer& t = tokSelf(ctx, args, "id");
  const int64_t id = llm::tokenId(t, checkStr(ctx, args, 2, "id"));
  // The lookup is by the vocabulary's own spelling and also finds control tokens. An absent text
  // gives -1, which becomes nil so that a script cannot take it for an id.
  if (id < 0) return {Value()};
  return {intV(id)};
}

ValueList tokEstSpecial(Interp& ctx, const ValueList& args) {
  const llm::Tokenizer& t = tokSelf(ctx, args, "estspecial");
  return {boolV(llm::isSpecial(t, checkTokenId(ctx, t, args, 2, "estspecial")))};
}

ValueList tokEnregistrer(Interp& ctx, const ValueList& args) {
  const llm::Tokenizer& t = tokSelf(ctx, args, "enregistrer");
  const std::string path = checkPath(ctx, args, 2, "enregistrer");
  nativeGuarded("enregistrer : ", [&] {
    llm::GgufWriterRef w = llm::newGgufWriter();
    // First key of the file, whatever the tokenizer's kind: readers expect
    // an architecture before anything else.
    llm::setKV(*w, "general.architecture", llm::gStr("llama"));
    // This only adds the tokenizer's keys to the writer; the file is produced by the write that
    // follows, so every key must be set before it.
    llm::writeToGguf(t, *w);
    llm::write(*w, path);
  });
  return {boolV(true)};
}

constexpr NativeDef kTokRows[] = {
    {"encoder", "tok:encoder(texte[, bos[, special]])",
     "Les identifiants des tokens du texte ; bos (faux) met le début de séquence en tête, special (vrai) reconnaît "
     "les tokens spéciaux.",
     tokEncoder},
    {"decoder", "tok:decoder(ids[, montrer])", "Le texte d'une liste d'identifiants (ou d'un seul).", tokDecoder},
    {"morceau", "tok:morceau(id[, montrer])", "Le texte d'un token.", tokMorceau},
    {"id", "tok:id(morceau)", "L'identifiant du token de ce texte exact, ou nul.", tokId},
    {"estspecial", "tok:estspecial(id)", "Vrai pour un token spécial.", tokEstSpecial},
    {"enregistrer", "tok:enregistrer(chemin)", "Enregistre le tokeniseur seul dans un fichier GGUF.", tokEnregistrer},
};

}  // namespace

const std::span<const NativeDef> kTokeniseurMethodes{kTokRows};

int64_t checkTokenId(Interp& ctx, const llm::Tokenizer& tok, const ValueList& args, int64_t i, std::string_view fname) {
  const int64_t id = checkInt(ctx, args, i, fname);
  const int64_t n = llm::vocabSize(tok);
  // The upper bound is exclusive: with a vocabulary of 32000, id 31999 passes and 32000 raises.
  if (id < 0 || id >= n)
    rtError(std::string(fname) + " : identifiant de token hors limites (" + std::to_string(id) + ", vocabulaire de " +
            std::to_string(n) + ")");
  return id;
}

Ref<NativeClass> buildTokenizerClass() {
  Ref<NativeClass> c = newNativeClass("tokeniseur");
  fns(*c->methods, kTokeniseurMethodes);
  getter(*c, "taille", [](Interp&, HostObject& o) { return intV(llm::vocabSize(tokOf(o))); });
  // A special id that the model file does not give is held as -1, and these four getters hand that
  // -1 to the script, not nil.
  getter(*c, "bos", [](Interp&, HostObject& o) { return intV(tokOf(o).bos); });
  getter(*c, "eos", [](Interp&, HostObject& o) { return intV(tokOf(o).eos); });
  getter(*c, "pad", [](Interp&, HostObject& o) { return intV(tokOf(o).pad); });
  getter(*c, "inconnu", [](Interp&, HostObject& o) { return intV(tokOf(o).unk); });
  getter(*c, "fusions", [](Interp&, HostObject& o) { return intV(int64_t(tokOf(o).merges.size())); });
  getter(*c, "type", [](Interp&, HostObject& o) { return strV(llm::tokenizerKindName(tokOf(o).kind)); });
  getter(*c, "ajoutebos", [](Interp&, HostObject& o) { return boolV(tokOf(o).addBos); });
  getter(*c, "gabarit",
         [](Interp&, HostObject& o) { return strV(llm::chatTemplateName(llm::detectTemplate(tokOf(o)))); });
  getter(*c, "fins", [](Interp&, HostObject& o) {
    const auto& set = tokOf(o).eogIds;
    std::vector<int64_t> ids(set.begin(), set.end());
    // Sorting gives scripts an ascending list that does not depend on the set's own iteration
    // order.
    std::sort(ids.begin(), ids.end());
    return intsV(ids);
  });
  return c;
}

Value tokenizerV(const llm::TokenizerRef& tok) {
  // tokSelf and tokOf dereference the reference without a test, so no box may be made around an
  // empty one.
  if (!tok) return Value();
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildTokenizerClass);
  auto* box = new TokenizerBox;
  box->tok = tok;
  return wrapBox(cls, box);
}

}  // namespace varno
