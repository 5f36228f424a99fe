// LoRA merges of adapter files whose bytes the input is (seeded with the
// adapters the trainer saves, so mutations bend their dims, ranks, types,
// alpha and values) into a small fixed base model. A file may only be
// refused with an exception, and a refused merge writes no file; an
// accepted one must read back with the base's tensors and dims.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "llm/convert/convert.h"
#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"
#include "train/modelfile/modelfile.h"
#include "train/nn/model.h"

using namespace varno;

namespace {

// The base the seeds were saved against (small, so that adapters fit the
// fuzzer's 8 KiB inputs): 261 byte-level tokens, dim 32, one block, 2
// heads of 16, one key/value head, feed-forward 64, untied.
std::string mergeFuzzBase() {
  std::vector<std::string> toks;
  for (int b = 0; b < 256; ++b) toks.push_back(llm::byteEncode(std::string(1, char(b))));
  std::vector<uint8_t> types(256, llm::ttNormal);
  for (const char* s : {"<|bos|>", "<|eos|>", "<|pad|>", "<|im_start|>", "<|im_end|>"}) {
    toks.push_back(s);
    types.push_back(llm::ttControl);
  }
  llm::TokenizerRef tok = llm::newBpeTokenizer(toks, {}, types, llm::PreKind::pkLlamaBpe);
  train::ModelConfig c = train::newModelConfig(261, 32, 1, 2, 1, 64, 10000.0, 32, false, "fusion");
  train::TransformerRef m = train::newTransformer(c, tok, 3);
  const std::string path = "/tmp/fuzz_lora_merge_base_" + std::to_string(::getpid()) + ".gguf";
  train::saveGguf(*m, path, llm::GgmlType::gtF32, {});
  return path;
}

const llm::GgmlType kMergeFuzzTypes[] = {llm::GgmlType::gtF32, llm::GgmlType::gtQ8_0, llm::GgmlType::gtQ4_K,
                                         llm::GgmlType::gtF16, llm::GgmlType::gtQ2_K};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = mergeFuzzBase();
  static const llm::GgufFileRef baseFile = llm::openGguf(base);
  static const std::string pid = std::to_string(::getpid());
  static const std::string adapter = "/tmp/fuzz_lora_merge_ad_" + pid + ".gguf";
  static const std::string out = "/tmp/fuzz_lora_merge_out_" + pid + ".gguf";
  if (FILE* f = std::fopen(adapter.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::remove(out.c_str());
  const llm::GgmlType type = kMergeFuzzTypes[size % 5];
  try {
    llm::mergeLora(base, adapter, out, type);
  } catch (const std::exception&) {
    if (::access(out.c_str(), F_OK) == 0) __builtin_trap();
    return 0;
  }
  llm::GgufFileRef g = llm::openGguf(out);
  if (g->tensors.size() != baseFile->tensors.size()) __builtin_trap();
  for (const auto& [name, ti] : baseFile->tensors) {
    const llm::GgufTensorInfo* to = g->tensors.find(name);
    if (to == nullptr || to->dims != ti.dims) __builtin_trap();
    if (llm::tensorF32(*g, name).size() != size_t(llm::numElements(ti))) __builtin_trap();
  }
  return 0;
}
