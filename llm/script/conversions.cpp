/*
 * Translates between script values and the engine's types in both directions, keeping nothing
 * between calls. Names pass through one normaliser before they are compared, so every lookup here
 * tolerates the same spellings. Reading is lenient for sampling tables, where a bad value leaves
 * the setting as it was, and strict for names and message lists, where a bad entry raises a script
 * error.
 */
#include "llm/script/conversions.h"

#include "base/text.h"
#include "lang/errors.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "lang/number_text.h"
#include "llm/errors.h"
#include "llm/quant/quantize.h"
#include "llm/script/tokenizer_class.h"

namespace varno {

namespace {

// A script name as compared: the six ASCII blanks trimmed at both ends,
// ASCII letters lowered (a non-ASCII capital stays as written).
std::string llmNomCompare(std::string_view name) { return asciiLower(stripAsciiBlanks(name)); }

}  // namespace

llm::TokenizerRef checkTok(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkUser<TokenizerBox>(ctx, args, i, fname, "tokeniseur").tok;
}

llm::SamplingParams toSampling(const llm::SamplingParams& base, const Value& v) {
  llm::SamplingParams p = base;
  const LTable* t = asTable(v);
  if (!t) return p;
  // glouton has to be read first because it replaces the whole base; the keys after it then adjust
  // the greedy settings. {glouton = true, topk = 3} ends with topK 3, which would be wiped if
  // glouton came last.
  if (truthy(field(t, "glouton"))) p = llm::greedySampling();
  p.temperature = optField(t, "temperature", p.temperature);
  p.topK = optField(t, "topk", p.topK);
  p.topP = optField(t, "topp", p.topP);
  p.minP = optField(t, "minp", p.minP);
  p.repeatPenalty = optField(t, "repetition", p.repeatPenalty);
  p.repeatLastN = optField(t, "fenetre", p.repeatLastN);
  p.presencePenalty = optField(t, "presence", p.presencePenalty);
  p.frequencyPenalty = optField(t, "frequence", p.frequencyPenalty);
  p.seed = optField(t, "graine", p.seed);
  const LTable* bias = asTable(field(t, "biais"));
  if (!bias) return p;
  auto addBias = [&p](const Value& key, const Value& val) {
    bool okKey = false, okVal = false;
    const int64_t id = toInteger(key, okKey);
    const double b = toFloat(val, okVal);
    // An entry counts only when both its key and its value convert. It overwrites the bias already
    // held for that id and leaves the other ids alone.
    if (okKey && okVal) p.logitBias[id] = b;
  };
  // The list part has implicit keys that count from 1: biais = {0.5, -2.0} biases ids 1 and 2. Id
  // 0 can therefore only come from the keyed slots below.
  for (size_t i = 0; i < bias->arr.size(); ++i) addBias(intV(int64_t(i + 1)), bias->arr[i]);
  for (size_t i = 0; i < bias->slotCount(); ++i) {
    const Value& key = bias->keyAt(i);
    const Value& val = bias->valAt(i);
    if (key.isNil() || val.isNil()) continue;  // a removed slot
    addBias(key, val);
  }
  return p;
}

Value samplingV(const llm::SamplingParams& p) {
  Ref<LTable> t = newLTable();
  set(*t, "temperature", numV(p.temperature));
  set(*t, "topk", intV(p.topK));
  set(*t, "topp", numV(p.topP));
  set(*t, "minp", numV(p.minP));
  set(*t, "repetition", numV(p.repeatPenalty));
  set(*t, "fenetre", intV(p.repeatLastN));
  set(*t, "presence", numV(p.presencePenalty));
  set(*t, "frequence", numV(p.frequencyPenalty));
  set(*t, "graine", intV(p.seed));
  Ref<LTable> bias = newLTable();
  // Token ids become integer keys, the form toSampling reads, so a script can edit this table and
  // pass it back.
  for (const auto& [id, b] : p.logitBias) rawSet(*bias, intV(id), numV(b));
  set(*t, "biais", tableV(std::move(bias)));
  return tableV(std::move(t));
}

llm::ChatTemplate templateOf(std::string_view name, const llm::Tokenizer* tok) {
  const std::string n = llmNomCompare(name);
  if (n.empty() || n == "auto") return tok ? llm::detectTemplate(*tok) : llm::ChatTemplate::autoDetect;
  static constexpr std::pair<std::string_view, llm::ChatTemplate> kNames[] = {
      {"llama3", llm::ChatTemplate::llama3},   {"chatml", llm::ChatTemplate::chatml},
      {"mistral", llm::ChatTemplate::mistral}, {"llama2", llm::ChatTemplate::llama2},
      {"gemma", llm::ChatTemplate::gemma},     {"phi3", llm::ChatTemplate::phi3},
      {"raw", llm::ChatTemplate::raw}};
  for (const auto& [text, t] : kNames)
    if (n == text) return t;
  rtError("gabarit inconnu : « " + std::string(name) + " » (auto, llama3, chatml, mistral, llama2, gemma, phi3, raw)");
}

llm::ChatRole roleOf(std::string_view name) {
  const std::string n = llmNomCompare(name);
  // Accented spellings stand beside the plain ones because lowering covers ASCII only: " Systeme "
  // matches, but "SYSTÈME" becomes "systÈme" and ends in the error below.
  if (n == "system" || n == "systeme" || n == "système") return llm::ChatRole::system;
  if (n == "user" || n == "utilisateur" || n == "vous") return llm::ChatRole::user;
  if (n == "assistant" || n == "ia" || n == "modele" || n == "modèle") return llm::ChatRole::assistant;
  rtError("rôle inconnu : « " + std::string(name) + " » (systeme, utilisateur, assistant)");
}

Value messageV(const llm::ChatMessage& m) {
  Ref<LTable> t = newLTable();
  set(*t, "role", strV(llm::chatRoleName(m.role)));
  set(*t, "contenu", strV(m.content));
  return tableV(std::move(t));
}

std::vector<llm::ChatMessage> toMessages(Interp&, const Value& v) {
  std::vector<llm::ChatMessage> out;
  for (const Value& item : listItems(v)) {
    const LTable* m = asTable(item);
    if (!m) rtError("message attendu : {role = ..., contenu = ...}");
    // The question form is tested first, so a role key in the same table is ignored. {question =
    // "Q", reponse = "R"} adds a user message and then an assistant one; without reponse the user
    // message stands alone.
    if (has(m, "question")) {
      out.push_back({llm::ChatRole::user, optField(m, "question", "")});
      if (has(m, "reponse")) out.push_back({llm::ChatRole::assistant, optField(m, "reponse", "")});
      continue;
    }
    llm::ChatMessage msg;
    msg.role = roleOf(optField(m, "role", "user"));
    // contenu wins when both keys are present; with neither, the message is kept with empty text.
    msg.content = has(m, "contenu") ? optField(m, "contenu", "") : optField(m, "content", "");
    out.push_back(std::move(msg));
  }
  return out;
}

std::string weightTypeName(llm::GgmlType t) {
  std::string name = llm::ggmlTypeName(t);
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // The test runs before lowering, so only a lower-case "gt" is dropped: "gtQ8_0" gives "q8_0".
    // The inner ++i passes the g and the loop's own step passes the t.
    if (name.compare(i, 2, "gt") == 0) {
      ++i;
      continue;
    }
    out += asciiLowerChar(name[i]);
  }
  return out;
}

llm::GgmlType weightTypeOf(std::string_view name) {
  try {
    // Only QuantError is turned into the script error; another exception would leave unchanged.
    return llm::parseGgmlType(llmNomCompare(name));
  } catch (const llm::QuantError&) {
    rtError("type de poids inconnu : « " + std::string(name) +
            " » (f32, f16, bf16, q8_0, q6_k, q5_k, q5_0, q5_1, q4_k, q4_0, q4_1...)");
  }
}

}  // namespace varno
