// Speed of the model engine's number formats and GGUF reader:
//   - dequantRow of every decodable type, on rows that stay in L2 (64 KiB of
//     floats out) and on 64 MiB of floats out, in GB/s of floats written;
//   - quantizeRow of Q4_0 and Q8_0, in GB/s of floats read;
//   - openGguf of a file shaped like a 1.1B-parameter llama model (32000
//     tokens of vocabulary, 201 tensors, Q4_0 weights), in milliseconds.
// Each figure is the median of several whole passes.
//
//   llm_quant_bench [--quick]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "llm/gguf/writer.h"
#include "llm/quant/quantize.h"

using namespace varno::llm;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Blocks of t whose scales are finite halves of moderate size.
std::vector<uint8_t> randomRow(GgmlType t, int64_t n, std::mt19937& rng) {
  std::vector<float> x(static_cast<size_t>(n));
  std::normal_distribution<float> g(0.0f, 0.02f);
  for (float& v : x) v = g(rng);
  const GgmlType enc = t == GgmlType::gtQ8_1 || t == GgmlType::gtQ2_K || t == GgmlType::gtQ3_K ||
                               t == GgmlType::gtQ8_K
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

double dequantGBs(GgmlType t, int64_t rowLen, int64_t totalFloats, int passes, std::mt19937& rng) {
  const int64_t rows = totalFloats / rowLen;
  const int64_t rb = rowBytes(t, rowLen);
  std::vector<uint8_t> src;
  src.reserve(size_t(rows * rb));
  const auto row = randomRow(t, rowLen, rng);
  for (int64_t r = 0; r < rows; ++r) src.insert(src.end(), row.begin(), row.end());
  std::vector<float> dst(static_cast<size_t>(totalFloats));
  std::vector<double> samples;
  const int repeat = totalFloats <= 16384 ? 2000 : 1;
  for (int p = 0; p < passes; ++p) {
    kbbench::Stopwatch sw;
    for (int k = 0; k < repeat; ++k)
      for (int64_t r = 0; r < rows; ++r) dequantRow(t, src.data() + r * rb, dst.data() + r * rowLen, rowLen);
    samples.push_back(double(totalFloats) * 4 * repeat / (sw.wallMs() * 1e6));
  }
  return median(samples);
}

double quantizeGBs(GgmlType t, int passes) {
  const int64_t n = 16384;
  std::vector<float> x(static_cast<size_t>(n));
  std::mt19937 rng(9);
  std::normal_distribution<float> g(0.0f, 0.02f);
  for (float& v : x) v = g(rng);
  std::vector<uint8_t> dst(size_t(rowBytes(t, n)));
  std::vector<double> samples;
  for (int p = 0; p < passes; ++p) {
    kbbench::Stopwatch sw;
    for (int k = 0; k < 200; ++k) quantizeRow(t, x.data(), dst.data(), n);
    samples.push_back(double(n) * 4 * 200 / (sw.wallMs() * 1e6));
  }
  return median(samples);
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

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int passes = quick ? 3 : 9;
  std::mt19937 rng(1);
  const GgmlType types[] = {GgmlType::gtF16,  GgmlType::gtBF16, GgmlType::gtQ4_0, GgmlType::gtQ4_1, GgmlType::gtQ5_0,
                            GgmlType::gtQ5_1, GgmlType::gtQ8_0, GgmlType::gtQ8_1, GgmlType::gtQ2_K, GgmlType::gtQ3_K,
                            GgmlType::gtQ4_K, GgmlType::gtQ5_K, GgmlType::gtQ6_K, GgmlType::gtQ8_K};
  std::printf("%-8s %14s %14s\n", "dequantRow", "L2 (GB/s)", "64 MiB (GB/s)");
  for (GgmlType t : types) {
    const double l2 = dequantGBs(t, 4096, 16384, passes, rng);
    const double big = dequantGBs(t, 4096, (int64_t(64) << 20) / 4, quick ? 3 : 5, rng);
    std::printf("%-10s %14.2f %14.2f\n", ggmlTypeName(t).c_str(), l2, big);
  }
  for (GgmlType t : {GgmlType::gtQ4_0, GgmlType::gtQ8_0})
    std::printf("quantizeRow %-7s %8.2f GB/s\n", ggmlTypeName(t).c_str(), quantizeGBs(t, passes));
  const std::string path = makeModelFile();
  std::vector<double> ms;
  for (int p = 0; p < passes; ++p) {
    kbbench::Stopwatch sw;
    auto g = openGguf(path);
    ms.push_back(sw.wallMs());
  }
  std::printf("openGguf 1.1B (%s) : %.2f ms\n", path.c_str(), median(ms));
  ::unlink(path.c_str());
  return 0;
}
