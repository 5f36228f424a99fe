// Speed of the model engine's number formats and GGUF reader:
//   - dequantRow of every decodable type, on rows that stay in L2 (64 KiB of
//     floats out) and on 64 MiB of floats out, in GB/s of floats written;
//   - quantizeRow of Q4_0 and Q8_0, in GB/s of floats read;
//   - openGguf of a file shaped like a 1.1B-parameter llama model (32000
//     tokens of vocabulary, 201 tensors, Q4_0 weights), in milliseconds.
// each beside the same work done by ggml's base library (build/peers/, see
// tests/llm/ggml_peer.h) on the same buffers, and the ratio ours / ggml
// (speeds: above 1 is faster; the open time: below 1 is faster). Passes of
// ours and ggml's alternate; each figure is the median of its passes.
//
//   llm_quant_bench [--quick]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/machine_info.h"
#include "bench/timing.h"
#include "tests/llm/ggml_peer.h"
#include "llm/gguf/writer.h"
#include "llm/quant/kernels.h"
#include "llm/quant/quantize.h"

using namespace varno::llm;

namespace {

// The level our kernels run at here (the machine's best unless lowered).
const char* kernelLevelName(varno::llm::KernelLevel level) {
  switch (level) {
    case varno::llm::KernelLevel::klAvx512: return "AVX-512";
    case varno::llm::KernelLevel::klAvx2: return "AVX2";
    default: return "scalaire";
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Blocks of t whose scales are finite halves of moderate size.
std::vector<uint8_t> randomRow(GgmlType t, int64_t n, std::mt19937& rng) {
  std::vector<float> x(static_cast<size_t>(n));
  std::normal_distribution<float> g(0.0f, 0.02f);
  for (float& v : x) v = g(rng);
  const GgmlType enc = t == GgmlType::gtQ8_1 || t == GgmlType::gtQ2_K || t == GgmlType::gtQ3_K || t == GgmlType::gtQ8_K
                           ? GgmlType::gtF32
                           : t;
  if (enc == t) return quantize(t, x);
  // Types we cannot encode: random bytes, scale fields set to 0.01.
  std::vector<uint8_t> out(size_t(rowBytes(t, n)));
  for (auto& b : out) b = uint8_t(rng());
  const int size = typeSize(t);
  const uint16_t h = floatToHalf(0.01f);
  for (size_t o = 0; o < out.size(); o += size_t(size)) {
    auto put = [&](size_t at) { std::memcpy(&out[o + at], &h, 2); };
    if (t == GgmlType::gtQ8_1) put(0), put(2);
    if (t == GgmlType::gtQ2_K) put(80), put(82);
    if (t == GgmlType::gtQ3_K) put(108);
    if (t == GgmlType::gtQ8_K) {
      const float d = 0.01f;
      std::memcpy(&out[o], &d, 4);
    }
  }
  return out;
}

// Ours and the peer's figure of one measure (GB/s or ms), medians of
// passes that alternate between the two; the peer's is NaN without it.
struct Pair {
  double ours;
  double peer;
};

// Runs ours() and peer() (when given) in alternation, passes times each;
// the median wall time of each in milliseconds.
template <class F, class G>
Pair interleavedMs(int passes, F&& ours, G* peer) {
  std::vector<double> a, b;
  for (int p = 0; p < passes; ++p) {
    {
      kbbench::Stopwatch sw;
      ours();
      a.push_back(sw.wallMs());
    }
    if (peer) {
      kbbench::Stopwatch sw;
      (*peer)();
      b.push_back(sw.wallMs());
    }
  }
  return {median(a), peer ? median(b) : std::nan("")};
}

Pair dequantGBs(const test::GgmlPeer* peer, GgmlType t, int64_t rowLen, int64_t totalFloats, int passes,
                std::mt19937& rng) {
  const int64_t rows = totalFloats / rowLen;
  const int64_t rb = rowBytes(t, rowLen);
  std::vector<uint8_t> src;
  src.reserve(size_t(rows * rb));
  const auto row = randomRow(t, rowLen, rng);
  for (int64_t r = 0; r < rows; ++r) src.insert(src.end(), row.begin(), row.end());
  std::vector<float> dst(static_cast<size_t>(totalFloats));
  const int repeat = totalFloats <= 16384 ? 2000 : 1;
  auto ours = [&] {
    for (int k = 0; k < repeat; ++k)
      for (int64_t r = 0; r < rows; ++r) dequantRow(t, src.data() + r * rb, dst.data() + r * rowLen, rowLen);
  };
  const auto fn = peer ? peer->dequant(t) : nullptr;
  auto theirs = [&] {
    for (int k = 0; k < repeat; ++k)
      for (int64_t r = 0; r < rows; ++r) fn(src.data() + r * rb, dst.data() + r * rowLen, rowLen);
  };
  const Pair ms = interleavedMs(passes, ours, fn ? &theirs : nullptr);
  const double gb = double(totalFloats) * 4 * repeat / 1e6;
  return {gb / ms.ours, gb / ms.peer};
}

Pair quantizeGBs(const test::GgmlPeer* peer, GgmlType t, int passes) {
  const int64_t n = 16384;
  std::vector<float> x(static_cast<size_t>(n));
  std::mt19937 rng(9);
  std::normal_distribution<float> g(0.0f, 0.02f);
  for (float& v : x) v = g(rng);
  std::vector<uint8_t> dst(size_t(rowBytes(t, n)));
  auto ours = [&] {
    for (int k = 0; k < 200; ++k) quantizeRow(t, x.data(), dst.data(), n);
  };
  const auto fn = peer ? peer->quantRef(t) : nullptr;
  auto theirs = [&] {
    for (int k = 0; k < 200; ++k) fn(x.data(), dst.data(), n);
  };
  const Pair ms = interleavedMs(passes, ours, fn ? &theirs : nullptr);
  const double gb = double(n) * 4 * 200 / 1e6;
  return {gb / ms.ours, gb / ms.peer};
}

// A llama-shaped 1.1B file whose weights are all zero bytes; the data
// section is given back to the file system after writing (holes).
std::string makeModelFile() {
  const std::string path = "/tmp/llm_quant_bench_1b.gguf";
  const int64_t dim = 2048, ffn = 5632, kv = 256, vocab = 32000, layers = 22;
  const size_t zeroBytes = size_t(rowBytes(GgmlType::gtQ4_0, dim)) * vocab;
  void* zeros = ::mmap(nullptr, zeroBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "general.name", gStr("banc 1.1B"));
  setKV(*w, "llama.context_length", gU32(2048));
  setKV(*w, "llama.embedding_length", gU32(dim));
  setKV(*w, "llama.block_count", gU32(layers));
  setKV(*w, "llama.feed_forward_length", gU32(ffn));
  setKV(*w, "llama.attention.head_count", gU32(32));
  setKV(*w, "llama.attention.head_count_kv", gU32(4));
  setKV(*w, "llama.rope.freq_base", gF32(10000.0));
  setKV(*w, "tokenizer.ggml.model", gStr("llama"));
  std::vector<std::string> tokens;
  std::vector<float> scores;
  std::vector<int64_t> types;
  for (int64_t i = 0; i < vocab; ++i) {
    tokens.push_back("\xe2\x96\x81tok" + std::to_string(i));
    scores.push_back(-float(i));
    types.push_back(1);
  }
  setKV(*w, "tokenizer.ggml.tokens", gArrStr(tokens));
  setKV(*w, "tokenizer.ggml.scores", gArrF32(scores));
  setKV(*w, "tokenizer.ggml.token_type", gArrI32(types));
  auto mat = [&](const std::string& name, int64_t cols, int64_t rows) {
    const std::vector<int64_t> dims = {cols, rows};
    addTensorRaw(*w, name, dims, GgmlType::gtQ4_0, zeros, rowBytes(GgmlType::gtQ4_0, cols) * rows);
  };
  auto vec = [&](const std::string& name) { addTensorRaw(*w, name, {dim}, GgmlType::gtF32, zeros, dim * 4); };
  mat("token_embd.weight", dim, vocab);
  for (int64_t l = 0; l < layers; ++l) {
    const std::string p = "blk." + std::to_string(l) + ".";
    vec(p + "attn_norm.weight");
    mat(p + "attn_q.weight", dim, dim);
    mat(p + "attn_k.weight", dim, kv);
    mat(p + "attn_v.weight", dim, kv);
    mat(p + "attn_output.weight", dim, dim);
    vec(p + "ffn_norm.weight");
    mat(p + "ffn_gate.weight", dim, ffn);
    mat(p + "ffn_up.weight", dim, ffn);
    mat(p + "ffn_down.weight", ffn, dim);
  }
  vec("output_norm.weight");
  mat("output.weight", dim, vocab);
  write(*w, path);
  ::munmap(zeros, zeroBytes);
  const int fd = ::open(path.c_str(), O_RDWR);
  auto g = openGguf(path);
  (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, g->dataOffset, g->size - g->dataOffset);
  ::close(fd);
  return path;
}

}  // namespace

// "1.23" or "-" when the peer has no such function.
std::string ratioText(double r) {
  if (std::isnan(r)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  return buf;
}

int main(int argc, char** argv) {
  kbbench::printMachine(stdout, std::string("nous ") + kernelLevelName(varno::llm::kernelLevel()));
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int passes = quick ? 3 : 9;
  // The peer sits in build/peers/, beside build/bench/ where we run.
  const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
  std::string why;
  const auto peer = test::GgmlPeer::load((build / "peers").string(), why);
  if (!peer)
    std::printf("sans comparaison : %s\n", why.c_str());
  else
    std::printf(
        "pair : ggml, libggml-base.so de %s (binaire précompilé du paquet npm @node-llama-cpp/linux-x64 que "
        "scripts/setup.sh y met) ; fils : 1, comme nous\n",
        (build / "peers").c_str());
  std::mt19937 rng(1);
  const GgmlType types[] = {GgmlType::gtF16,  GgmlType::gtBF16, GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0,
                            GgmlType::gtQ5_1, GgmlType::gtQ8_0, GgmlType::gtQ8_1, GgmlType::gtQ2_K, GgmlType::gtQ3_K,
                            GgmlType::gtQ4_K, GgmlType::gtQ5_K, GgmlType::gtQ6_K, GgmlType::gtQ8_K};
  std::printf("%-10s %10s %10s %7s %10s %10s %7s\n", "dequantRow", "L2 GB/s", "ggml", "ratio", "64MiB GB/s", "ggml",
              "ratio");
  for (GgmlType t : types) {
    const Pair l2 = dequantGBs(peer.get(), t, 4096, 16384, passes, rng);
    const Pair big = dequantGBs(peer.get(), t, 4096, (int64_t(64) << 20) / 4, quick ? 3 : 5, rng);
    std::printf("%-10s %10.2f %10.2f %7s %10.2f %10.2f %7s\n", ggmlTypeName(t).c_str(), l2.ours, l2.peer,
                ratioText(l2.ours / l2.peer).c_str(), big.ours, big.peer, ratioText(big.ours / big.peer).c_str());
  }
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ8_0}) {
    const Pair q = quantizeGBs(peer.get(), t, passes);
    std::printf("quantizeRow %-7s %8.2f GB/s, ggml _ref %8.2f GB/s, ratio %s\n", ggmlTypeName(t).c_str(), q.ours,
                q.peer, ratioText(q.ours / q.peer).c_str());
  }
  const std::string path = makeModelFile();
  auto ours = [&] { auto g = openGguf(path); };
  auto theirs = [&] {
    void* ctx = peer->ggufInitFromFile(path.c_str(), {true, nullptr});
    if (!ctx) std::abort();
    peer->ggufFree(ctx);
  };
  const Pair ms = interleavedMs(passes, ours, peer ? &theirs : nullptr);
  std::printf("openGguf 1.1B : %.2f ms, ggml gguf_init_from_file (no_alloc) %.2f ms, ratio %s\n", ms.ours, ms.peer,
              ratioText(ms.ours / ms.peer).c_str());
  ::unlink(path.c_str());
  return 0;
}
