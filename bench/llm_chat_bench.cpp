// The conversation layer's costs on the 1.1B llama-shaped file of
// llm_forward_bench (random weights, 32,000 tokens):
//
//   llm_chat_bench sampling MODEL THREADS   128 tokens with the default
//       settings and with greedy ones, median of 3: "sampled greedy ratio"
//   llm_chat_bench overhead MODEL THREADS   share of a 128-token turn spent
//       in generate outside the forward pass, in %, at 32,000 tokens, then
//       the same share with the per-token sampling cost of a 151,936-token
//       vocabulary (measured on random logits of that size)
//   llm_chat_bench turns MODEL THREADS      a 20-turn conversation: the time
//       to the first streamed piece of turns 2 and 20 (ms) and their ratio;
//       each of those two turns is run five times from the same state (the
//       history, the context's tokens and the sampler put back), and the
//       median counts, so that one slow spell of a shared machine does not
//       make the ratio
//
// Each result is printed alone on the last line, for bench/llm.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "llm/conversation/generation.h"
#include "llm/parallel/pool.h"

using namespace varno::llm;

namespace {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the whole process: on a loaded machine the work of a
// turn, where the wall clock also counts the waits for a processor.
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Timed {
  double tokensPerSecond = 0;
  double outside = 0;  // seconds in generate but not in the forward pass
  double seconds = 0;
  int64_t tokens = 0;
};

Timed run128(const InferenceModelRef& m, const SamplingParams& s) {
  auto ctx = newContext(m, 256, 32);
  GenerateOptions o;
  o.maxTokens = 128;
  o.sampling = s;
  GenerationResult r;
  const std::vector<int64_t> prompt{1, 72, 101, 108, 108, 111};
  const double evalBefore = ctx->evalSeconds;
  generate(*ctx, prompt, o, nullptr, r);
  // What the figure counts, on standard error: a generation that ends early
  // weighs its prompt more.
  std::fprintf(stderr, "%s : %lld tokens, %.3f s, %s\n", s.temperature > 0 ? "échantillonné" : "glouton",
               (long long)r.generatedTokens, r.seconds, stopReasonName(r.stopReason).c_str());
  Timed t;
  t.tokens = r.generatedTokens;
  t.seconds = r.seconds;
  t.tokensPerSecond = r.tokensPerSecond;
  t.outside = r.seconds - (ctx->evalSeconds - evalBefore);
  return t;
}

SamplingParams seededDefault() {
  SamplingParams p = defaultSampling();
  p.seed = 1;
  return p;
}

// Mean seconds of one sample() with the default settings on a row of n
// random logits.
double sampleCost(int64_t n) {
  std::vector<float> logits(static_cast<size_t>(n));
  varno::RandomState r = varno::RandomState::seeded(3);
  for (float& v : logits) v = float(r.uniform() * 8.0 - 4.0);
  SamplerRef s = newSampler(seededDefault());
  for (int i = 0; i < 64; ++i) accept(*s, int64_t(r.intUpTo(n - 1)));
  const int reps = 200;
  const double t0 = nowSeconds();
  int64_t sink = 0;
  for (int i = 0; i < reps; ++i) sink += sample(*s, logits);
  const double dt = (nowSeconds() - t0) / reps;
  if (sink < 0) std::printf("%lld\n", (long long)sink);
  return dt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: see the head of llm_chat_bench.cpp\n");
    return 2;
  }
  const std::string cmd = argv[1];
  InferenceModelRef m = loadModel(argv[2], std::atoll(argv[3]), false);
  if (cmd == "sampling") {
    std::vector<double> sampled, greedy;
    for (int rep = 0; rep < 3; ++rep) {
      sampled.push_back(run128(m, seededDefault()).tokensPerSecond);
      greedy.push_back(run128(m, greedySampling()).tokensPerSecond);
    }
    const double a = medianOf(sampled), b = medianOf(greedy);
    std::printf("%.2f %.2f %.4f\n", a, b, a / b);
    return 0;
  }
  if (cmd == "overhead") {
    run128(m, seededDefault());  // warm the caches and the pool
    const Timed t = run128(m, seededDefault());
    const double share = 100.0 * t.outside / t.seconds;
    // The larger vocabulary costs more per sample and per logits row; the
    // forward pass is taken as it is.
    const double extra = (sampleCost(151936) - sampleCost(32000)) * double(t.tokens);
    const double bigShare = 100.0 * (t.outside + extra) / (t.seconds + extra);
    std::printf("%.3f %.3f\n", share, bigShare);
    return 0;
  }
  if (cmd == "turns") {
    ChatRef chat = newChat(m, "Tu es un assistant.", 2048, ChatTemplate::raw, seededDefault(), 24, "fr");
    double first = 0, start = 0, evalAtFirst = 0, cpuAtFirst = 0;
    int64_t tokensAtFirst = 0;
    InferenceContext& ctx = *chat->context;
    GenerateOptions o = chat->options;
    o.callback = [&](std::string_view) {
      if (first == 0) {
        first = nowSeconds() - start;
        evalAtFirst = ctx.evalSeconds;
        cpuAtFirst = processCpuSeconds();
        tokensAtFirst = ctx.evalTokens;
      }
      return true;
    };
    std::vector<double> latency;
    for (int turn = 1; turn <= 20; ++turn) {
      add(*chat, ChatRole::user, "Question numéro " + std::to_string(turn) + " : que fait ce programme ?");
      const std::vector<ChatMessage> history = chat->messages;
      const Sampler sampler = *chat->sampler;
      const int64_t past = nPast(ctx);
      const int tries = turn == 2 || turn == 20 ? 5 : 1;
      std::vector<double> waits;
      for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) {  // the same turn again, from the same state
          chat->messages = history;
          *chat->sampler = sampler;
          truncate(ctx, past);
        }
        first = 0;
        const double evalBefore = ctx.evalSeconds;
        const int64_t tokensBefore = ctx.evalTokens;
        const double cpuBefore = processCpuSeconds();
        start = nowSeconds();
        GenerationResult r;
        runTurn(*chat, o, r);
        waits.push_back(first > 0 ? first : r.seconds);
        // Where the wait went, on standard error: the tokens evaluated and
        // the time in eval before the first piece, out of the latency.
        std::fprintf(stderr, "tour %d : %lld tokens de prompt, %lld évalués, eval %.1f ms, premier morceau %.1f ms "
                     "(temps processeur %.1f ms)\n",
                     turn, (long long)r.promptTokens, (long long)(tokensAtFirst - tokensBefore),
                     (evalAtFirst - evalBefore) * 1e3, waits.back() * 1e3, (cpuAtFirst - cpuBefore) * 1e3);
      }
      latency.push_back(medianOf(waits));
    }
    std::printf("%.1f %.1f %.3f\n", latency[1] * 1e3, latency[19] * 1e3, latency[19] / latency[1]);
    return 0;
  }
  return 2;
}
