// Chat layouts; see templates.h.
#include "llm/conversation/templates.h"

#include "llm/tokenizer/encode.h"

namespace varno::llm {

namespace {

// A marker is found in the model's template text, or is a token of its own.
bool tplMarker(const Tokenizer& tok, const std::string& text, const char* marker, bool lookInVocab) {
  // The template text is searched first. With lookInVocab set, a marker missing there still counts
  // when the vocabulary has it as a token, so a model with no template text can be recognised too.
  if (text.find(marker) != std::string::npos) return true;
  return lookInVocab && tokenId(tok, marker) >= 0;
}

void tplAdd(std::vector<PromptSegment>& out, std::string text, bool special) {
  out.push_back(PromptSegment{std::move(text), special});
}

// llama3, chatml and phi3: every message in place, between a header and a
// turn end that name its role.
void tplHeaderLayout(std::vector<PromptSegment>& out, ChatTemplate t, const std::vector<ChatMessage>& messages,
                     bool addGenerationPrompt) {
  // System messages stay where they stand and each gets a turn of its own. With chatml, a user
  // message "Hi" becomes three segments: "<|im_start|>user\n", "Hi" and "<|im_end|>\n".
  for (const ChatMessage& m : messages) {
    const std::string role = chatRoleName(m.role);
    if (t == ChatTemplate::chatml) {
      tplAdd(out, "<|im_start|>" + role + "\n", true);
      tplAdd(out, m.content, false);
      tplAdd(out, "<|im_end|>\n", true);
    } else if (t == ChatTemplate::phi3) {
      tplAdd(out, "<|" + role + "|>\n", true);
      tplAdd(out, m.content, false);
      tplAdd(out, "<|end|>\n", true);
    } else {
      tplAdd(out, "<|start_header_id|>" + role + "<|end_header_id|>\n\n", true);
      tplAdd(out, m.content, false);
      tplAdd(out, "<|eot_id|>", true);
    }
  }
  // The last header is left open, with no content or turn end, so that the tokens sampled next are
  // the assistant's reply.
  if (!addGenerationPrompt) return;
  if (t == ChatTemplate::chatml)
    tplAdd(out, "<|im_start|>assistant\n", true);
  else if (t == ChatTemplate::phi3)
    tplAdd(out, "<|assistant|>\n", true);
  else
    tplAdd(out, "<|start_header_id|>assistant<|end_header_id|>\n\n", true);
}

// gemma has no system role: the system text joins the next user turn.
void tplGemma(std::vector<PromptSegment>& out, const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
              const std::string& bos) {
  // The text may be empty when the tokenizer has no usable beginning token; encodeMessages skips
  // empty segments.
  tplAdd(out, bos, true);
  std::string pending;
  for (const ChatMessage& m : messages) {
    if (m.role == ChatRole::system) {
      // A second system message before the next user turn replaces the first, so only the latest
      // is written. messagesToDrop counts on this when it looks up the last system message before
      // a user message.
      pending = m.content;
      continue;
    }
    tplAdd(out, std::string("<start_of_turn>") + (m.role == ChatRole::assistant ? "model" : "user") + "\n", true);
    // An assistant turn leaves the pending text waiting. System text that no user message follows
    // is never written.
    if (m.role == ChatRole::user && !pending.empty()) {
      tplAdd(out, pending + "\n\n", false);
      // Cleared so that later user turns don't repeat it; a new system message further on can
      // still fill it again.
      pending.clear();
    }
    tplAdd(out, m.content, false);
    tplAdd(out, "<end_of_turn>\n", true);
  }
  if (addGenerationPrompt) tplAdd(out, "<start_of_turn>model\n", true);
}

// mistral and llama2: the system text is written once, inside the first
// user turn; the reply follows " [/INST]" directly.
void tplInstruct(std::vector<PromptSegment>& out, bool llama2, const std::vector<ChatMessage>& messages,
                 const std::string& bos) {
  std::string pending;
  bool firstUser = true;
  for (const ChatMessage& m : messages) {
    if (m.role == ChatRole::user) {
      // The beginning token is written for each user turn, not once per prompt, so a user message
      // costs the same wherever it stands, system text aside.
      tplAdd(out, bos + "[INST]", true);
      std::string text = " ";
      // System markers and content share one plain segment, so "<<SYS>>" is encoded as ordinary
      // text. With llama2, system text "S" and message "Q" give " <<SYS>>\nS\n<</SYS>>\n\nQ";
      // mistral gives " S\n\nQ".
      if (firstUser && !pending.empty()) text += llama2 ? "<<SYS>>\n" + pending + "\n<</SYS>>\n\n" : pending + "\n\n";
      // Set even when there was no system text: a system message that comes after the first user
      // turn is stored in pending but never written.
      firstUser = false;
      text += m.content;
      tplAdd(out, std::move(text), false);
      tplAdd(out, " [/INST]", true);
    } else if (m.role == ChatRole::assistant) {
      tplAdd(out, " " + m.content, false);
      tplAdd(out, "</s>", true);
    } else {
      pending = m.content;
    }
  }
}

// Every segment is plain, labels included, so no control token is recognised anywhere in this
// layout. The user label must agree with the stop strings in stopStringsFor.
void tplRaw(std::vector<PromptSegment>& out, const std::vector<ChatMessage>& messages, bool addGenerationPrompt) {
  for (const ChatMessage& m : messages) {
    if (m.role == ChatRole::user)
      tplAdd(out, "Utilisateur : " + m.content + "\n", false);
    else if (m.role == ChatRole::assistant)
      tplAdd(out, "Assistant : " + m.content + "\n", false);
    else
      tplAdd(out, m.content + "\n\n", false);
  }
  if (addGenerationPrompt) tplAdd(out, "Assistant :", false);
}

}  // namespace

std::string chatTemplateName(ChatTemplate t) {
  switch (t) {
    case ChatTemplate::autoDetect: return "auto";
    case ChatTemplate::llama3: return "llama3";
    case ChatTemplate::chatml: return "chatml";
    case ChatTemplate::mistral: return "mistral";
    case ChatTemplate::llama2: return "llama2";
    case ChatTemplate::gemma: return "gemma";
    case ChatTemplate::phi3: return "phi3";
    case ChatTemplate::raw: return "raw";
  }
  return "";
}

// These names go into the prompt headers and into the saved history, where loadHistory compares
// them; changing one alters both.
std::string chatRoleName(ChatRole r) {
  switch (r) {
    case ChatRole::system: return "system";
    case ChatRole::user: return "user";
    case ChatRole::assistant: return "assistant";
  }
  return "";
}

// The first match wins, so the order of the tests is part of the result.
ChatTemplate detectTemplate(const Tokenizer& tok) {
  const std::string& T = tok.chatTemplate;
  if (tplMarker(tok, T, "<|start_header_id|>", true)) return ChatTemplate::llama3;
  if (tplMarker(tok, T, "<|im_start|>", true)) return ChatTemplate::chatml;
  if (tplMarker(tok, T, "<start_of_turn>", true)) return ChatTemplate::gemma;
  // In the template text both role markers are required; in the vocabulary the assistant token
  // alone is enough.
  if ((tplMarker(tok, T, "<|user|>", false) && tplMarker(tok, T, "<|assistant|>", false)) ||
      tokenId(tok, "<|assistant|>") >= 0)
    return ChatTemplate::phi3;
  // Tested before "[INST]" because the llama2 layout uses both markers: the other way round, it
  // would be taken for mistral.
  if (tplMarker(tok, T, "<<SYS>>", false)) return ChatTemplate::llama2;
  if (tplMarker(tok, T, "[INST]", true)) return ChatTemplate::mistral;
  return ChatTemplate::raw;
}

std::vector<PromptSegment> segments(ChatTemplate t, const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
                                    const std::string& bos) {
  std::vector<PromptSegment> out;
  switch (t) {
    case ChatTemplate::chatml:
    case ChatTemplate::phi3: tplHeaderLayout(out, t, messages, addGenerationPrompt); break;
    case ChatTemplate::gemma: tplGemma(out, messages, addGenerationPrompt, bos); break;
    case ChatTemplate::mistral:
    // addGenerationPrompt isn't passed on: a user turn already ends with " [/INST]", so the
    // segments are the same with or without it.
    case ChatTemplate::llama2: tplInstruct(out, t == ChatTemplate::llama2, messages, bos); break;
    case ChatTemplate::raw: tplRaw(out, messages, addGenerationPrompt); break;
    default:  // llama3, and auto when nothing resolved it
      // The beginning token is a literal here and bos is ignored.
      tplAdd(out, "<|begin_of_text|>", true);
      tplHeaderLayout(out, ChatTemplate::llama3, messages, addGenerationPrompt);
      break;
  }
  return out;
}

// Joining the segments loses their special flags, so the result can't be encoded with content and
// markers told apart; encodeMessages works from the segments instead.
std::string renderPrompt(ChatTemplate t, const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
                         const std::string& bos) {
  std::string out;
  for (const PromptSegment& s : segments(t, messages, addGenerationPrompt, bos)) out += s.text;
  return out;
}

std::vector<int64_t> encodeMessages(const Tokenizer& tok, ChatTemplate t, const std::vector<ChatMessage>& messages,
                                    bool addGenerationPrompt) {
  // The range check guards the index into tok.tokens; a bos of -1 gives an empty text.
  const bool hasBos = tok.bos >= 0 && tok.bos < vocabSize(tok);
  const std::string bosText = hasBos ? tok.tokens[size_t(tok.bos)] : std::string();
  // Resolved before the raw test and the call to segments, which would lay autoDetect out as
  // llama3.
  if (t == ChatTemplate::autoDetect) t = detectTemplate(tok);
  std::vector<int64_t> ids;
  // Raw segments hold no beginning token, so its id is put in directly. An empty list of messages
  // still yields it, which is why messagesToDrop subtracts the length of an empty prompt from each
  // message's count.
  if (t == ChatTemplate::raw && tok.addBos && tok.bos >= 0) ids.push_back(tok.bos);
  for (const PromptSegment& s : segments(t, messages, addGenerationPrompt, bosText)) {
    if (s.text.empty()) continue;
    // Each segment is encoded on its own, so no token spans two of them. The sums in
    // messagesToDrop depend on that.
    const std::vector<int64_t> part = encode(tok, s.text, false, s.special);
    ids.insert(ids.end(), part.begin(), part.end());
  }
  return ids;
}

std::vector<std::string> stopStringsFor(ChatTemplate t) {
  if (t == ChatTemplate::mistral || t == ChatTemplate::llama2) return {"[INST]"};
  // The leading newline limits the match to a label that opens a line; the same word in the middle
  // of a sentence doesn't stop the reply.
  if (t == ChatTemplate::raw) return {"\nUtilisateur :", "\nUtilisateur:", "\nUser:"};
  return {};
}

std::string formatInstruction(const std::string& language, int64_t imageSize, OutputFormat format,
                              const std::string& schema, const std::string& fileName) {
  const bool fr = language == "fr";
  // Each instruction begins with a blank line, so it can be appended straight to the user's text.
  switch (format) {
    case OutputFormat::markdown:
      return fr ? "\n\n(Mets en forme ta réponse en Markdown.)" : "\n\n(Format your answer in Markdown.)";
    case OutputFormat::json: {
      std::string s = fr ? "\n\nRéponds UNIQUEMENT avec un JSON valide, sans aucun texte autour."
                         : "\n\nAnswer ONLY with valid JSON, no other text.";
      // The schema is pasted as given, without being parsed; an empty one leaves the sentence out.
      if (!schema.empty()) s += (fr ? " Structure attendue : " : " Expected structure: ") + schema;
      return s;
    }
    case OutputFormat::audio:
      return fr ? "\n\n(Ta réponse sera lue à voix haute : écris des phrases simples, sans Markdown, sans listes, "
                  "sans symboles ni émojis.)"
                : "\n\n(Your answer will be read aloud: plain short sentences, no Markdown, lists or symbols.)";
    case OutputFormat::image: {
      // One size serves as both width and height: 512 gives viewBox="0 0 512 512".
      const std::string z = std::to_string(imageSize);
      if (fr)
        return "\n\nRéponds UNIQUEMENT avec le code SVG complet de l'image (de <svg à </svg>), avec viewBox=\"0 0 " +
               z + " " + z +
               "\", en utilisant des formes simples (rect, circle, ellipse, polygon, path, line) et des couleurs de "
               "remplissage. Pas d'explication.";
      return "\n\nAnswer ONLY with the complete SVG code (from <svg to </svg>), viewBox=\"0 0 " + z + " " + z +
             "\", using simple shapes and fill colors. No explanation.";
    }
    case OutputFormat::fichier:
      if (fr)
        return "\n\nRéponds UNIQUEMENT avec le contenu brut du fichier " + fileName +
               ", sans explication et sans balises Markdown.";
      return "\n\nAnswer ONLY with the raw content of the file " + fileName +
             ", no explanation and no Markdown fences.";
    default: return "";
  }
}

}  // namespace varno::llm
