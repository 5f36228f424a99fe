// Building GGUF files (version 3): metadata entries and queued tensors,
// written in one streaming pass, laid out exactly as the reader expects;
// and the text forms of values and open files.
//
// Nothing corrupt is queued: a tensor's bytes must match its dims and
// type, values of the signed kinds must fit their width, array elements
// must have their array's kind, and `general.alignment` can only agree
// with the writer's alignment. A write replaces the file whole or not at
// all (see file_sink.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "llm/gguf/file_sink.h"
#include "llm/gguf/reader.h"

namespace varno::llm {

struct WriterTensor {
  std::string name;
  std::vector<int64_t> dims;
  GgmlType type = GgmlType::gtF32;
  std::vector<uint8_t> data;         // owned bytes (addTensor, addTensorF32)
  const uint8_t* rawData = nullptr;  // borrowed bytes (addTensorRaw), read at write time
  int64_t rawBytes = 0;

  int64_t byteCount() const { return rawData ? rawBytes : int64_t(data.size()); }
};

struct GgufWriter {
  OrderedMap<GgufValueRef> metadata;
  std::vector<WriterTensor> tensors;
  int64_t alignment = 32;
};
using GgufWriterRef = std::shared_ptr<GgufWriter>;

GgufWriterRef newGgufWriter();
// A new key goes last, an existing key keeps its place. GgufError (naming
// the key) for an out-of-range gvI8/gvI16/gvI32, an array element of
// another kind, nesting deeper than the reader takes, or a
// `general.alignment` that differs from the writer's alignment.
void setKV(GgufWriter& w, const std::string& key, GgufValueRef v);

GgufValueRef gStr(const std::string& s);
GgufValueRef gI32(int64_t i);
GgufValueRef gU32(int64_t i);
GgufValueRef gU64(int64_t i);
GgufValueRef gBool(bool b);
GgufValueRef gF32(double f);  // narrowed to 32 bits only when written
GgufValueRef gArrStr(const std::vector<std::string>& items);
GgufValueRef gArrI32(const std::vector<int64_t>& items);
GgufValueRef gArrF32(const std::vector<float>& items);

// The bytes at data stay alive and unchanged until write returns.
void addTensorRaw(GgufWriter& w, const std::string& name, const std::vector<int64_t>& dims, GgmlType t,
                  const void* data, int64_t nbytes);
void addTensor(GgufWriter& w, const std::string& name, const std::vector<int64_t>& dims, GgmlType t,
               std::vector<uint8_t> bytes);
// Encodes x row by row as t, or as gtF32 for one dimension or rows that
// do not split into blocks of t. x holds exactly the product of the dims.
void addTensorF32(GgufWriter& w, const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& x,
                  GgmlType t);
// Every entry of g but `general.alignment` and, when skipPrefix is not
// empty, the keys that begin with it; values are shared.
void copyMetadata(GgufWriter& w, const GgufFile& g, const std::string& skipPrefix);
// GgufError "impossible d'écrire <path>" when the file cannot be created;
// any later failure also leaves the old file untouched.
void write(GgufWriter& w, const std::string& path);
// The same file written whole under a temporary name beside `path`, not
// yet in place: the result's commit renames it over `path`, dropping it
// removes it. Files that must change together (a checkpoint's model and
// optimiser state) are all staged before any is committed.
std::unique_ptr<ReplacingFile> stage(GgufWriter& w, const std::string& path);

// A short display text of a value: 42, 10000.0, "texte", [gvString x 3].
std::string valueText(const GgufValue& v);
// A listing of an open file: header line, metadata, up to maxTensors
// tensors, then "  ... (N autres)".
std::string describe(const GgufFile& g, int64_t maxTensors);

}  // namespace varno::llm
