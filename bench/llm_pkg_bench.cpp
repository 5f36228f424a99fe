// The llm package's own costs, for bench/llm_pkg.sh.
//
//   llm_pkg_bench write MODEL     a random-weight llama of 134 M parameters
//                                 at Q8_0 (768 dims, 12 layers, 12 heads,
//                                 FFN 2048, 32,000 tokens, untied output)
//   llm_pkg_bench piece           microseconds per streamed piece handed to
//                                 a script procedure (lock taken back, the
//                                 call, lock released), median of 5
//
// Each result is printed alone on the last line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "bench/llm_bench_vocab.h"
#include "lang/api.h"
#include "lang/interp.h"
#include "llm/gguf/writer.h"
#include "llm/script/calls.h"
#include "llm/quant/quantize.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"

using namespace varno;
using namespace varno::llm;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void writeModel(const std::string& path) {
  const int64_t dim = 768, hidden = 2048, layers = 12, heads = 12, vocab = 32000;
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "llama.embedding_length", gU32(dim));
  setKV(*w, "llama.feed_forward_length", gU32(hidden));
  setKV(*w, "llama.block_count", gU32(layers));
  setKV(*w, "llama.attention.head_count", gU32(heads));
  setKV(*w, "llama.attention.head_count_kv", gU32(heads));
  setKV(*w, "llama.context_length", gU32(2048));
  bench::writeBenchHyper(*w);
  bench::writeBenchVocab(*w, vocab);
  RandomState r = RandomState::seeded(1);
  std::vector<float> pool(size_t(1) << 20);
  for (float& v : pool) v = float((r.uniform() - 0.5) * 0.05);
  auto mat = [&](const std::string& name, int64_t rows, int64_t cols) {
    std::vector<float> x(size_t(rows * cols));
    for (size_t i = 0; i < x.size(); ++i) x[i] = pool[(i * 7919) & (pool.size() - 1)];
    addTensor(*w, name, {cols, rows}, GgmlType::gtQ8_0, quantize(GgmlType::gtQ8_0, x));
  };
  auto norm = [&](const std::string& name) {
    addTensorF32(*w, name, {dim}, std::vector<float>(size_t(dim), 1.0f), GgmlType::gtF32);
  };
  mat("token_embd.weight", vocab, dim);
  mat("output.weight", vocab, dim);
  norm("output_norm.weight");
  for (int64_t l = 0; l < layers; ++l) {
    const std::string p = "blk." + std::to_string(l) + ".";
    norm(p + "attn_norm.weight");
    norm(p + "ffn_norm.weight");
    for (const char* m : {"attn_q", "attn_k", "attn_v", "attn_output"}) mat(p + m + ".weight", dim, dim);
    mat(p + "ffn_gate.weight", hidden, dim);
    mat(p + "ffn_up.weight", hidden, dim);
    mat(p + "ffn_down.weight", dim, hidden);
  }
  write(*w, path);
}

// The callback generation calls for each piece, run as generation runs it:
// on the generating thread, with the interpreter lock released.
double pieceMicros() {
  setCtx(std::make_shared<ExecCtx>());
  Ref<Interp> ip = newInterp();
  openGlobals(*ip);
  runMain(*ip, {}, load(*ip, "n = 0\nfonction f(p)\n  n = n + 1\n  retourner vrai\nfinfonction\n", "piece.prg"));
  enter(*ip);
  const StreamCallback cb = streamCallback(*ip, rawGetStr(*ip->procs, "F"));
  leave(*ip);
  const int n = 200000;
  std::vector<double> runs;
  for (int rep = 0; rep < 5; ++rep) {
    const double t0 = now();
    for (int i = 0; i < n; ++i)
      if (!cb("morceau")) std::abort();
    runs.push_back((now() - t0) / n * 1e6);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write" && argc == 3) {
    writeModel(argv[2]);
    return 0;
  }
  if (cmd == "piece") {
    std::printf("%.3f\n", pieceMicros());
    return 0;
  }
  std::fprintf(stderr, "usage : llm_pkg_bench write MODELE | piece\n");
  return 2;
}
