// Training datasets; see dataset.h.
#include "base/errno_text.h"
#include "train/dataset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>

#include "base/errors.h"
#include "base/fault.h"
#include "base/json_tree.h"
#include "llm/tokenizer/encode.h"

namespace varno::train {

namespace dataset_detail {

// The six white-space characters that pieces and lines are stripped of.
bool isStripSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns a view into the argument's own storage, so it is valid only as long as that text is. The
// second scan stops at b, so a text made only of white space gives an empty view.
std::string_view stripSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isStripSpace(s[b])) ++b;
  while (e > b && isStripSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IOError("impossible de lire " + path + " : " + errnoText(errno));
  // Closes the descriptor on every way out, including an exception thrown while out grows.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw IOError("impossible de lire " + path + " : " + errnoText(errno));
  // Opening a directory read-only succeeds, so it is turned away here, with the same message form
  // as the other failures.
  if (S_ISDIR(st.st_mode)) throw IOError("impossible de lire " + path + " : " + errnoText(EISDIR));
  std::string out;
  // The size only saves reallocations. The loop below reads until read returns 0, so pipes and
  // files whose length changes meanwhile are still taken to their end.
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(size_t(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal arrived before any byte was read: nothing is lost, so the read is simply tried
      // again.
      if (errno == EINTR) continue;
      throw IOError("impossible de lire " + path + " : " + errnoText(errno));
    }
    out.append(buf, size_t(n));
  }
  return out;
}

// Stops at the first difference or at the end of the shorter list: {5, 6, 7} and {5, 6, 9} give 2.
// The result is therefore a valid bound for indexing either list.
size_t commonPrefix(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

const char* jsonKindName(JsonNode::Kind k) {
  switch (k) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return "booléen";
    case JsonNode::Kind::Int:
    case JsonNode::Kind::Double: return "nombre";
    case JsonNode::Kind::String: return "texte";
    case JsonNode::Kind::Array: return "tableau";
    case JsonNode::Kind::Object: return "objet";
  }
  return "?";
}

// The value of key when it is a string, else null.
const std::string* stringMember(const JsonNode& obj, std::string_view key) {
  const JsonNode* v = obj.find(key);
  return v && v->kind == JsonNode::Kind::String ? &v->s : nullptr;
}

// The first of keys whose value is a string, else the empty text.
std::string firstString(const JsonNode& obj, std::initializer_list<std::string_view> keys) {
  // The order of keys is their priority. A value that is not a string is passed over, but an empty
  // string counts as found and ends the search.
  for (std::string_view k : keys)
    if (const std::string* s = stringMember(obj, k)) return *s;
  return {};
}

[[noreturn]] void kindError(const char* expected, const JsonNode& found) {
  throw ValueError(std::string(expected) + " attendu, " + jsonKindName(found.kind) + " trouvé");
}

// Accepts two layouts: a "messages" array, which wins when present, or a flat question and answer
// pair. The faults thrown here know nothing of the file; loadChatJsonl adds the path and line
// number.
std::vector<llm::ChatMessage> conversationOfLine(const JsonNode& obj, const std::string& system) {
  if (obj.kind != JsonNode::Kind::Object) kindError("objet JSON", obj);
  std::vector<llm::ChatMessage> conv;
  if (!system.empty()) conv.push_back({llm::ChatRole::system, system});
  if (const JsonNode* messages = obj.find("messages")) {
    if (messages->kind != JsonNode::Kind::Array) kindError("tableau « messages »", *messages);
    for (const JsonNode& m : messages->items) {
      if (m.kind != JsonNode::Kind::Object) kindError("objet message", m);
      const JsonNode* role = m.find("role");
      if (!role) throw ValueError("clé « role » absente");
      const JsonNode* content = m.find("content");
      if (!content) throw ValueError("clé « content » absente");
      // Any role other than the strings "system" and "assistant" stays user, so its text is never
      // marked for learning.
      llm::ChatRole r = llm::ChatRole::user;
      if (role->kind == JsonNode::Kind::String && role->s == "system") r = llm::ChatRole::system;
      if (role->kind == JsonNode::Kind::String && role->s == "assistant") r = llm::ChatRole::assistant;
      conv.push_back({r, content->kind == JsonNode::Kind::String ? content->s : std::string()});
    }
    return conv;
  }
  std::string user = firstString(obj, {"prompt", "instruction", "question"});
  const std::string input = firstString(obj, {"input"});
  // An instruction "Traduis" with the input "chat" becomes "Traduis\n\nchat". An absent or empty
  // input adds no blank lines.
  if (!input.empty()) user += "\n\n" + input;
  conv.push_back({llm::ChatRole::user, std::move(user)});
  conv.push_back({llm::ChatRole::assistant, firstString(obj, {"response", "output", "answer"})});
  return conv;
}

DatasetRef newDataset(DatasetKind kind, int64_t seed) {
  auto d = std::make_shared<Dataset>();
  d->kind = kind;
  d->rng = RandomState::seeded(seed);
  return d;
}

}  // namespace dataset_detail

DatasetRef newTextDataset(const llm::Tokenizer& tok, const std::string& text, int64_t seed, bool addBos) {
  DatasetRef d = dataset_detail::newDataset(DatasetKind::dkText, seed);
  // Three newlines separate documents. A longer run needs no special case: in "a\n\n\n\nb" the
  // fourth newline begins the second piece and is stripped from it.
  static constexpr std::string_view kSep = "\n\n\n";
  const std::string_view all(text);
  size_t start = 0;
  for (;;) {
    const size_t cut = all.find(kSep, start);
    const std::string_view piece =
        dataset_detail::stripSpaces(all.substr(start, cut == std::string_view::npos ? all.npos : cut - start));
    if (!piece.empty()) {
      // A negative id is never stored: the marker is left out instead, here and for eos below.
      if (addBos && tok.bos >= 0) d->tokens.push_back(tok.bos);
      const std::vector<int64_t> ids = llm::encode(tok, piece, false, false);
      d->tokens.insert(d->tokens.end(), ids.begin(), ids.end());
      if (tok.eos >= 0) d->tokens.push_back(tok.eos);
    }
    // Tested after the piece is encoded, so that the text behind the last separator is kept.
    if (cut == std::string_view::npos) break;
    start = cut + kSep.size();
  }
  return d;
}

DatasetRef newTextDatasetFromFiles(const llm::Tokenizer& tok, const std::vector<std::string>& paths, int64_t seed) {
  std::string text;
  for (const std::string& p : paths) {
    text += dataset_detail::readWholeFile(p);
    // Keeps the end of one file from joining the start of the next into one document. The
    // separator after the last file only yields an empty piece, which is dropped.
    text += "\n\n\n";
  }
  return newTextDataset(tok, text, seed, true);
}

// The three lists run in parallel: before and assistant need at least as many entries as upTo,
// which is not checked. With ids {1, 2, 3, 8, 9}, an assistant message whose before is {1, 2, 3}
// and whose upTo equals ids gives from = 3 and to = 5, marking positions 3 and 4.
ChatExample chatExampleFromRenderings(const std::vector<std::vector<int64_t>>& before,
                                      const std::vector<std::vector<int64_t>>& upTo,
                                      const std::vector<bool>& assistant) {
  ChatExample ex;
  if (upTo.empty()) return ex;
  ex.ids = upTo.back();
  ex.mask.assign(ex.ids.size(), false);
  for (size_t i = 0; i < upTo.size(); ++i) {
    if (!assistant[i]) continue;
    const size_t from = dataset_detail::commonPrefix(before[i], ex.ids),
                 to = dataset_detail::commonPrefix(upTo[i], ex.ids);
    for (size_t k = from; k < to; ++k) ex.mask[k] = true;
  }
  return ex;
}

void addChatExample(Dataset& data, const llm::Tokenizer& tok, llm::ChatTemplate tpl,
                    const std::vector<llm::ChatMessage>& messages) {
  std::vector<std::vector<int64_t>> before, upTo;
  std::vector<bool> assistant;
  std::vector<llm::ChatMessage> prefix;
  for (const llm::ChatMessage& m : messages) {
    const bool isAssistant = m.role == llm::ChatRole::assistant;
    // Rendered before m joins the prefix. For an assistant message it includes the opening of the
    // turn, so those tokens count as prompt and stay unmarked.
    before.push_back(llm::encodeMessages(tok, tpl, prefix, isAssistant));
    prefix.push_back(m);
    upTo.push_back(llm::encodeMessages(tok, tpl, prefix, false));
    assistant.push_back(isAssistant);
  }
  data.examples.push_back(chatExampleFromRenderings(before, upTo, assistant));
}

DatasetRef newChatDataset(const llm::Tokenizer& tok, llm::ChatTemplate tpl,
                          const std::vector<std::vector<llm::ChatMessage>>& conversations, int64_t seed) {
  DatasetRef d = dataset_detail::newDataset(DatasetKind::dkChat, seed);
  d->eos = tok.eos > 0 ? tok.eos : 0;
  d->examples.reserve(conversations.size());
  for (const auto& conv : conversations) addChatExample(*d, tok, tpl, conv);
  return d;
}

// Every line is parsed before any is tokenised, so a bad line ends the load before encoding
// starts.
DatasetRef loadChatJsonl(const std::string& path, const llm::Tokenizer& tok, llm::ChatTemplate tpl,
                         const std::string& system, int64_t seed) {
  std::vector<std::vector<llm::ChatMessage>> conversations;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IOError("impossible d'ouvrir " + path + " : " + errnoText(errno));
    std::string line;
    int64_t lineNo = 0;
    while (std::getline(in, line)) {
      // Blank lines are counted too, so that the number in a message matches the line in the file.
      ++lineNo;
      const std::string_view s = dataset_detail::stripSpaces(line);
      if (s.empty()) continue;
      try {
        conversations.push_back(dataset_detail::conversationOfLine(parseJson(s), system));
      } catch (const JsonError& e) {
        // A syntax error leaves as a ValueError, like a wrong kind or a missing key, so that both
        // carry the path and line.
        throw ValueError(path + ", ligne " + std::to_string(lineNo) + " : " + e.what());
      } catch (const ValueError& e) {
        throw ValueError(path + ", ligne " + std::to_string(lineNo) + " : " + e.what());
      }
    }
    // The loop ends alike at the end of the file and on a read error; only this test tells a
    // truncated load from a complete one.
    if (in.bad()) throw IOError("impossible de lire " + path + " : " + errnoText(errno));
  }
  return newChatDataset(tok, tpl, conversations, seed);
}

std::pair<DatasetRef, DatasetRef> split(Dataset& data, double ratio) {
  // Written as a negation so that NaN, for which every comparison is false, is refused as well.
  if (!(ratio >= 0.0)) throw RuntimeFault(FaultKind::range, "split : proportion négative");
  if (data.kind == DatasetKind::dkText && ratio > 1.0)
    throw RuntimeFault(FaultKind::range, "split : proportion supérieure à 1");
  if (data.kind == DatasetKind::dkChat && data.examples.empty())
    throw RuntimeFault(FaultKind::index, "split : aucun exemple à partager");
  // Drawn after the checks, so a refused split leaves the generator where it was. A successful one
  // advances it by both draws.
  const int64_t seedA = data.rng.intUpTo(1000000);
  const int64_t seedB = data.rng.intUpTo(1000000);
  DatasetRef a = dataset_detail::newDataset(data.kind, seedA), b = dataset_detail::newDataset(data.kind, seedB);
  a->eos = b->eos = data.eos;
  if (data.kind == DatasetKind::dkChat) {
    std::vector<ChatExample> shuffled = data.examples;
    // The fixed seed makes the shuffle independent of the dataset's own generator: the same
    // examples in the same order are always shared out the same way.
    RandomState order = RandomState::seeded(17);
    for (int64_t i = int64_t(shuffled.size()) - 1; i >= 1; --i)
      std::swap(shuffled[size_t(i)], shuffled[size_t(order.intUpTo(i))]);
    const int64_t n = int64_t(shuffled.size());
    // A ratio above 1 keeps one example, as 1 does.
    const int64_t k = std::max<int64_t>(int64_t(std::trunc((1.0 - std::min(ratio, 1.0)) * double(n))), 1);
    // Ten examples at ratio 0.25 give k = trunc(7.5) = 7, hence 7 for training and 3 for
    // validation. k reaches n at ratio 0 or with a single example.
    if (k < n) {
      a->examples.assign(shuffled.begin(), shuffled.begin() + k);
      b->examples.assign(shuffled.begin() + k, shuffled.end());
    } else {
      // Validation must not be empty, so it gets a copy of an example that training keeps too. The
      // copy has to come before the move, which empties shuffled.
      b->examples.push_back(shuffled.front());
      a->examples = std::move(shuffled);
    }
  } else {
    // Text is cut in place, without shuffling, since token order carries the meaning: 10 tokens at
    // ratio 0.25 give the first 7 and the last 3. The checks above hold ratio within 0 to 1, which
    // keeps t inside the list.
    const int64_t t = int64_t(std::trunc((1.0 - ratio) * double(data.tokens.size())));
    a->tokens.assign(data.tokens.begin(), data.tokens.begin() + t);
    b->tokens.assign(data.tokens.begin() + t, data.tokens.end());
  }
  return {a, b};
}

// The unit depends on the kind: tokens for text, whole conversations for chat.
int64_t len(const Dataset& data) {
  return data.kind == DatasetKind::dkText ? int64_t(data.tokens.size()) : int64_t(data.examples.size());
}

}  // namespace varno::train
