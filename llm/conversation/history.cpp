// History files and statistics; see history.h.
#include "base/errno_text.h"
#include "llm/conversation/history.h"

#include <charconv>
#include <cstring>

#include "base/file_read.h"
#include "base/file_replace.h"

namespace varno::llm {

namespace {

// A history is text that a model's context holds: far below this bound.
constexpr int64_t kMaxHistoryFile = int64_t(16) << 20;

// A regular file, read whole up to kMaxHistoryFile: a FIFO or a device
// (/dev/zero) must neither hang nor fill the memory.
std::string histReadFile(const std::string& path) {
  FileRead r = readFileWithin(path, kMaxHistoryFile);
  switch (r.fault) {
    case FileReadFault::frNone: return std::move(r.bytes);
    case FileReadFault::frNotRegular:
      throw IOError("impossible de lire " + path + " : ce n'est pas un fichier ordinaire");
    case FileReadFault::frTooLarge:
      throw IOError("impossible de lire " + path + " : historique trop volumineux (plus de " +
                    std::to_string(kMaxHistoryFile >> 20) + " Mo)");
    case FileReadFault::frMissing:
    case FileReadFault::frSystem: break;
  }
  throw IOError("impossible de lire " + path + " : " + errnoText(r.err));
}

// A member read as a string: absent is the caller's fault to report, any
// value that is not a string reads as the empty string.
std::string histText(const JsonNode& message, const char* key) {
  const JsonNode* v = message.find(key);
  if (!v) throw ChatError(std::string("key not found: ") + key);
  return v->kind == JsonNode::Kind::String ? v->s : std::string();
}

}  // namespace

JsonNode toJson(const Chat& chat) {
  JsonNode doc = JsonNode::object();
  doc.set("system", JsonNode::string(chat.system));
  doc.set("template", JsonNode::string(chatTemplateName(chat.chatTemplate)));
  JsonNode list = JsonNode::array();
  list.items.reserve(chat.messages.size());
  for (const ChatMessage& m : chat.messages) {
    JsonNode item = JsonNode::object();
    item.set("role", JsonNode::string(chatRoleName(m.role)));
    item.set("content", JsonNode::string(m.content));
    list.items.push_back(std::move(item));
  }
  doc.set("messages", std::move(list));
  return doc;
}

void saveHistory(const Chat& chat, const std::string& path) {
  const std::string text = writeJson(toJson(chat), 2);
  if (!replaceFile(path, text)) throw IOError("impossible d'écrire " + path);
}

void loadHistory(Chat& chat, const std::string& path) {
  const JsonNode doc = parseJson(histReadFile(path));
  // Everything is read and checked before the conversation changes, so a
  // refused file costs nothing.
  if (doc.kind != JsonNode::Kind::Object) throw ChatError("historique invalide : le document n'est pas un objet JSON");
  const JsonNode* list = doc.find("messages");
  if (!list || list->kind != JsonNode::Kind::Array)
    throw ChatError("historique invalide : « messages » manque ou n'est pas un tableau");
  std::vector<ChatMessage> loaded;
  loaded.reserve(list->items.size());
  for (size_t i = 0; i < list->items.size(); ++i) {
    const JsonNode& item = list->items[i];
    if (item.kind != JsonNode::Kind::Object)
      throw ChatError("historique invalide : l'élément " + std::to_string(i + 1) +
                      " de « messages » n'est pas un objet");
    const std::string role = histText(item, "role");
    std::string content = histText(item, "content");
    const ChatRole r = role == "system" ? ChatRole::system : role == "assistant" ? ChatRole::assistant : ChatRole::user;
    loaded.push_back(ChatMessage{r, std::move(content)});
  }
  const JsonNode* system = doc.find("system");
  if (system && system->kind == JsonNode::Kind::String) chat.system = system->s;
  chat.messages = std::move(loaded);
}

std::string stats(const Chat& chat) {
  const InferenceContext& c = *chat.context;
  char speed[64];
  const auto r = std::to_chars(speed, speed + sizeof speed, tokensPerSecond(c), std::chars_format::fixed, 1);
  return "contexte : " + std::to_string(nPast(c)) + "/" + std::to_string(c.nCtx) + " tokens, " +
         std::to_string(chat.messages.size()) + " messages, vitesse moyenne " + std::string(speed, r.ptr) + " tok/s";
}

}  // namespace varno::llm
