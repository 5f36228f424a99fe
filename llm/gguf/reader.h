// Opening GGUF files: header, metadata and tensor table parsed from a
// read-only mapping of the whole file; tensor data used in place.
//
// Model files come from anywhere, so the parser trusts no number in them:
// every length and count is compared with the bytes left before anything
// is reserved or read, nested arrays stop at 8 levels, and every tensor
// whose byte size is defined must lie inside the file. A malformed file
// ends in a GgufError in French, in memory bounded by a fixed multiple of
// the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "llm/errors.h"
#include "llm/gguf/mapping.h"
#include "llm/gguf/value.h"
#include "llm/quant/formats.h"

namespace varno::llm {

struct GgufTensorInfo {
  std::string name;
  std::vector<int64_t> dims;  // innermost first
  GgmlType type = GgmlType::gtF32;
  int64_t offset = 0;             // from the start of the data section
  const uint8_t* data = nullptr;  // inside the mapping; null once closed
};

struct GgufFile {
  std::string path;
  int64_t version = 0;
  OrderedMap<GgufValueRef> metadata;
  OrderedMap<GgufTensorInfo> tensors;
  int64_t alignment = 32;
  int64_t dataOffset = 0;
  FileMapping mapping;
  const uint8_t* base = nullptr;  // null once closed
  int64_t size = 0;
};
using GgufFileRef = std::shared_ptr<GgufFile>;

// Maps and parses the file. GgufError "fichier introuvable : <path>",
// "fichier GGUF tronqué", "ce n'est pas un fichier GGUF : <path>",
// "version GGUF trop ancienne : <v>" below 2, "version GGUF non prise en
// charge : <v> (versions 2 à 4 lues)" above 4 ...
GgufFileRef openGguf(const std::string& path);
// Parses size bytes at data into g (whose path names them in messages);
// the bytes must outlive g. openGguf's parser, usable on any buffer.
void parseGguf(GgufFile& g, const uint8_t* data, size_t size);
// Unmaps; the tensors' data pointers become null. A second call does nothing.
void close(GgufFile& g);

bool has(const GgufFile& g, std::string_view key);
std::string getStr(const GgufFile& g, std::string_view key, const std::string& def);
int64_t getInt(const GgufFile& g, std::string_view key, int64_t def);
double getFloat(const GgufFile& g, std::string_view key, double def);
bool getBool(const GgufFile& g, std::string_view key, bool def);
// Empty when the key is absent, not an array, or holds elements of
// another sort (numbers for strings, strings for numbers).
std::vector<std::string> getStrArray(const GgufFile& g, std::string_view key);
std::vector<float> getFloatArray(const GgufFile& g, std::string_view key);
std::vector<int64_t> getIntArray(const GgufFile& g, std::string_view key);

// The product of the dims (1 without dims); GgufError when it overflows.
int64_t numElements(const GgufTensorInfo& ti);
// Bytes of a tensor of these dims and type: rowBytes(type, dims[0]) times
// the number of rows; 0 when it has no elements. GgufError without dims or
// when the size does not fit 64 bits; the QuantError of rowBytes when the
// row does not split into whole blocks.
int64_t tensorByteSize(const std::string& name, const std::vector<int64_t>& dims, GgmlType type);
inline int64_t byteSize(const GgufTensorInfo& ti) { return tensorByteSize(ti.name, ti.dims, ti.type); }

// The whole tensor decoded to floats. GgufError "tenseur absent : <name>",
// or when the file is closed or the tensor has no dims; the block formats'
// errors pass on.
std::vector<float> tensorF32(const GgufFile& g, const std::string& name);

}  // namespace varno::llm
