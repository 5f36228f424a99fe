// Files of our writer as two independent JS readers see them
// (@huggingface/gguf and hyllama, which scripts/setup.sh installs in
// build/peers/node_modules): the same header, metadata (order, kinds and
// values) and tensor table (names, dims, types, offsets) as our reader.
// tests/llm/gguf/js_readers.mjs prints what each one found.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "llm/gguf/writer.h"
#include "tests/llm/test_util.h"

using namespace varno::llm;
using varno::llm::test::TempDir;

namespace {

// The value in js_readers.mjs's plain form.
std::string plain(const GgufValue& v) {
  // Shared by every case below. The longest text is a 64-bit integer, 20 characters and the
  // terminator, so 64 bytes leave room.
  char buf[64];
  switch (v.kind) {
    case GgufValueKind::gvBool: return v.b ? "b:1" : "b:0";
    // Bytes go out as hex so that a space or line break in a string cannot split the line it is
    // printed on: "é" gives s:c3a9 and an empty string gives s: alone. The loop reads unsigned
    // char because a negative char would widen to an int and print as ffffffc3.
    case GgufValueKind::gvString: {
      std::string out = "s:";
      for (unsigned char c : v.s) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
      }
      return out;
    }
    case GgufValueKind::gvArray: {
      std::string out = "[";
      // Recursion handles arrays of arrays: {1, 2}, {}, {3} gives [[1 2] [] [3]].
      for (size_t k = 0; k < v.arr.size(); ++k) out += (k ? " " : "") + plain(*v.arr[k]);
      return out + "]";
    }
    // The value sits in the signed field i, so it is cast back before printing: -1 gives
    // 18446744073709551615.
    case GgufValueKind::gvU64: std::snprintf(buf, sizeof buf, "%" PRIu64, uint64_t(v.i)); return buf;
    case GgufValueKind::gvF32:
    case GgufValueKind::gvF64:
      // JS prints integral numbers as integers (exactly so below 2^53).
      if (std::isfinite(v.f) && v.f == std::trunc(v.f) && std::fabs(v.f) < 9007199254740992.0) {
        // Negative zero is replaced by 0.0, since %.0f would print it as -0.
        std::snprintf(buf, sizeof buf, "%.0f", v.f == 0 ? 0.0 : v.f);
      } else {
        // Fractions, huge values, infinities and NaN are compared by the bits of the double, which
        // no decimal rounding can blur: -1/3 gives f:bfd5555555555555.
        uint64_t bits;
        std::memcpy(&bits, &v.f, 8);
        std::snprintf(buf, sizeof buf, "f:%016" PRIx64, bits);
      }
      return buf;
    // The remaining integer kinds fit a signed 64-bit value, so the largest u32 still prints as
    // 4294967295.
    default: std::snprintf(buf, sizeof buf, "%" PRId64, v.i); return buf;
  }
}

// What js_readers.mjs should print for reader, from our reading of the
// file; kinds only where the reader tells them.
std::string expected(const std::string& reader, const GgufFile& g, bool kinds) {
  // Lines follow the order in which our reader holds the keys and tensors, so a reader that
  // reorders them fails the comparison too.
  std::string out =
      "== " + reader + "\nheader " + std::to_string(g.version) + " " + std::to_string(g.tensors.size()) + "\n";
  for (const auto& [key, v] : g.metadata)
    out += "kv " + key + " " + (kinds ? std::to_string(int(v->kind)) : "-") + " " + plain(*v) + "\n";
  for (const auto& [name, t] : g.tensors) {
    std::string dims;
    for (int64_t d : t.dims) dims += (dims.empty() ? "" : ",") + std::to_string(d);
    out += "tensor " + name + " " + dims + " " + std::to_string(int(t.type)) + " " + std::to_string(t.offset) + "\n";
  }
  return out;
}

class JsReaders : public ::testing::Test {
 protected:
  // A skip raised here returns from SetUp and keeps the test body from running, so a machine
  // without the modules or node reports a skip and not a failure.
  void SetUp() override {
    const std::string peers = KBVARNO_TEST_PEERS;
    for (const char* module : {"@huggingface/gguf", "hyllama"})
      if (!std::filesystem::exists(peers + "/node_modules/" + module))
        GTEST_SKIP() << "lecteur JS absent (" << peers << "/node_modules/" << module
                     << ") : lancer scripts/setup.sh --linos build/linOS";
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node introuvable";
  }

  // Writes w to a file, then compares both readers' view with ours.
  void compare(GgufWriter& w, const std::string& label) {
    const std::string path = dir_.file(label + ".gguf");
    write(w, path);
    auto g = openGguf(path);
    const std::string got = test::commandOutput("node '" + std::string(KBVARNO_TEST_LLM_DIR) +
                                                "/gguf/js_readers.mjs' '" + KBVARNO_TEST_PEERS + "' '" + path + "'");
    // One string equality covers both readers, in the order the script prints them; a missing,
    // extra or swapped line fails it. Kinds are asked only of the first reader, and the second
    // gets a dash in their place.
    EXPECT_EQ(got, expected("@huggingface/gguf", *g, true) + expected("hyllama", *g, false)) << label;
  }

  TempDir dir_;
};

// Both number fields are set whatever the kind; plain reads f for the float kinds and i for the
// integers, so a float passes 0 as i.
GgufValueRef num(GgufValueKind k, int64_t i, double f = 0) {
  auto v = std::make_shared<GgufValue>();
  v->kind = k;
  v->i = i;
  v->f = f;
  return v;
}

// The element kind is given apart from the items because an empty array has none to take it from.
GgufValueRef arr(GgufValueKind elem, std::vector<GgufValueRef> items) {
  auto v = std::make_shared<GgufValue>();
  v->kind = GgufValueKind::gvArray;
  v->elemKind = elem;
  v->arr = std::move(items);
  return v;
}

// n must be the product of the tensor's dims, as 192 for {64, 3}. Values stay within -0.5 and 0.5.
std::vector<float> ramp(int64_t n) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = std::sin(float(i)) * 0.5f;
  return x;
}

TEST_F(JsReaders, EveryKindAndTensorTypeReadsTheSame) {
  using K = GgufValueKind;
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "general.name", gStr("essai \xc3\xa9t\xc3\xa9 \xe2\x96\x81"));
  setKV(*w, "k.u8", num(K::gvU8, 255));
  setKV(*w, "k.i8", num(K::gvI8, -128));
  setKV(*w, "k.u16", num(K::gvU16, 65535));
  setKV(*w, "k.i16", num(K::gvI16, -32768));
  setKV(*w, "k.u32", gU32(4294967295));
  setKV(*w, "k.i32", gI32(-2147483648));
  setKV(*w, "k.u64", num(K::gvU64, -1));  // 2^64 - 1
  setKV(*w, "k.i64", num(K::gvI64, INT64_MIN));
  setKV(*w, "k.f32", gF32(0.1));
  // An integral float takes the integer branch of plain and prints as 10000, while 0.1 above
  // prints as bits.
  setKV(*w, "k.f32_int", gF32(10000.0));
  setKV(*w, "k.f64", num(K::gvF64, 0, -1.0 / 3.0));
  setKV(*w, "k.bool", gBool(true));
  setKV(*w, "k.empty", gStr(""));
  setKV(*w, "k.repeated", gI32(1));
  setKV(*w, "a.str", gArrStr({"a", "", "\xc3\xa9"}));
  setKV(*w, "a.i32", gArrI32({-1, 0, 7}));
  setKV(*w, "a.f32", gArrF32({0.5f, -0.25f, 1e-8f}));
  setKV(*w, "a.u8", arr(K::gvU8, {num(K::gvU8, 0), num(K::gvU8, 200)}));
  setKV(*w, "a.u64", arr(K::gvU64, {num(K::gvU64, 1), num(K::gvU64, int64_t(1) << 40)}));
  setKV(*w, "a.bool", arr(K::gvBool, {gBool(false), gBool(true)}));
  setKV(*w, "a.empty", arr(K::gvI32, {}));
  setKV(*w, "a.nested", arr(K::gvArray, {gArrI32({1, 2}), gArrI32({}), gArrI32({3})}));
  setKV(*w, "k.repeated", gI32(2));  // keeps its first place
  addTensorF32(*w, "v.f32", {5}, ramp(5), GgmlType::gtF32);
  addTensorF32(*w, "m.f16", {3, 2}, ramp(6), GgmlType::gtF16);
  addTensorF32(*w, "m.bf16", {4, 3}, ramp(12), GgmlType::gtBF16);
  // Row lengths are whole blocks: 32 values for this type and the next two, 256 for the K types
  // below.
  addTensorF32(*w, "m.q4_0", {64, 3}, ramp(192), GgmlType::gtQ4_0);
  addTensorF32(*w, "m.q5_1", {32, 2}, ramp(64), GgmlType::gtQ5_1);
  addTensorF32(*w, "m.q8_0", {32, 1, 2}, ramp(64), GgmlType::gtQ8_0);
  addTensorF32(*w, "m.q4_k", {256, 2}, ramp(512), GgmlType::gtQ4_K);
  addTensorF32(*w, "m.q6_k", {256, 1, 1, 2}, ramp(512), GgmlType::gtQ6_K);
  // A zero dimension means no data bytes; the tensor queued after it checks that the offsets still
  // agree.
  addTensor(*w, "vide", {0, 4}, GgmlType::gtF32, {});
  addTensorF32(*w, "dernier", {1}, {1.0f}, GgmlType::gtF32);
  compare(*w, "complet");
}

TEST_F(JsReaders, AlignmentAndEmptyFilesReadTheSame) {
  auto aligned = newGgufWriter();
  // Readers learn the alignment from the key, so the writer's field and general.alignment must
  // hold the same number. Tensor a takes 100 bytes, which pads to 128 before b.
  aligned->alignment = 64;
  setKV(*aligned, "general.alignment", gU32(64));
  addTensor(*aligned, "a", {25}, GgmlType::gtF32, std::vector<uint8_t>(100, 1));
  addTensor(*aligned, "b", {10}, GgmlType::gtF32, std::vector<uint8_t>(40, 2));
  compare(*aligned, "aligne64");

  auto empty = newGgufWriter();
  compare(*empty, "vide");
}

}  // namespace
