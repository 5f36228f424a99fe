// The script class `conversation`: a chat with a loaded model, its history,
// options and generating turns.
//
// Invariants:
// - The box keeps its model object, so every method sees a model closed
//   meanwhile, and its own in-flight count: while a turn runs outside the
//   lock, a second turn or a change of the history from another task is
//   refused ("<méthode> : contexte occupé par un autre fil").
// - A failed or stopped `demander` / `demanderjson` leaves the history as
//   it was before the call.
// - While a turn runs outside the lock, the engine alone touches the
//   chat's history and context; readers (historique, messages, tokens,
//   etat, prompt, tokensprompt, enregistrer) answer from `vue`, the state
//   taken under the lock when the turn began, so they neither wait for the
//   turn nor see it half done. Both happen under the interpreter lock,
//   which is what orders them.
#pragma once

#include <string>
#include <vector>

#include "lang/core.h"
#include "llm/conversation/generation.h"
#include "llm/script/calls.h"

namespace varno {

// The conversation as readers see it while a turn runs: its history, the
// tokens its context held and its status line.
struct ConversationVue {
  std::vector<llm::ChatMessage> messages;
  int64_t tokens = 0;
  std::string etat;
};

struct ConversationBox : HostObject {
  llm::ChatRef chat;
  Ref<ModelBox> model;
  int64_t inFlight = 0;
  ConversationVue vue;  // meaningful only while inFlight > 0
};

Value conversationV(llm::ChatRef chat, ModelBox& model);
// The side of a drawn image, kept between 16 and 4096 pixels: the value
// becomes an SVG viewBox and a bitmap's size, so a huge or negative one
// would ask for gigabytes.
int64_t imageBound(int64_t size);

}  // namespace varno
