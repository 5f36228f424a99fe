/*
 * Gives scripts a chat as an object whose generating calls run outside the interpreter lock while
 * other threads may still read it. Such a method converts its arguments under the lock, then hands
 * the engine work to convTour, which copies the history, token count and state text into `vue` and
 * goes through runOutsideLock. While inFlight is above zero, readers of those three get the copy,
 * and methods and property writes that would change the chat are refused. Results become script
 * values only after the turn, with the lock held again.
 */
#include "llm/script/conversation_class.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "llm/answers/answers.h"
#include "llm/script/answer_files.h"
#include "llm/conversation/history.h"
#include "llm/script/attachment_class.h"

namespace varno {

// Clamps instead of refusing: 5 gives 16, 5000 gives 4096, and 512 stays 512.
int64_t imageBound(int64_t size) { return size < 16 ? 16 : size > 4096 ? 4096 : size; }

namespace {

// The way in for every method: argument 1 must be a conversation and its model still open.
// Properties do not pass through here; they reach the chat with convOf, which does not look at the
// model.
ConversationBox& convBox(Interp& ctx, const ValueList& args, std::string_view fname) {
  ConversationBox& b = checkUser<ConversationBox>(ctx, args, 1, fname, "conversation");
  requireOpenModel(b.model.get());
  return b;
}

int64_t convEntier(std::string_view fname, const Value& v) {
  bool ok = false;
  const int64_t n = toInteger(v, ok);
  if (!ok) rtError(std::string(fname) + " : nombre entier attendu");
  return n;
}

double convReel(std::string_view fname, const Value& v) {
  bool ok = false;
  const double x = toFloat(v, ok);
  if (!ok) rtError(std::string(fname) + " : nombre attendu");
  return x;
}

// The history a reader gets now: the live one, or, while a turn runs
// outside the lock, the one that turn began from.
const std::vector<llm::ChatMessage>& convHistorique(const ConversationBox& b) {
  // Returned by reference, into either the live chat or `vue`, which is emptied when the turn
  // ends. A caller must finish with it or copy it before giving up the interpreter lock.
  return b.inFlight > 0 ? b.vue.messages : b.chat->messages;
}

// The system prompt and that history (nothing changes the system prompt
// during a turn: the property refuses writes then).
std::vector<llm::ChatMessage> convMessages(const ConversationBox& b) {
  return llm::messages(b.chat->system, convHistorique(b));
}

// A generating call: refused on a busy conversation; other threads read
// the conversation as it stood before the call until the call is over.
// The copy is taken under the lock, before the engine may touch the chat.
void convTour(Interp& ctx, ConversationBox& b, std::string_view fname, const std::function<void()>& travail,
              const std::function<void()>& retour = {}) {
  // Must come before `vue` is touched. runOutsideLock makes the same check, but too late: a
  // refused second call would already have overwritten the copy that readers of the running turn
  // rely on, and Oubli would then have emptied it.
  requireIdle(b.inFlight, fname);
  llm::Chat& chat = *b.chat;
  b.vue.messages = chat.messages;
  b.vue.tokens = llm::nPast(*chat.context);
  b.vue.etat = llm::stats(chat);
  // Empties the copy on success and on error alike. It runs after runOutsideLock has lowered
  // inFlight, so readers are already back on the live chat by then.
  struct Oubli {
    ConversationVue& vue;
    ~Oubli() { vue = ConversationVue(); }
  } oubli{b.vue};
  runOutsideLock(ctx, fname, b.model.get(), &b.inFlight, travail, retour);
}

// A turn that adds the user's message: the history is cut back to its
// length before the call when the turn fails or the script is stopped.
void convTourAvecRetour(Interp& ctx, ConversationBox& b, std::string_view fname, const std::function<void()>& travail) {
  llm::ChatRef chat = b.chat;
  // Checked here as well as in convTour because the next line reads the live message list, which a
  // turn running on another thread may be changing outside the lock.
  requireIdle(b.inFlight, fname);
  const size_t mark = chat->messages.size();
  // With 4 messages before the call, whatever the turn appended is dropped and 4 remain. This also
  // holds when the engine finished but a stop request is found afterwards. `chat` is a counted
  // reference, so the history is still there to be cut even if the box lets go of it.
  convTour(ctx, b, fname, travail, [&] { keepHistory(*chat, mark); });
}

ValueList convDemander(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "demander");
  const std::string question = checkStr(ctx, args, 2, "demander");
  const StreamArg sa = streamArgOf(args, 3);
  std::vector<llm::Attachment> pieces;
  llm::OutputFormat format = llm::OutputFormat::texte;
  std::string sortie, schema;
  int64_t maxTokens = 0;
  if (sa.options) {
    // Options are read before the turn starts, since they are script values and need the lock. A
    // missing attachment or an unknown format therefore raises before the history has changed, and
    // there is nothing to roll back.
    pieces = toAttachments("demander", field(sa.options, "pieces"));
    format = outputFormatOf(optField(sa.options, "format", ""));
    sortie = optField(sa.options, "sortie", "");
    schema = optField(sa.options, "schema", "");
    maxTokens = optField(sa.options, "maxtokens", int64_t(0));
  }
  const llm::StreamCallback cb = streamCallback(ctx, sa.procedure);
  llm::ChatRef chat = b.chat;
  llm::GenerationResult r;
  convTourAvecRetour(ctx, b, "demander", [&] {
    r = llm::ask(*chat, question, pieces, format, sortie, schema, cb, maxTokens);
    // Part of the turn, so rendering, speech and disk writes also run outside the lock. A failed
    // write counts as a failed turn: the question and its reply leave the history too.
    saveAnswerFiles(*chat, format, sortie, r);
  });
  return {replyV(r)};
}

ValueList convDemanderJson(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "demanderjson");
  const std::string question = checkStr(ctx, args, 2, "demanderjson");
  const std::string schema = optStr(ctx, args, 3, "demanderjson", "");
  llm::ChatRef chat = b.chat;
  JsonNode json;
  // The parsed document is kept in a plain JsonNode during the turn; it becomes a script table,
  // with upper-cased keys, only once the lock is back.
  convTourAvecRetour(ctx, b, "demanderjson", [&] { json = llm::askJson(*chat, question, schema); });
  return {jsonUpperV(&json)};
}

ValueList convRegenerer(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "regenerer");
  const llm::StreamCallback cb = streamCallback(ctx, streamArgOf(args, 2).procedure);
  llm::ChatRef chat = b.chat;
  llm::GenerationResult r;
  // No rollback is passed here or in `prolonger`: after a failure the history stays as the engine
  // left it. Of an options table, only `flux` is used.
  convTour(ctx, b, "regenerer", [&] { r = llm::regenerate(*chat, cb); });
  return {replyV(r)};
}

ValueList convProlonger(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "prolonger");
  int64_t n = 256;
  Value procedure;
  const Value& a2 = arg(args, 2);
  // Only a number is a count: a numeric text is neither a count nor a
  // procedure, so it leaves the default.
  if (a2.kind == vkInt || a2.kind == vkNum) {
    // Three forms are accepted: prolonger(100, f) takes the count and then the procedure,
    // prolonger({maxtokens=100, flux=f}) takes both from the table, and prolonger(f) keeps the
    // count at 256.
    n = checkInt(ctx, args, 2, "prolonger");
    procedure = arg(args, 3);
  } else {
    const StreamArg sa = streamArgOf(args, 2);
    n = optField(sa.options, "maxtokens", int64_t(256));
    procedure = sa.procedure;
  }
  const llm::StreamCallback cb = streamCallback(ctx, procedure);
  llm::ChatRef chat = b.chat;
  llm::GenerationResult r;
  convTour(ctx, b, "prolonger", [&] { r = llm::continueReply(*chat, n, cb); });
  return {replyV(r)};
}

ValueList convGenerer(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "generer");
  const StreamArg sa = streamArgOf(args, 2);
  llm::ChatRef chat = b.chat;
  llm::GenerateOptions opts = generateOptions(ctx, sa.options, chat->options);
  // `arrets` in the options replaces the conversation's own list, so the template's stop strings
  // are appended afterwards and hold in both cases. opts is a copy; the conversation's settings do
  // not change.
  for (std::string& s : llm::stopStringsFor(chat->chatTemplate)) opts.stops.push_back(std::move(s));
  // Set separately because generateOptions leaves the callback as the base has it.
  opts.callback = streamCallback(ctx, sa.procedure);
  llm::GenerationResult r;
  convTour(ctx, b, "generer", [&] {
    const std::vector<int64_t> ids = llm::promptTokens(*chat, true);
    llm::generate(*chat->context, ids, opts, nullptr, r);
    r.text = llm::trimWhiteSpace(r.raw);
  });
  // Added only once convTour has returned, under the lock, so a failed or stopped generation
  // leaves no message and needs no rollback. The history gets the trimmed text, while r.raw keeps
  // the untrimmed one.
  llm::add(*chat, llm::ChatRole::assistant, r.text);
  return {replyV(r)};
}

ValueList convAjouter(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "ajouter");
  const llm::ChatRole role = roleOf(checkStr(ctx, args, 2, "ajouter"));
  const std::string text = checkStr(ctx, args, 3, "ajouter");
  // The check sits right before the change, with the lock held across both, so no turn can start
  // in between. `annuler`, `reinitialiser` and `charger` follow the same pattern.
  requireIdle(b.inFlight, "ajouter");
  llm::add(*b.chat, role, text);
  return {};
}

ValueList convAnnuler(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "annuler");
  requireIdle(b.inFlight, "annuler");
  llm::undo(*b.chat);
  return {};
}

ValueList convReinitialiser(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "reinitialiser");
  requireIdle(b.inFlight, "reinitialiser");
  llm::reset(*b.chat);
  return {};
}

ValueList convEnregistrer(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "enregistrer");
  const std::string path = checkPath(ctx, args, 2, "enregistrer");
  if (b.inFlight > 0) {
    // What the file holds: the system prompt, the layout and the history.
    llm::Chat vue;
    vue.system = b.chat->system;
    vue.chatTemplate = b.chat->chatTemplate;
    // Only the messages have to come from the copy. The system prompt and the template can be read
    // live, because convRW refuses to write either while a turn runs.
    vue.messages = b.vue.messages;
    guardNative("enregistrer", [&] { llm::saveHistory(vue, path); });
  } else {
    guardNative("enregistrer", [&] { llm::saveHistory(*b.chat, path); });
  }
  return {boolV(true)};
}

ValueList convCharger(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "charger");
  const std::string path = checkPath(ctx, args, 2, "charger");
  requireIdle(b.inFlight, "charger");
  // Keeps the lock while reading the file, so no turn can begin on a half-loaded history. The
  // value returned is the length of the whole history afterwards.
  guardNative("charger", [&] { llm::loadHistory(*b.chat, path); });
  return {intV(int64_t(b.chat->messages.size()))};
}

ValueList convEtat(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "etat");
  // The state text is made before the turn and reused, because computing it now would read a chat
  // that the engine is working on.
  return {strV(b.inFlight > 0 ? b.vue.etat : llm::stats(*b.chat))};
}

ValueList convPrompt(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "prompt");
  std::vector<llm::ChatMessage> msgs = convMessages(b);
  // msgs is a copy, so the optional question shows up in the rendered prompt without entering the
  // history.
  if (!arg(args, 2).isNil()) msgs.push_back({llm::ChatRole::user, checkStr(ctx, args, 2, "prompt")});
  return {strV(llm::renderPrompt(b.chat->chatTemplate, msgs, true, "<s>"))};
}

ValueList convTokensPrompt(Interp& ctx, const ValueList& args) {
  ConversationBox& b = convBox(ctx, args, "tokensprompt");
  const llm::Chat& chat = *b.chat;
  // Encodes convMessages rather than calling llm::promptTokens as `generer` does: that one takes
  // the live chat, which may be changing under a running turn.
  return {intsV(llm::encodeMessages(*chat.model->tokenizer, chat.chatTemplate, convMessages(b), true))};
}

llm::Chat& convOf(HostObject& o) { return *static_cast<ConversationBox&>(o).chat; }

// A write waits for no turn: the engine reads these settings (and uses the
// sampler that a new echantillonnage replaces) while a turn runs outside
// the lock, so a busy conversation refuses the write.
void convRW(NativeClass& c, std::string_view name, PropertyGetter g, PropertySetter s) {
  getter(c, name, std::move(g));
  // The lambda outlives this call, so it owns the name as a string instead of keeping the view.
  // The name also opens the refusal, as in "voix : contexte occupé par un autre fil".
  setter(c, name, [s = std::move(s), key = std::string(name)](Interp& ctx, HostObject& o, const Value& v) {
    requireIdle(static_cast<ConversationBox&>(o).inFlight, key);
    s(ctx, o, v);
  });
}

std::vector<Value> convMessagesV(const std::vector<llm::ChatMessage>& msgs) {
  std::vector<Value> out;
  out.reserve(msgs.size());
  for (const llm::ChatMessage& m : msgs) out.push_back(messageV(m));
  return out;
}

// A setting that the engine reads during a turn has to be registered with convRW, which adds the
// busy check to its setter. Plain `getter` is for read-only values.
Ref<NativeClass> buildChatClass() {
  Ref<NativeClass> c = newNativeClass("conversation");
  fn(*c->methods, "demander", convDemander);
  fn(*c->methods, "demanderjson", convDemanderJson);
  fn(*c->methods, "regenerer", convRegenerer);
  fn(*c->methods, "prolonger", convProlonger);
  fn(*c->methods, "generer", convGenerer);
  fn(*c->methods, "ajouter", convAjouter);
  fn(*c->methods, "annuler", convAnnuler);
  fn(*c->methods, "reinitialiser", convReinitialiser);
  fn(*c->methods, "enregistrer", convEnregistrer);
  fn(*c->methods, "charger", convCharger);
  fn(*c->methods, "etat", convEtat);
  fn(*c->methods, "prompt", convPrompt);
  fn(*c->methods, "tokensprompt", convTokensPrompt);
  // Writing nil clears the system prompt; any other value is stored as its text.
  convRW(
      *c, "systeme", [](Interp&, HostObject& o) { return strV(convOf(o).system); },
      [](Interp& ctx, HostObject& o, const Value& v) { convOf(o).system = v.isNil() ? "" : tostr(ctx, v); });
  convRW(
      *c, "maxtokens", [](Interp&, HostObject& o) { return intV(convOf(o).options.maxTokens); },
      [](Interp&, HostObject& o, const Value& v) { convOf(o).options.maxTokens = convEntier("maxtokens", v); });
  convRW(
      *c, "arrets", [](Interp&, HostObject& o) { return stringsV(convOf(o).options.stops); },
      [](Interp& ctx, HostObject& o, const Value& v) { convOf(o).options.stops = toStrings(ctx, v); });
  convRW(
      *c, "echantillonnage", [](Interp&, HostObject& o) { return samplingV(convOf(o).options.sampling); },
      [](Interp&, HostObject& o, const Value& v) {
        llm::Chat& ch = convOf(o);
        // Goes through setSampling instead of assigning the field as its neighbours do: a
        // sampler's settings are fixed once it is made, so new ones call for a new sampler.
        llm::setSampling(ch, toSampling(ch.options.sampling, v));
      });
  // The bounded value is what gets stored, so a script that writes 5 reads back 16.
  convRW(
      *c, "tailleimage", [](Interp&, HostObject& o) { return intV(convOf(o).imageSize); },
      [](Interp&, HostObject& o, const Value& v) { convOf(o).imageSize = imageBound(convEntier("tailleimage", v)); });
  convRW(
      *c, "voix", [](Interp&, HostObject& o) { return numV(convOf(o).voicePitch); },
      [](Interp&, HostObject& o, const Value& v) { convOf(o).voicePitch = convReel("voix", v); });
  convRW(
      *c, "essaisjson", [](Interp&, HostObject& o) { return intV(convOf(o).jsonRetries); },
      [](Interp&, HostObject& o, const Value& v) { convOf(o).jsonRetries = convEntier("essaisjson", v); });
  convRW(
      *c, "langue", [](Interp&, HostObject& o) { return strV(convOf(o).language); },
      [](Interp& ctx, HostObject& o, const Value& v) { convOf(o).language = tostr(ctx, v); });
  convRW(
      *c, "sansreflexion", [](Interp&, HostObject& o) { return boolV(convOf(o).stripThinking); },
      [](Interp&, HostObject& o, const Value& v) { convOf(o).stripThinking = truthy(v); });
  convRW(
      *c, "gabarit", [](Interp&, HostObject& o) { return strV(llm::chatTemplateName(convOf(o).chatTemplate)); },
      [](Interp& ctx, HostObject& o, const Value& v) {
        llm::Chat& ch = convOf(o);
        // What is stored is the template that templateOf settles on, given the model's tokenizer
        // as well as the text. Reading the property gives that template's name, which need not be
        // the text written.
        ch.chatTemplate = templateOf(tostr(ctx, v), ch.model->tokenizer.get());
      });
  getter(*c, "historique",
         [](Interp&, HostObject& o) { return listV(convMessagesV(convHistorique(static_cast<ConversationBox&>(o)))); });
  // Differs from `historique` by going through llm::messages with the system prompt; both show the
  // history from before the call while a turn runs.
  getter(*c, "messages",
         [](Interp&, HostObject& o) { return listV(convMessagesV(convMessages(static_cast<ConversationBox&>(o)))); });
  getter(*c, "tokens", [](Interp&, HostObject& o) {
    const auto& b = static_cast<ConversationBox&>(o);
    // The context's position moves while the engine generates, so a busy conversation reports the
    // count taken before the turn.
    return intV(b.inFlight > 0 ? b.vue.tokens : llm::nPast(*b.chat->context));
  });
  getter(*c, "contexte", [](Interp&, HostObject& o) { return intV(convOf(o).context->nCtx); });
  getter(*c, "memoire", [](Interp&, HostObject& o) { return intV(llm::memoryUsage(*convOf(o).context)); });
  return c;
}

}  // namespace

Value conversationV(llm::ChatRef chat, ModelBox& model) {
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildChatClass);
  auto* box = new ConversationBox;
  box->chat = std::move(chat);
  // A counted reference to the model's box keeps it alive as long as the conversation, even when
  // the script has dropped its own. convBox can thus still read `closed` after the model is
  // closed.
  box->model = Ref<ModelBox>(&model);
  return wrapBox(cls, box);
}

}  // namespace varno
