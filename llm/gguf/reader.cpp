// Invariants: the cursor never reads before checking `n <= size - pos`
// (never `pos + n`, which wraps); nothing is reserved for a count before
// the count is known to fit in the bytes left; a tensor's data pointer is
// set only once its byte range is known to lie inside the file.
#include "llm/gguf/reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace varno::llm {

namespace {

constexpr int kMaxArrayDepth = 8;
// Versions 2 to 4 share one header layout; a later one may lay it out
// otherwise, and reading it as this one would give wrong metadata (and a
// rewrite would label it version 3).
constexpr uint32_t kNewestReadVersion = 4;
constexpr int64_t kMaxAlignment = 65536;

[[noreturn]] void truncated() { throw GgufError("fichier GGUF tronqué"); }

// Parsed values take far more memory than their bytes in the file (a
// one-byte element becomes a shared object of about a hundred bytes). The
// parse stops once they would take more than this much plus a fixed
// multiple of the bytes read: a real tokenizer stays far below, a file of
// a billion one-byte elements does not get a hundred gigabytes.
constexpr uint64_t kValueSlack = uint64_t(64) << 20;
constexpr uint64_t kValueRatio = 32;
constexpr uint64_t kValueCost = sizeof(GgufValue) + 2 * sizeof(GgufValueRef);
// Nothing is reserved beyond this many entries from a count in the file.
constexpr uint64_t kMaxReserve = 1 << 16;

struct GgufCursor {
  const uint8_t* data;
  uint64_t pos;
  uint64_t size;
  uint64_t valueBytes = 0;

  void spend(uint64_t bytes, const std::string& key) {
    valueBytes += bytes;
    if (valueBytes > kValueSlack + kValueRatio * pos)
      throw GgufError("métadonnées trop volumineuses pour " + displayableText(key));
  }

  uint64_t left() const { return size - pos; }
  void need(uint64_t n) const {
    if (n > left()) truncated();
  }
  template <class T>
  T rd() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, data + pos, sizeof(T));  // the file is little-endian, like the host
    pos += sizeof(T);
    return v;
  }
  std::string rdStr() {
    const uint64_t n = rd<uint64_t>();
    need(n);
    std::string s(reinterpret_cast<const char*>(data + pos), size_t(n));
    pos += n;
    return s;
  }
};

static_assert(std::endian::native == std::endian::little, "GGUF is read in place on little-endian hosts");

std::shared_ptr<GgufValue> rdValue(GgufCursor& c, GgufValueKind kind, const std::string& key, int depth);

// Reads a payload that is not an array into `v`.
void rdScalar(GgufCursor& c, GgufValue& v, GgufValueKind kind, const std::string& key) {
  v.kind = kind;
  switch (kind) {
    case GgufValueKind::gvU8: v.i = c.rd<uint8_t>(); break;
    case GgufValueKind::gvI8: v.i = c.rd<int8_t>(); break;
    case GgufValueKind::gvU16: v.i = c.rd<uint16_t>(); break;
    case GgufValueKind::gvI16: v.i = c.rd<int16_t>(); break;
    case GgufValueKind::gvU32: v.i = c.rd<uint32_t>(); break;
    case GgufValueKind::gvI32: v.i = c.rd<int32_t>(); break;
    case GgufValueKind::gvF32: v.f = double(c.rd<float>()); break;
    case GgufValueKind::gvBool: v.b = c.rd<uint8_t>() != 0; break;
    case GgufValueKind::gvString:
      v.s = c.rdStr();
      c.spend(v.s.size(), key);
      break;
    case GgufValueKind::gvU64: v.i = int64_t(c.rd<uint64_t>()); break;
    case GgufValueKind::gvI64: v.i = c.rd<int64_t>(); break;
    case GgufValueKind::gvF64: v.f = c.rd<double>(); break;
    case GgufValueKind::gvArray: break;  // rdValue's
  }
}

// The elements of an array of numbers or strings (a vocabulary: tens of
// thousands of them) live side by side in one shared block; each element's
// reference shares the block's ownership instead of holding an allocation
// of its own. The block is filled before any reference is taken, so no
// growth of it can move an element already referred to.
void rdFlatArray(GgufCursor& c, GgufValue& v, uint64_t count, const std::string& key) {
  auto block = std::make_shared<std::vector<GgufValue>>();
  block->reserve(size_t(std::min(count, kMaxReserve)));
  for (uint64_t k = 0; k < count; ++k) {
    c.spend(kValueCost, key);
    rdScalar(c, block->emplace_back(), v.elemKind, key);
  }
  v.arr.reserve(block->size());
  for (const GgufValue& e : *block) v.arr.emplace_back(block, &e);
}

std::shared_ptr<GgufValue> rdValue(GgufCursor& c, GgufValueKind kind, const std::string& key, int depth) {
  c.spend(kValueCost, key);
  auto v = std::make_shared<GgufValue>();
  if (kind != GgufValueKind::gvArray) {
    rdScalar(c, *v, kind, key);
    return v;
  }
  v->kind = kind;
  if (depth >= kMaxArrayDepth) throw GgufError("tableaux imbriqués trop profondément pour " + displayableText(key));
  const uint32_t ek = c.rd<uint32_t>();
  if (ek > uint32_t(kGgufMaxKind)) throw GgufError("type de tableau invalide");
  v->elemKind = GgufValueKind(ek);
  const uint64_t count = c.rd<uint64_t>();
  if (count > c.left() / uint64_t(ggufMinPayload(v->elemKind))) truncated();
  if (v->elemKind != GgufValueKind::gvArray) {
    rdFlatArray(c, *v, count, key);
    return v;
  }
  v->arr.reserve(size_t(std::min(count, kMaxReserve)));
  for (uint64_t k = 0; k < count; ++k) v->arr.push_back(rdValue(c, v->elemKind, key, depth + 1));
  return v;
}

// Checks the byte range of one tensor and points it into the file.
void placeTensor(GgufFile& g, GgufTensorInfo& ti) {
  const uint64_t size = uint64_t(g.size), start = uint64_t(g.dataOffset);
  int64_t bytes = 0;
  // A row that does not split into whole blocks has no byte size: its
  // users refuse it (rowBytes), so it is never read.
  const bool defined =
      !ti.dims.empty() && ti.dims[0] > 0 && numElements(ti) > 0 && ti.dims[0] % blockSize(ti.type) == 0;
  if (defined) {
    try {
      bytes = byteSize(ti);
    } catch (const QuantError&) {
      throw GgufError("taille trop grande pour le tenseur " + displayableText(ti.name));
    }
  }
  if (defined && bytes > 0) {
    if (start > size || uint64_t(ti.offset) > size - start || uint64_t(bytes) > size - start - uint64_t(ti.offset))
      truncated();
  }
  // A tensor without bytes may start at or past the end: it points there.
  const bool inside = start <= size && uint64_t(ti.offset) <= size - start;
  ti.data = g.base + (inside ? start + uint64_t(ti.offset) : size);
}

int64_t saturatingInt(double f) {
  if (!(f == f)) return 0;
  if (f >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (f <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return int64_t(f);
}

const GgufValue* lookup(const GgufFile& g, std::string_view key) {
  const GgufValueRef* v = g.metadata.find(key);
  return v ? v->get() : nullptr;
}

const GgufValue* lookupArray(const GgufFile& g, std::string_view key) {
  const GgufValue* v = lookup(g, key);
  return v && v->kind == GgufValueKind::gvArray ? v : nullptr;
}

}  // namespace

void parseGguf(GgufFile& g, const uint8_t* data, size_t size) {
  g.base = data;
  g.size = int64_t(size);
  GgufCursor c{data, 0, size};
  c.need(4);
  if (std::memcmp(data, "GGUF", 4) != 0) throw GgufError("ce n'est pas un fichier GGUF : " + displayableText(g.path));
  c.pos = 4;
  const uint32_t version = c.rd<uint32_t>();
  if (version < 2) throw GgufError("version GGUF trop ancienne : " + std::to_string(version));
  if (version > kNewestReadVersion)
    throw GgufError("version GGUF non prise en charge : " + std::to_string(version) + " (versions 2 à 4 lues)");
  g.version = version;
  const uint64_t tensorCount = c.rd<uint64_t>();
  const uint64_t kvCount = c.rd<uint64_t>();
  // Each entry takes at least a key length, a kind and one byte.
  if (kvCount > c.left() / 13) truncated();
  g.metadata.reserve(size_t(std::min(kvCount, kMaxReserve)));
  for (uint64_t k = 0; k < kvCount; ++k) {
    std::string key = c.rdStr();
    const uint32_t kind = c.rd<uint32_t>();
    if (kind > uint32_t(kGgufMaxKind)) throw GgufError("type de valeur invalide pour " + displayableText(key));
    g.metadata.set(key, rdValue(c, GgufValueKind(kind), key, 0));
  }
  if (const GgufValue* a = lookup(g, "general.alignment")) {
    if (!isIntegerKind(a->kind) || a->i < 1 || a->i > kMaxAlignment)
      throw GgufError("alignement invalide pour general.alignment (entier de 1 à 65536 attendu)");
    g.alignment = a->i;
  }
  // Each info takes at least a name length, a dimension count, a type and
  // an offset.
  if (tensorCount > c.left() / 24) truncated();
  std::vector<GgufTensorInfo> infos;
  infos.reserve(size_t(std::min(tensorCount, kMaxReserve)));
  for (uint64_t k = 0; k < tensorCount; ++k) {
    GgufTensorInfo ti;
    ti.name = c.rdStr();
    const uint32_t nd = c.rd<uint32_t>();
    c.need(uint64_t(nd) * 8);
    ti.dims.resize(nd);
    for (uint32_t d = 0; d < nd; ++d) {
      ti.dims[d] = c.rd<int64_t>();
      if (ti.dims[d] < 0) throw GgufError("dimension négative pour le tenseur " + displayableText(ti.name));
    }
    const uint32_t type = c.rd<uint32_t>();
    if (!isValidType(type))
      throw GgufError("type de tenseur inconnu (" + std::to_string(type) + ") pour " + displayableText(ti.name) +
                      " - formats IQ* non pris en charge");
    ti.type = GgmlType(type);
    ti.offset = c.rd<int64_t>();
    if (ti.offset < 0) throw GgufError("décalage négatif pour le tenseur " + displayableText(ti.name));
    infos.push_back(std::move(ti));
  }
  const uint64_t a = uint64_t(g.alignment);
  g.dataOffset = int64_t((c.pos + a - 1) / a * a);
  g.tensors.reserve(infos.size());
  for (GgufTensorInfo& ti : infos) {
    placeTensor(g, ti);
    std::string name = ti.name;
    g.tensors.set(name, std::move(ti));
  }
}

GgufFileRef openGguf(const std::string& path) {
  struct stat st;
  // Other failures (a folder that cannot be searched) are the mapping's to report.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    throw GgufError("fichier introuvable : " + displayableText(path));
  auto g = std::make_shared<GgufFile>();
  g->path = path;
  g->mapping = FileMapping(path);
  parseGguf(*g, g->mapping.data(), g->mapping.size());
  return g;
}

void close(GgufFile& g) {
  g.mapping.reset();
  g.base = nullptr;
  for (auto& [name, ti] : g.tensors) ti.data = nullptr;
}

bool has(const GgufFile& g, std::string_view key) { return g.metadata.contains(key); }

std::string getStr(const GgufFile& g, std::string_view key, const std::string& def) {
  const GgufValue* v = lookup(g, key);
  return v && v->kind == GgufValueKind::gvString ? v->s : def;
}

int64_t getInt(const GgufFile& g, std::string_view key, int64_t def) {
  const GgufValue* v = lookup(g, key);
  if (!v) return def;
  if (isIntegerKind(v->kind)) return v->i;
  if (isFloatKind(v->kind)) return saturatingInt(v->f);
  if (v->kind == GgufValueKind::gvBool) return v->b ? 1 : 0;
  return def;
}

double getFloat(const GgufFile& g, std::string_view key, double def) {
  const GgufValue* v = lookup(g, key);
  if (!v) return def;
  if (isFloatKind(v->kind)) return v->f;
  if (isIntegerKind(v->kind)) return double(v->i);
  return def;
}

bool getBool(const GgufFile& g, std::string_view key, bool def) {
  const GgufValue* v = lookup(g, key);
  return v && v->kind == GgufValueKind::gvBool ? v->b : def;
}

std::vector<std::string> getStrArray(const GgufFile& g, std::string_view key) {
  std::vector<std::string> out;
  const GgufValue* v = lookupArray(g, key);
  if (!v || v->elemKind != GgufValueKind::gvString) return out;
  out.reserve(v->arr.size());
  for (const auto& e : v->arr) out.push_back(e->s);
  return out;
}

std::vector<float> getFloatArray(const GgufFile& g, std::string_view key) {
  std::vector<float> out;
  const GgufValue* v = lookupArray(g, key);
  if (!v || !(isFloatKind(v->elemKind) || isIntegerKind(v->elemKind))) return out;
  out.reserve(v->arr.size());
  for (const auto& e : v->arr) out.push_back(isFloatKind(e->kind) ? float(e->f) : float(e->i));
  return out;
}

std::vector<int64_t> getIntArray(const GgufFile& g, std::string_view key) {
  std::vector<int64_t> out;
  const GgufValue* v = lookupArray(g, key);
  if (!v || !(isFloatKind(v->elemKind) || isIntegerKind(v->elemKind))) return out;
  out.reserve(v->arr.size());
  for (const auto& e : v->arr) out.push_back(isFloatKind(e->kind) ? saturatingInt(e->f) : e->i);
  return out;
}

int64_t numElements(const GgufTensorInfo& ti) {
  int64_t n = 1;
  for (int64_t d : ti.dims)
    if (d == 0) return 0;
  for (int64_t d : ti.dims)
    if (__builtin_mul_overflow(n, d, &n))
      throw GgufError("nombre d'éléments trop grand pour le tenseur " + displayableText(ti.name));
  return n;
}

int64_t tensorByteSize(const std::string& name, const std::vector<int64_t>& dims, GgmlType type) {
  if (dims.empty()) throw GgufError("tenseur sans dimensions : " + displayableText(name));
  GgufTensorInfo probe;
  probe.name = name;
  probe.dims = dims;
  const int64_t n = numElements(probe);
  if (n == 0) return 0;
  const int64_t row = rowBytes(type, dims[0]);
  int64_t out = 0;
  if (__builtin_mul_overflow(row, n / dims[0], &out))
    throw GgufError("taille trop grande pour le tenseur " + displayableText(name));
  return out;
}

std::vector<float> tensorF32(const GgufFile& g, const std::string& name) {
  const GgufTensorInfo* ti = g.tensors.find(name);
  if (!ti) throw GgufError("tenseur absent : " + displayableText(name));
  if (g.base == nullptr || ti->data == nullptr) throw GgufError("fichier GGUF fermé : " + displayableText(g.path));
  if (ti->dims.empty()) throw GgufError("tenseur sans dimensions : " + displayableText(name));
  const int64_t n = numElements(*ti);
  if (n == 0) return {};
  const int64_t len = ti->dims[0];
  const int64_t rowSize = rowBytes(ti->type, len);
  // Checked at open for every tensor whose size is defined; checked again
  // here so that a buffer parsed by hand cannot be read past its end.
  const int64_t total = byteSize(*ti);
  const uint64_t at = uint64_t(ti->data - g.base);
  if (at > uint64_t(g.size) || uint64_t(total) > uint64_t(g.size) - at) truncated();
  std::vector<float> out(static_cast<size_t>(n));
  for (int64_t r = 0; r < n / len; ++r) dequantRow(ti->type, ti->data + r * rowSize, out.data() + r * len, len);
  return out;
}

}  // namespace varno::llm
