// Invariants: every value in a writer's metadata passed `checkValue`;
// every queued tensor's byte count equals tensorByteSize of its dims and
// type; tensor offsets are computed from those counts before any data is
// written, so the file goes out in one pass without seeking.
#include "llm/gguf/writer.h"

#include <charconv>
#include <cstring>

#include "base/text.h"
#include "llm/gguf/file_sink.h"
#include "llm/quant/quantize.h"

namespace varno::llm {

namespace {

constexpr int kMaxWrittenDepth = 8;  // what the reader takes

// Recurses into arrays, with depth counting the arrays already entered. setKV starts at 0, so
// arrays at depths 0 to 7 pass and one at depth 8 throws, which allows eight nested levels.
void checkValue(const std::string& key, const GgufValue* v, int depth) {
  if (v == nullptr) throw GgufError("valeur absente pour " + displayableText(key));
  auto range = [&](int64_t lo, int64_t hi) {
    if (v->i < lo || v->i > hi)
      throw GgufError("valeur hors limites pour " + displayableText(key) + " : " + std::to_string(v->i) + " (" +
                      std::string(ggufKindName(v->kind)) + ")");
  };
  switch (v->kind) {
    case GgufValueKind::gvI8: range(-128, 127); break;
    case GgufValueKind::gvI16: range(-32768, 32767); break;
    case GgufValueKind::gvI32: range(-2147483648LL, 2147483647LL); break;
    case GgufValueKind::gvArray:
      if (depth >= kMaxWrittenDepth)
        throw GgufError("tableaux imbriqués trop profondément pour " + displayableText(key));
      // An empty array has no element whose check could catch a bad elemKind, yet wrValue writes
      // that kind all the same.
      if (int(v->elemKind) > kGgufMaxKind) throw GgufError("type de tableau invalide pour " + displayableText(key));
      for (const auto& e : v->arr) {
        // Null elements stop here too, so the recursion below and wrValue can dereference every
        // element.
        if (e == nullptr || e->kind != v->elemKind)
          throw GgufError("élément de tableau d'un autre type pour " + displayableText(key));
        checkValue(key, e.get(), depth + 1);
      }
      break;
    default:
      if (int(v->kind) > kGgufMaxKind) throw GgufError("type de valeur invalide pour " + displayableText(key));
      break;
  }
}

GgufValueRef make(GgufValueKind kind, int64_t i) {
  auto v = std::make_shared<GgufValue>();
  v->kind = kind;
  v->i = i;
  return v;
}

// The width in the file is sizeof T, so callers name T explicitly: put<uint64_t> of a size_t takes
// 8 bytes whatever the argument's own type.
template <class T>
void put(ReplacingFile& out, T v) {
  out.write(&v, sizeof v);  // little-endian host, as the reader assumes
}

// The length goes first and no terminator follows, so a string may hold zero bytes.
void putStr(ReplacingFile& out, const std::string& s) {
  put<uint64_t>(out, s.size());
  out.write(s.data(), s.size());
}

// Writes the payload only. The kind tag comes from the caller: stage writes it before each entry,
// and an array writes its elemKind once for all its elements, which is why mixed arrays have to be
// refused beforehand.
void wrValue(ReplacingFile& out, const GgufValue& v) {
  switch (v.kind) {
    case GgufValueKind::gvU8: put<uint8_t>(out, uint8_t(v.i)); break;
    case GgufValueKind::gvI8: put<int8_t>(out, int8_t(v.i)); break;
    case GgufValueKind::gvU16: put<uint16_t>(out, uint16_t(v.i)); break;
    case GgufValueKind::gvI16: put<int16_t>(out, int16_t(v.i)); break;
    case GgufValueKind::gvU32: put<uint32_t>(out, uint32_t(v.i)); break;
    case GgufValueKind::gvI32: put<int32_t>(out, int32_t(v.i)); break;
    case GgufValueKind::gvF32: put<float>(out, float(v.f)); break;
    case GgufValueKind::gvBool: put<uint8_t>(out, v.b ? 1 : 0); break;
    case GgufValueKind::gvString: putStr(out, v.s); break;
    case GgufValueKind::gvArray:
      put<uint32_t>(out, uint32_t(v.elemKind));
      put<uint64_t>(out, v.arr.size());
      for (const auto& e : v.arr) wrValue(out, *e);
      break;
    case GgufValueKind::gvU64:
    // Both 64-bit kinds are held in the same int64_t, and their eight bytes go out as they are.
    case GgufValueKind::gvI64: put<int64_t>(out, v.i); break;
    case GgufValueKind::gvF64: put<double>(out, v.f); break;
  }
}

// The smallest multiple of a that is not below n, for n >= 0 and a > 0: roundUp(70, 32) is 101 /
// 32 * 32 = 96, and roundUp(64, 32) stays 64.
int64_t roundUp(int64_t n, int64_t a) { return (n + a - 1) / a * a; }

// The checks every queued tensor passes; the expected byte count.
int64_t checkTensor(const std::string& name, const std::vector<int64_t>& dims, GgmlType t) {
  if (!isValidType(int(t))) throw GgufError("type de tenseur inconnu (" + std::to_string(int(t)) + ") pour " + name);
  // Signs are checked one by one because a product can hide them: -2 times -3 gives a plausible 6.
  for (int64_t d : dims)
    if (d < 0) throw GgufError("dimension négative pour le tenseur " + name);
  try {
    return tensorByteSize(name, dims, t);
  } catch (const QuantError& e) {
    // A row that does not split into blocks surfaces as a QuantError without the tensor's name;
    // rethrown as GgufError, it names the tensor like the other checks here.
    throw GgufError("tenseur " + name + " : " + e.what());
  }
}

void checkBytes(const std::string& name, int64_t have, int64_t want) {
  if (have != want)
    throw GgufError("taille incohérente pour le tenseur " + name + " : " + std::to_string(have) +
                    " octets au lieu de " + std::to_string(want));
}

void appendEscaped(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned type matters: a byte such as 0xC3 must index kHex with 12 and 3, not with a
  // negative number. Thus "é" in UTF-8 becomes \xC3\xA9.
  for (unsigned char c : s) {
    if (c == '"' || c == '\'' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c >= 127) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
}

std::string floatText(double f) {
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // which fits well within 64 characters.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, end);
  // Only digits and a sign means the text would pass for an integer, so 10000 becomes 10000.0;
  // 0.5, 1e+20 and inf are left alone.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

GgufWriterRef newGgufWriter() { return std::make_shared<GgufWriter>(); }

void setKV(GgufWriter& w, const std::string& key, GgufValueRef v) {
  // Runs first because it refuses a null v, which the next test dereferences. Both checks precede
  // the set, so a refused value leaves the metadata as it was.
  checkValue(key, v.get(), 0);
  if (key == "general.alignment" && (!isIntegerKind(v->kind) || v->i != w.alignment))
    throw GgufError("general.alignment doit valoir " + std::to_string(w.alignment) +
                    ", l'alignement des données du fichier");
  w.metadata.set(key, std::move(v));
}

GgufValueRef gStr(const std::string& s) {
  auto v = std::make_shared<GgufValue>();
  v->kind = GgufValueKind::gvString;
  v->s = s;
  return v;
}
// The number is kept in full, not cut to 32 bits, so that setKV can refuse it: gI32(3000000000)
// builds a value, and adding it throws.
GgufValueRef gI32(int64_t i) { return make(GgufValueKind::gvI32, i); }
GgufValueRef gU32(int64_t i) { return make(GgufValueKind::gvU32, i); }
GgufValueRef gU64(int64_t i) { return make(GgufValueKind::gvU64, i); }
GgufValueRef gBool(bool b) {
  auto v = std::make_shared<GgufValue>();
  v->kind = GgufValueKind::gvBool;
  v->b = b;
  return v;
}
GgufValueRef gF32(double f) {
  auto v = std::make_shared<GgufValue>();
  v->kind = GgufValueKind::gvF32;
  v->f = f;
  return v;
}

namespace {
// makeOne has to return values of elemKind, otherwise setKV refuses the array. elemKind is passed
// separately because an empty list has no element to take it from.
template <class Items, class Make>
GgufValueRef makeArray(GgufValueKind elemKind, const Items& items, Make makeOne) {
  auto v = std::make_shared<GgufValue>();
  v->kind = GgufValueKind::gvArray;
  v->elemKind = elemKind;
  v->arr.reserve(items.size());
  for (const auto& x : items) v->arr.push_back(makeOne(x));
  return v;
}
}  // namespace

GgufValueRef gArrStr(const std::vector<std::string>& items) { return makeArray(GgufValueKind::gvString, items, gStr); }
GgufValueRef gArrI32(const std::vector<int64_t>& items) { return makeArray(GgufValueKind::gvI32, items, gI32); }
GgufValueRef gArrF32(const std::vector<float>& items) {
  return makeArray(GgufValueKind::gvF32, items, [](float x) { return gF32(double(x)); });
}

void addTensorRaw(GgufWriter& w, const std::string& name, const std::vector<int64_t>& dims, GgmlType t,
                  const void* data, int64_t nbytes) {
  // Checked before anything is queued, so a failed call leaves the writer unchanged.
  checkBytes(name, nbytes, checkTensor(name, dims, t));
  WriterTensor wt;
  wt.name = name;
  wt.dims = dims;
  wt.type = t;
  wt.rawData = static_cast<const uint8_t*>(data);
  wt.rawBytes = nbytes;
  // Zero bytes need no memory: a null pointer would read as "owned".
  static const uint8_t kNothing = 0;
  if (wt.rawData == nullptr) wt.rawData = &kNothing;
  w.tensors.push_back(std::move(wt));
}

void addTensor(GgufWriter& w, const std::string& name, const std::vector<int64_t>& dims, GgmlType t,
               std::vector<uint8_t> bytes) {
  checkBytes(name, int64_t(bytes.size()), checkTensor(name, dims, t));
  WriterTensor wt;
  wt.name = name;
  wt.dims = dims;
  wt.type = t;
  // rawData stays null here, which is how byteCount and stage know to use the owned bytes.
  wt.data = std::move(bytes);
  w.tensors.push_back(std::move(wt));
}

void addTensorF32(GgufWriter& w, const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& x,
                  GgmlType t) {
  // Checked as gtF32 because the stored type is not chosen yet. This also refuses a tensor without
  // dims, which makes dims[0] below valid.
  checkTensor(name, dims, GgmlType::gtF32);
  GgufTensorInfo probe;
  probe.name = name;
  probe.dims = dims;
  const int64_t n = numElements(probe);
  if (int64_t(x.size()) != n)
    throw GgufError("nombre de valeurs incohérent pour le tenseur " + name + " : " + std::to_string(x.size()) +
                    " au lieu de " + std::to_string(n));
  const int64_t len = dims[0];
  const int bs = blockSize(t);
  // The order of the tests matters: bs > 0 keeps the remainder from dividing by zero. With blocks
  // of 32, dims {64, 4} keep t, while {100, 4} leave a remainder of 4 and fall back to gtF32.
  const GgmlType stored = dims.size() >= 2 && bs > 0 && len % bs == 0 ? t : GgmlType::gtF32;
  const int64_t rowSize = rowBytes(stored, len);
  // A zero row length would divide by zero; such a tensor has no rows and is queued with no bytes.
  const int64_t rows = len > 0 ? n / len : 0;
  std::vector<uint8_t> bytes(size_t(rows * rowSize));
  // Each row is encoded on its own: the source advances by len floats, the destination by rowSize
  // bytes.
  for (int64_t r = 0; r < rows; ++r) quantizeRow(stored, x.data() + r * len, bytes.data() + r * rowSize, len);
  addTensor(w, name, dims, stored, std::move(bytes));
}

void copyMetadata(GgufWriter& w, const GgufFile& g, const std::string& skipPrefix) {
  for (const auto& [key, v] : g.metadata) {
    // The source file may use another alignment, and setKV would then throw and stop the copy
    // halfway.
    if (key == "general.alignment") continue;
    if (!skipPrefix.empty() && key.compare(0, skipPrefix.size(), skipPrefix) == 0) continue;
    setKV(w, key, v);
  }
}

void write(GgufWriter& w, const std::string& path) { stage(w, path)->commit(); }

std::unique_ptr<ReplacingFile> stage(GgufWriter& w, const std::string& path) {
  // Has to happen before the metadata count is written below. The value 32 is left out, being the
  // default GgufFile starts from. Staging again only replaces the same entry.
  if (w.alignment != 32) w.metadata.set("general.alignment", gU32(w.alignment));
  auto file = std::make_unique<ReplacingFile>(path);
  ReplacingFile& out = *file;
  out.write("GGUF", 4);
  put<uint32_t>(out, 3);
  put<uint64_t>(out, w.tensors.size());
  put<uint64_t>(out, w.metadata.size());
  for (const auto& [key, v] : w.metadata) {
    putStr(out, key);
    put<uint32_t>(out, uint32_t(v->kind));
    wrValue(out, *v);
  }
  // Offsets count from the start of the data section, not of the file. Tensors of 100 and 40 bytes
  // at alignment 32 get offsets 0 and 128.
  int64_t offset = 0;
  for (const WriterTensor& t : w.tensors) {
    putStr(out, t.name);
    put<uint32_t>(out, uint32_t(t.dims.size()));
    for (int64_t d : t.dims) put<int64_t>(out, d);
    put<uint32_t>(out, uint32_t(t.type));
    put<int64_t>(out, offset);
    offset += roundUp(t.byteCount(), w.alignment);
  }
  // Pads the header so that the data section starts on a multiple of the alignment: after 1000
  // bytes, 24 zeros bring it to 1024.
  out.zeros(size_t(roundUp(int64_t(out.written()), w.alignment) - int64_t(out.written())));
  // Has to follow the same order, byte counts and rounding as the table loop above, since the
  // offsets are already written. Borrowed bytes are read only now, so they must still hold their
  // data.
  for (const WriterTensor& t : w.tensors) {
    const int64_t n = t.byteCount();
    out.write(t.rawData ? t.rawData : t.data.data(), size_t(n));
    out.zeros(size_t(roundUp(n, w.alignment) - n));
  }
  out.prepare();
  return file;
}

std::string valueText(const GgufValue& v) {
  switch (v.kind) {
    case GgufValueKind::gvF32:
    case GgufValueKind::gvF64: return floatText(v.f);
    case GgufValueKind::gvBool: return v.b ? "true" : "false";
    case GgufValueKind::gvString: {
      std::string out = "\"";
      if (v.s.size() <= 80) {
        appendEscaped(out, v.s);
        return out + "\"";
      }
      // The cut counts bytes before escaping: a string of 81 bytes shows its first 77, and the
      // text can be longer when some of them are escaped. A UTF-8 character split by the cut is
      // harmless, as its bytes are shown in hexadecimal.
      appendEscaped(out, std::string_view(v.s).substr(0, 77));
      return out + "\"...";
    }
    case GgufValueKind::gvArray:
      return "[" + std::string(ggufKindName(v.elemKind)) + " x " + std::to_string(v.arr.size()) + "]";
    default: return std::to_string(v.i);
  }
}

// Uses only the parsed tables and does not read tensor data. Dims are printed as stored, innermost
// first.
std::string describe(const GgufFile& g, int64_t maxTensors) {
  if (maxTensors < 0) maxTensors = 0;
  std::string out = "GGUF v" + std::to_string(g.version) + " - " + std::to_string(g.metadata.size()) +
                    " métadonnées, " + std::to_string(g.tensors.size()) + " tenseurs\n";
  for (const auto& [key, v] : g.metadata) out += "  " + key + " = " + valueText(*v) + "\n";
  int64_t k = 0;
  for (const auto& [name, ti] : g.tensors) {
    // Tested before printing, so the closing line appears only when something is left out: with 5
    // tensors and a limit of 3, three are listed and the line says 2; with a limit of 5 there is
    // no such line.
    if (k >= maxTensors) {
      out += "  ... (" + std::to_string(int64_t(g.tensors.size()) - maxTensors) + " autres)\n";
      break;
    }
    out += "  [" + ggmlTypeName(ti.type) + "] " + name + " @[";
    for (size_t d = 0; d < ti.dims.size(); ++d) out += (d ? ", " : "") + std::to_string(ti.dims[d]);
    out += "]\n";
    ++k;
  }
  return out;
}

}  // namespace varno::llm
