// A chat with a local model on standard input and output, for trying the
// conversation layer by hand and for the benchmarks: each line read is one
// user turn, the reply is streamed as it comes, and after it the stop
// reason, the speed and the conversation's state go to standard error (so
// that standard output holds only the replies, and two runs with one seed
// can be compared byte for byte).
//
//   llm_chat MODEL [--seed N] [--ctx N] [--max N] [--threads N]
//            [--template NAME] [--system TEXT] [--greedy] [--temperature X]
//
// Not installed: a developer's tool beside the build.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "base/text.h"
#include "llm/conversation/generation.h"
#include "llm/conversation/history.h"

using namespace varno::llm;

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage : llm_chat MODELE [--seed N] [--ctx N] [--max N] [--threads N] [--template NOM] "
               "[--system TEXTE] [--greedy] [--temperature X]\n");
  std::exit(2);
}

bool templateOfName(const std::string& name, ChatTemplate& t) {
  const std::string n = varno::asciiLower(varno::stripAsciiBlanks(name));
  for (int v = 0; v <= int(ChatTemplate::raw); ++v) {
    if (chatTemplateName(ChatTemplate(v)) == n) {
      t = ChatTemplate(v);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string modelPath = argv[1];
  SamplingParams sampling = defaultSampling();
  int64_t nCtx = 2048, maxTokens = 512, threads = 0;
  ChatTemplate tmpl = ChatTemplate::autoDetect;
  std::string system;
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) usage();
        return argv[++i];
      };
      if (a == "--seed")
        sampling.seed = std::stoll(value());
      else if (a == "--ctx")
        nCtx = std::stoll(value());
      else if (a == "--max")
        maxTokens = std::stoll(value());
      else if (a == "--threads")
        threads = std::stoll(value());
      else if (a == "--system")
        system = value();
      else if (a == "--temperature")
        sampling.temperature = std::stod(value());
      else if (a == "--greedy") {
        const int64_t seed = sampling.seed;
        sampling = greedySampling();
        sampling.seed = seed;
      } else if (a == "--template") {
        if (!templateOfName(value(), tmpl)) usage();
      } else {
        usage();
      }
    }
  } catch (const std::exception&) {
    usage();
  }

  try {
    InferenceModelRef model = loadModel(modelPath, threads, false);
    ChatRef chat = newChat(model, system, nCtx, tmpl, sampling, maxTokens, "fr");
    std::fprintf(stderr, "modèle %s, modèle de dialogue %s\n", modelPath.c_str(),
                 chatTemplateName(chat->chatTemplate).c_str());
    GenerateOptions options = chat->options;
    options.callback = [](std::string_view piece) {
      std::fwrite(piece.data(), 1, piece.size(), stdout);
      std::fflush(stdout);
      return true;
    };
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      add(*chat, ChatRole::user, line);
      GenerationResult r;
      runTurn(*chat, options, r);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      std::fprintf(stderr, "[%s, %d tokens, %.1f tok/s] %s\n", stopReasonName(r.stopReason).c_str(),
                   int(r.generatedTokens), r.tokensPerSecond, stats(*chat).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llm_chat : %s\n", e.what());
    return 1;
  }
  return 0;
}
