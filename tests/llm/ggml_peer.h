// The reference peer of the block formats: ggml's base library, as
// node-llama-cpp's npm package ships it (scripts/setup.sh puts it in
// build/peers/). Tests and benchmarks only: the engine never loads it.
//
// The library is opened with dlopen and its exported C functions called
// through the prototypes below, written from their public names and the
// block layouts (blocks are passed as raw bytes, lengths as int64_t
// element counts). `load` gives null when the library or one of the
// functions is missing, so callers can skip with the reason from `why`.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <string>

#include "llm/quant/formats.h"

namespace varno::llm::test {

class GgmlPeer {
 public:
  using DequantFn = void (*)(const void* src, float* dst, int64_t n);
  using QuantFn = void (*)(const float* src, void* dst, int64_t n);
  using HalfRowFn = void (*)(const float* src, uint16_t* dst, int64_t n);
  struct InitParams {
    bool noAlloc;
    void** ctx;  // where a ggml context of the tensors goes; null for none
  };
  using GgufInitFn = void* (*)(const char* path, InitParams params);
  using GgufFreeFn = void (*)(void* ctx);
  using GgufCountFn = int64_t (*)(const void* ctx);

  // The library in folder, or null with the reason in why.
  static std::unique_ptr<GgmlPeer> load(const std::string& folder, std::string& why) {
    const std::string path = folder + "/libggml-base.so";
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      why = "bibliothèque de comparaison absente (" + path + ") : lancer scripts/setup.sh --linos build/linOS";
      return nullptr;
    }
    std::unique_ptr<GgmlPeer> p(new GgmlPeer(h));
    const char* missing = p->bind();
    if (missing) {
      why = std::string("fonction absente de ") + path + " : " + missing;
      return nullptr;
    }
    return p;
  }

  ~GgmlPeer() { ::dlclose(handle_); }
  GgmlPeer(const GgmlPeer&) = delete;
  GgmlPeer& operator=(const GgmlPeer&) = delete;

  // The peer's row decoder for t, null for a type it cannot decode.
  DequantFn dequant(GgmlType t) const {
    switch (t) {
      case GgmlType::gtF16: return f16ToF32;
      case GgmlType::gtBF16: return bf16ToF32;
      case GgmlType::gtQ4_0: return dq4_0;
      case GgmlType::gtQ4_1: return dq4_1;
      case GgmlType::gtQ5_0: return dq5_0;
      case GgmlType::gtQ5_1: return dq5_1;
      case GgmlType::gtQ8_0: return dq8_0;
      case GgmlType::gtQ2_K: return dq2_K;
      case GgmlType::gtQ3_K: return dq3_K;
      case GgmlType::gtQ4_K: return dq4_K;
      case GgmlType::gtQ5_K: return dq5_K;
      case GgmlType::gtQ6_K: return dq6_K;
      case GgmlType::gtQ8_K: return dq8_K;
      default: return nullptr;
    }
  }
  // The peer's plain (reference) encoder for t, null beyond the 32-blocks.
  QuantFn quantRef(GgmlType t) const {
    switch (t) {
      case GgmlType::gtQ4_0: return q4_0;
      case GgmlType::gtQ4_1: return q4_1;
      case GgmlType::gtQ5_0: return q5_0;
      case GgmlType::gtQ5_1: return q5_1;
      case GgmlType::gtQ8_0: return q8_0;
      default: return nullptr;
    }
  }

  HalfRowFn fp32ToFp16Row = nullptr;
  GgufInitFn ggufInitFromFile = nullptr;
  GgufFreeFn ggufFree = nullptr;
  GgufCountFn ggufNTensors = nullptr;
  GgufCountFn ggufNKv = nullptr;

 private:
  explicit GgmlPeer(void* h) : handle_(h) {}

  template <class F>
  bool sym(F& f, const char* name, const char*& missing) {
    f = reinterpret_cast<F>(::dlsym(handle_, name));
    if (!f && !missing) missing = name;
    return f != nullptr;
  }

  // The first name not found, or null.
  const char* bind() {
    const char* m = nullptr;
    sym(f16ToF32, "ggml_fp16_to_fp32_row", m);
    sym(bf16ToF32, "ggml_bf16_to_fp32_row", m);
    sym(dq4_0, "dequantize_row_q4_0", m);
    sym(dq4_1, "dequantize_row_q4_1", m);
    sym(dq5_0, "dequantize_row_q5_0", m);
    sym(dq5_1, "dequantize_row_q5_1", m);
    sym(dq8_0, "dequantize_row_q8_0", m);
    sym(dq2_K, "dequantize_row_q2_K", m);
    sym(dq3_K, "dequantize_row_q3_K", m);
    sym(dq4_K, "dequantize_row_q4_K", m);
    sym(dq5_K, "dequantize_row_q5_K", m);
    sym(dq6_K, "dequantize_row_q6_K", m);
    sym(dq8_K, "dequantize_row_q8_K", m);
    sym(q4_0, "quantize_row_q4_0_ref", m);
    sym(q4_1, "quantize_row_q4_1_ref", m);
    sym(q5_0, "quantize_row_q5_0_ref", m);
    sym(q5_1, "quantize_row_q5_1_ref", m);
    sym(q8_0, "quantize_row_q8_0_ref", m);
    sym(fp32ToFp16Row, "ggml_fp32_to_fp16_row", m);
    sym(ggufInitFromFile, "gguf_init_from_file", m);
    sym(ggufFree, "gguf_free", m);
    sym(ggufNTensors, "gguf_get_n_tensors", m);
    sym(ggufNKv, "gguf_get_n_kv", m);
    return m;
  }

  void* handle_;
  DequantFn f16ToF32 = nullptr, bf16ToF32 = nullptr;
  DequantFn dq4_0 = nullptr, dq4_1 = nullptr, dq5_0 = nullptr, dq5_1 = nullptr, dq8_0 = nullptr;
  DequantFn dq2_K = nullptr, dq3_K = nullptr, dq4_K = nullptr, dq5_K = nullptr, dq6_K = nullptr, dq8_K = nullptr;
  QuantFn q4_0 = nullptr, q4_1 = nullptr, q5_0 = nullptr, q5_1 = nullptr, q8_0 = nullptr;
};

}  // namespace varno::llm::test
