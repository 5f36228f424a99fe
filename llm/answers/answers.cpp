#include "llm/answers/answers.h"

#include <algorithm>
#include <exception>

#include "base/text.h"
#include "media/svg_text.h"

namespace varno::llm {

namespace {

// extractJson's failure: the JSON reader's error kind, with this message
// alone (the reader's own errors carry their position instead).
struct AnswerNoJsonError : JsonError {
  AnswerNoJsonError() : JsonError(-1, "aucun JSON valide dans la réponse") {}
  const char* what() const noexcept override { return detail.c_str(); }
};

bool answerIsContainer(const JsonNode& n) {
  return n.kind == JsonNode::Kind::Object || n.kind == JsonNode::Kind::Array;
}

// The document when the text parses as an object or an array.
bool answerTryParse(std::string_view text, JsonNode& out) {
  try {
    JsonNode n = parseJson(text);
    if (!answerIsContainer(n)) return false;
    out = std::move(n);
    return true;
  } catch (const JsonError&) {
    return false;
  }
}

// The span from the first `open` to the bracket that closes it, skipping
// strings; empty when there is no `open` or it never closes. One pass.
std::string_view answerBracketSpan(std::string_view t, char open, char close) {
  const size_t start = t.find(open);
  if (start == std::string_view::npos) return {};
  int64_t depth = 0;
  bool inString = false, escaped = false;
  for (size_t i = start; i < t.size(); ++i) {
    const char c = t[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return t.substr(start, i - start + 1);
      --depth;
    }
  }
  return {};
}

// Sets a sampler's temperature for one scope.
class AnswerTemperature {
 public:
  AnswerTemperature(Sampler* sampler, double temperature) : sampler_(sampler) {
    if (!sampler_) return;
    saved_ = sampler_->params.temperature;
    sampler_->params.temperature = temperature;
  }
  ~AnswerTemperature() {
    if (sampler_) sampler_->params.temperature = saved_;
  }
  AnswerTemperature(const AnswerTemperature&) = delete;
  AnswerTemperature& operator=(const AnswerTemperature&) = delete;

 private:
  Sampler* sampler_;
  double saved_ = 0;
};

}  // namespace

std::string stripFences(const std::string& text) {
  const std::string t = trimWhiteSpace(text);
  const size_t fence = t.find("```");
  if (fence == std::string::npos) return t;
  const size_t lineEnd = t.find('\n', fence);
  if (lineEnd == std::string::npos) return t;
  const size_t close = t.find("```", lineEnd);
  if (close == std::string::npos) return t.substr(lineEnd + 1);
  return trimWhiteSpaceEnd(std::string_view(t).substr(lineEnd + 1, close - lineEnd - 1));
}

JsonNode extractJson(const std::string& text) {
  const std::string t = stripFences(text);
  JsonNode node;
  if (answerTryParse(t, node)) return node;
  static constexpr char kBrackets[2][2] = {{'{', '}'}, {'[', ']'}};
  for (const auto& b : kBrackets) {
    const std::string_view span = answerBracketSpan(t, b[0], b[1]);
    if (!span.empty() && answerTryParse(span, node)) return node;
  }
  throw AnswerNoJsonError();
}

GenerationResult ask(Chat& chat, const std::string& prompt, const std::vector<Attachment>& attachments,
                     OutputFormat format, const std::string& outPath, const std::string& schema,
                     const StreamCallback& callback, int64_t maxTokens) {
  GenerationResult result;
  std::string message = prompt;
  for (const Attachment& att : attachments) {
    message += "\n\n";
    message += toPrompt(att, 12000);
  }
  const size_t slash = outPath.rfind('/');
  const std::string fileName = outPath.empty()              ? std::string("demandé")
                               : slash == std::string::npos ? outPath
                                                            : outPath.substr(slash + 1);
  message += formatInstruction(chat, format, schema, fileName);
  chat.messages.push_back(ChatMessage{ChatRole::user, std::move(message)});

  GenerateOptions options = chat.options;
  if (maxTokens > 0) options.maxTokens = maxTokens;
  if (callback) options.callback = callback;
  // Drawings and files are long: a short setting of the conversation is
  // raised for them. A setting of 0 or less already means "up to the
  // context size", which 1536 would only lower.
  if ((format == OutputFormat::image || format == OutputFormat::fichier) && maxTokens == 0 && options.maxTokens > 0 &&
      options.maxTokens < 1024)
    options.maxTokens = 1536;
  runTurn(chat, options, result);

  switch (format) {
    case OutputFormat::json: {
      for (int64_t failures = 0;; ++failures) {
        try {
          result.json = extractJson(result.text);
          result.text = writeJson(*result.json);
          break;
        } catch (const std::exception&) {
          if (failures >= chat.jsonRetries)
            throw ChatError("le modèle n'a pas produit de JSON valide : " +
                            displayableText(std::string_view(result.text).substr(0, 200)));
        }
        if (!chat.messages.empty()) chat.messages.pop_back();  // the failed reply
        // Always half the turn's temperature, never the previous retry's;
        // a retry is not streamed.
        GenerateOptions retry = options;
        retry.sampling.temperature = std::max(options.sampling.temperature / 2, 0.0);
        retry.callback = nullptr;
        GenerationResult fresh;
        // A turn samples with the conversation's own sampler (its penalty
        // history spans the turns), which would ignore the cooler options:
        // it takes their temperature for the retry and gets its own back.
        AnswerTemperature cooler(chat.sampler.get(), retry.sampling.temperature);
        runTurn(chat, retry, fresh);
        result = std::move(fresh);
      }
      break;
    }
    case OutputFormat::image: {
      std::string svg = media::extractSvg(result.text);
      if (svg.empty()) throw ChatError("aucun code SVG dans la réponse");
      result.text = std::move(svg);
      break;
    }
    case OutputFormat::fichier: result.text = stripFences(result.text); break;
    default: break;
  }
  return result;
}

JsonNode askJson(Chat& chat, const std::string& prompt, const std::string& schema) {
  GenerationResult r = ask(chat, prompt, {}, OutputFormat::json, "", schema, nullptr, 0);
  return r.json ? std::move(*r.json) : JsonNode::array();
}

}  // namespace varno::llm
