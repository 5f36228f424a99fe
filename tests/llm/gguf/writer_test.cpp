// The writer: layout, values read back by our reader and by an independent
// python reader, the text forms, refusals at queue time, and files that
// are replaced whole or not at all.
#include "llm/gguf/writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "llm/quant/quantize.h"
#include "tests/llm/test_util.h"

using namespace varno::llm;
using varno::llm::test::errorOf;
using varno::llm::test::TempDir;

namespace {

// Consecutive values from first, wrapping after 255, so a byte read from the wrong place has the
// wrong value. bytesOf(40, 7) runs from 7 to 46.
std::vector<uint8_t> bytesOf(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
  return b;
}

TEST(Writer, EmptyWriterIs32Bytes) {
  TempDir dir;
  auto w = newGgufWriter();
  write(*w, dir.file("e.gguf"));
  const std::string b = test::readAll(dir.file("e.gguf"));
  // Magic 4, version 4 and two counts of 8 make 24 bytes, padded to 32 even with no tensor after
  // them.
  ASSERT_EQ(b.size(), 32u);
  // The length 8 is needed: without it the string would stop at the first zero byte.
  EXPECT_EQ(b.substr(0, 8), std::string("GGUF\3\0\0\0", 8));
  // These 24 zeros are the two counts, 16 bytes, and the 8 bytes of padding.
  EXPECT_EQ(b.substr(8), std::string(24, '\0'));
  auto g = openGguf(dir.file("e.gguf"));
  EXPECT_EQ(g->dataOffset, 32);
}

TEST(Writer, TensorOffsetsAndPadding) {
  TempDir dir;
  auto w = newGgufWriter();
  addTensor(*w, "a", {100}, GgmlType::gtI8, bytesOf(100, 1));
  // A dimension of 0 makes the tensor empty, so it gets an offset but does not move the next one:
  // it shares 128 with b.
  addTensor(*w, "vide", {0, 4}, GgmlType::gtF32, {});
  addTensor(*w, "b", {40}, GgmlType::gtI8, bytesOf(40, 7));
  write(*w, dir.file("t.gguf"));
  auto g = openGguf(dir.file("t.gguf"));
  EXPECT_EQ(g->tensors.find("a")->offset, 0);
  EXPECT_EQ(g->tensors.find("vide")->offset, 128);  // no room taken
  // 100 bytes of a, rounded up to a multiple of 32, give 128.
  EXPECT_EQ(g->tensors.find("b")->offset, 128);
  const std::string b = test::readAll(dir.file("t.gguf"));
  // The last tensor is padded too: the 40 bytes of b take 64, which leaves the 24 zeros checked
  // below.
  EXPECT_EQ(int64_t(b.size()), g->dataOffset + 128 + 64);
  EXPECT_EQ(b.substr(b.size() - 24), std::string(24, '\0'));
  // The byte just before the padding is the last one of b: 7 + 39 = 46.
  EXPECT_EQ(uint8_t(b[b.size() - 25]), 7 + 39);
  EXPECT_EQ(std::memcmp(g->tensors.find("a")->data, bytesOf(100, 1).data(), 100), 0);
}

// One value of many kinds, shared by ValuesReadBack and CopyMetadata. Both depend on the order of
// the keys and on their names: all but general.architecture start with x.
GgufWriterRef sampleWriter() {
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "x.f32", gF32(0.1));
  // Too large for 32 bits on purpose: only the low 32 bits reach the file, so it reads back as 5.
  setKV(*w, "x.u32", gU32((int64_t(1) << 32) + 5));
  setKV(*w, "x.i32", gI32(-7));
  // -1 is how the signed field holds 2^64 - 1; the python reader shows it as 18446744073709551615.
  setKV(*w, "x.u64", gU64(-1));
  setKV(*w, "x.bool", gBool(true));
  setKV(*w, "x.mots", gArrStr({"un", "é", ""}));
  setKV(*w, "x.ints", gArrI32({1, -2, 3}));
  setKV(*w, "x.floats", gArrF32({0.5f, -1.25f}));
  setKV(*w, "general.architecture", gStr("gemma"));  // first place, last value
  // Built by hand, with inner arrays of lengths 1, 2 and 0, so that an empty array inside another
  // is written and read back too.
  auto nested = std::make_shared<GgufValue>();
  nested->kind = GgufValueKind::gvArray;
  nested->elemKind = GgufValueKind::gvArray;
  nested->arr = {gArrI32({4}), gArrI32({5, 6})};
  nested->arr.push_back(std::make_shared<GgufValue>(*gArrI32({})));
  setKV(*w, "x.nested", nested);
  return w;
}

TEST(Writer, ValuesReadBack) {
  TempDir dir;
  auto w = sampleWriter();
  std::vector<float> m(64 * 2);
  for (size_t i = 0; i < m.size(); ++i) m[i] = float(i) / 7.0f - 3.0f;
  // Rows of 64 values fill whole blocks of 32, so m is stored as gtQ8_0. norm asks for the same
  // type but has a single dimension and is stored as floats.
  addTensorF32(*w, "m", {64, 2}, m, GgmlType::gtQ8_0);
  addTensorF32(*w, "norm", {3}, {1.0f, 2.0f, 3.0f}, GgmlType::gtQ8_0);
  write(*w, dir.file("v.gguf"));
  auto g = openGguf(dir.file("v.gguf"));
  // Must stop the test on a mismatch: the loop below advances an iterator of the writer beside the
  // reader's and would run past its end.
  ASSERT_EQ(g->metadata.size(), w->metadata.size());
  auto it = w->metadata.begin();
  for (const auto& [key, v] : g->metadata) {
    EXPECT_EQ(key, it->first);
    EXPECT_EQ(v->kind, it->second->kind) << key;
    // The writer still holds these two values as they were given, and the file holds them in 32
    // bits, so their texts differ. For the other keys both sides must print the same.
    const std::string want = key == "x.f32" ? "0.10000000149011612" : key == "x.u32" ? "5" : valueText(*it->second);
    EXPECT_EQ(valueText(*v), want) << key;
    ++it;
  }
  EXPECT_EQ(g->metadata.begin()->first, "general.architecture");
  EXPECT_EQ(getStr(*g, "general.architecture", ""), "gemma");
  EXPECT_EQ(getFloat(*g, "x.f32", 0), 0.10000000149011612);
  EXPECT_EQ(getInt(*g, "x.u32", 0), 5);
  EXPECT_EQ(getInt(*g, "x.u64", 0), -1);
  EXPECT_EQ(getStrArray(*g, "x.mots"), (std::vector<std::string>{"un", "é", ""}));
  EXPECT_EQ(getIntArray(*g, "x.ints"), (std::vector<int64_t>{1, -2, 3}));
  EXPECT_EQ((*g->metadata.find("x.nested"))->arr[1]->arr[1]->i, 6);
  EXPECT_EQ(g->tensors.find("m")->type, GgmlType::gtQ8_0);
  // Quantizing loses precision, so the result is compared with m quantized and decoded again, not
  // with m itself.
  EXPECT_EQ(tensorF32(*g, "m"), dequantRow(GgmlType::gtQ8_0, quantize(GgmlType::gtQ8_0, m).data(), 128));
  EXPECT_EQ(tensorF32(*g, "norm"), (std::vector<float>{1.0f, 2.0f, 3.0f}));

  // The same file through an independent reader.
  const std::string dump = test::pythonOutput("gguf/gguf_py.py", "dump " + dir.file("v.gguf"));
  // The numbers after the keys are the format's type codes: 8 for a string, 9 for an array. On the
  // tensor lines come the dimensions, type, offset and bytes. m has 4 blocks of 34 bytes, 136 in
  // all, padded to 160, which is the offset of norm; 1.0f appears as 0000803f, lowest byte first.
  const std::string want =
      "version 3\n"
      "kv general.architecture 8 'gemma'\n"
      "kv x.f32 6 0.10000000149011612\n"
      "kv x.u32 4 5\n"
      "kv x.i32 5 -7\n"
      "kv x.u64 10 18446744073709551615\n"
      "kv x.bool 7 True\n"
      "kv x.mots 9 ['un', 'é', '']\n"
      "kv x.ints 9 [1, -2, 3]\n"
      "kv x.floats 9 [0.5, -1.25]\n"
      "kv x.nested 9 [[4], [5, 6], []]\n"
      "tensor m [64, 2] 8 0 " +
      [&] {
        auto q = quantize(GgmlType::gtQ8_0, m);
        std::string hex;
        char buf[3];
        for (uint8_t c : q) {
          std::snprintf(buf, sizeof buf, "%02x", c);
          hex += buf;
        }
        return hex;
      }() +
      "\n"
      "tensor norm [3] 0 160 0000803f0000004000004040\n";
  // The last part of the dump, from the word size on, is not compared.
  EXPECT_EQ(dump.substr(0, dump.rfind("size")), want);
}

// The type asked for is only a wish. a has rows of 100, not a multiple of the block of 32, and c
// has one dimension: both are stored as gtF32. A type with no quantizer is an error instead, not a
// silent fallback.
TEST(Writer, AddTensorF32ChoosesTheStoredType) {
  auto w = newGgufWriter();
  addTensorF32(*w, "a", {100, 8}, std::vector<float>(800), GgmlType::gtQ4_0);
  addTensorF32(*w, "b", {128, 8}, std::vector<float>(1024), GgmlType::gtQ4_0);
  addTensorF32(*w, "c", {128}, std::vector<float>(128), GgmlType::gtQ4_0);
  addTensorF32(*w, "d", {0, 3}, {}, GgmlType::gtQ4_0);
  EXPECT_EQ(w->tensors[0].type, GgmlType::gtF32);
  EXPECT_EQ(w->tensors[1].type, GgmlType::gtQ4_0);
  // A row of 128 is 4 blocks of 18 bytes, so 72 bytes for each of the 8 rows.
  EXPECT_EQ(w->tensors[1].data.size(), 8u * 72);
  EXPECT_EQ(w->tensors[2].type, GgmlType::gtF32);
  EXPECT_EQ(w->tensors[3].byteCount(), 0);
  EXPECT_EQ(errorOf([&] {
              addTensorF32(*w, "e", {256, 1}, std::vector<float>(256), GgmlType::gtQ2_K);
            }),
            "quantification non supportée : gtQ2_K");
}

TEST(Writer, RefusesWhatWouldBeWrittenWrong) {
  auto w = newGgufWriter();
  // Made by hand to hold 200 under a kind that stops at 127.
  auto small = std::make_shared<GgufValue>();
  small->kind = GgufValueKind::gvI8;
  small->i = 200;
  // Starts as a valid array of integers, then gets a string: the elements no longer agree with the
  // array's element kind.
  auto mixed = std::make_shared<GgufValue>(*gArrI32({1}));
  mixed->arr.push_back(gStr("x"));
  // Each case is a function, run in the loop below. A gtQ8_0 block holds 32 values in 34 bytes, so
  // 33 bytes is one short, and a length of 33 cannot be cut into blocks even when the byte count
  // looks right. 2^31 is one above the largest 32-bit signed integer.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { addTensor(*w, "t", {32}, GgmlType::gtQ8_0, std::vector<uint8_t>(33)); },
       "taille incohérente pour le tenseur t : 33 octets au lieu de 34"},
      {[&] {
         addTensorRaw(*w, "r", {4, 2}, GgmlType::gtF32, nullptr, 16);
       },
       "taille incohérente pour le tenseur r : 16 octets au lieu de 32"},
      {[&] { addTensor(*w, "u", {33}, GgmlType::gtQ8_0, std::vector<uint8_t>(34)); },
       "tenseur u : longueur 33 non multiple du bloc 32 pour gtQ8_0"},
      {[&] { addTensor(*w, "s", {}, GgmlType::gtF32, std::vector<uint8_t>(4)); }, "tenseur sans dimensions : s"},
      {[&] { addTensor(*w, "n", {-1}, GgmlType::gtF32, {}); }, "dimension négative pour le tenseur n"},
      {[&] {
         addTensorF32(*w, "f", {4, 2}, std::vector<float>(7), GgmlType::gtF32);
       },
       "nombre de valeurs incohérent pour le tenseur f : 7 au lieu de 8"},
      {[&] { setKV(*w, "petit", small); }, "valeur hors limites pour petit : 200 (gvI8)"},
      {[&] { setKV(*w, "grand", gI32(int64_t(1) << 31)); }, "valeur hors limites pour grand : 2147483648 (gvI32)"},
      {[&] { setKV(*w, "melange", mixed); }, "élément de tableau d'un autre type pour melange"},
      {[&] { setKV(*w, "general.alignment", gU32(64)); },
       "general.alignment doit valoir 32, l'alignement des données du fichier"},
      {[&] { setKV(*w, "general.alignment", gStr("32")); },
       "general.alignment doit valoir 32, l'alignement des données du fichier"},
  };
  for (const auto& [f, msg] : cases) EXPECT_EQ(errorOf(f), msg);
  // A refused call must leave the writer as it was, with no entry half added, so that a caller can
  // catch the error and go on.
  EXPECT_TRUE(w->tensors.empty());
  EXPECT_EQ(w->metadata.size(), 0u);
  // The limits themselves are accepted: the one alignment the writer uses, and the lowest 32-bit
  // signed integer.
  setKV(*w, "general.alignment", gU32(32));
  setKV(*w, "ok", gI32(-2147483648LL));
  EXPECT_EQ(w->metadata.size(), 2u);
}

TEST(Writer, CopyMetadata) {
  TempDir dir;
  auto src = sampleWriter();
  setKV(*src, "general.alignment", gU32(32));
  // A key equal to the text given to the second copy below, beside the longer keys that start with
  // it.
  setKV(*src, "x", gI32(1));
  write(*src, dir.file("s.gguf"));
  auto g = openGguf(dir.file("s.gguf"));
  auto all = newGgufWriter();
  copyMetadata(*all, *g, "");
  // One fewer because general.alignment is left behind: it describes the layout of the source
  // file, and the new file has its own.
  EXPECT_EQ(all->metadata.size(), g->metadata.size() - 1);
  EXPECT_FALSE(all->metadata.contains("general.alignment"));
  auto some = newGgufWriter();
  // The last argument names what to leave out: x itself and the keys under it are dropped.
  copyMetadata(*some, *g, "x");
  std::vector<std::string> keys;
  for (const auto& [k, v] : some->metadata) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"general.architecture"}));
  // The same object, not an equal one: the copy shares its values with the file it came from, so a
  // change made in place would show in both.
  EXPECT_EQ(some->metadata.find("general.architecture")->get(), g->metadata.find("general.architecture")->get());
}

TEST(Writer, ValueText) {
  auto v64 = std::make_shared<GgufValue>();
  v64->kind = GgufValueKind::gvF64;
  v64->f = 0.1;
  // Texts show the value held in memory, before any narrowing for the file: gF32(1e300) prints
  // whole and gU64(-1) stays signed. A whole number keeps its .0 so that it reads as a float.
  // Bytes outside ASCII are escaped here, unlike in the reader's error messages. A string of 80
  // bytes is shown in full; one of 81 is cut to 77 and three dots.
  const std::pair<GgufValueRef, std::string> cases[] = {
      {gF32(10000.0), "10000.0"},
      {gF32(-2.0), "-2.0"},
      {gF32(double(0.1f)), "0.10000000149011612"},
      {v64, "0.1"},
      {gF32(1e300), "1e+300"},
      {gI32(-3), "-3"},
      {gU64(-1), "-1"},
      {gBool(false), "false"},
      {gStr("a\"b'c\\d\n\x7f"
            "é"),
       "\"a\\\"b\\'c\\\\d\\x0A\\x7F\\xC3\\xA9\""},
      {gStr(std::string(80, 'a')), "\"" + std::string(80, 'a') + "\""},
      {gStr(std::string(81, 'a')), "\"" + std::string(77, 'a') + "\"..."},
      {gArrStr({"a", "b", "c"}), "[gvString x 3]"},
      {gArrF32({}), "[gvF32 x 0]"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(valueText(*v), text);
}

TEST(Writer, Describe) {
  TempDir dir;
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "general.alignment", gU32(32));
  addTensorF32(*w, "output_norm.weight", {4096}, std::vector<float>(4096), GgmlType::gtF32);
  addTensorF32(*w, "output.weight", {4096, 32}, std::vector<float>(4096 * 32), GgmlType::gtQ4_K);
  addTensorF32(*w, "x", {2}, {1, 2}, GgmlType::gtF32);
  write(*w, dir.file("d.gguf"));
  auto g = openGguf(dir.file("d.gguf"));
  // Two of the three tensors are listed and the last line counts the remaining one.
  EXPECT_EQ(describe(*g, 2),
            "GGUF v3 - 2 métadonnées, 3 tenseurs\n"
            "  general.architecture = \"llama\"\n"
            "  general.alignment = 32\n"
            "  [gtF32] output_norm.weight @[4096]\n"
            "  [gtQ4_K] output.weight @[4096, 32]\n"
            "  ... (1 autres)\n");
  // With a limit equal to the number of tensors there is no closing line, rather than one that
  // counts 0.
  EXPECT_EQ(describe(*g, 3).find("autres"), std::string::npos);
  const std::string none = describe(*g, 0);
  EXPECT_EQ(none.substr(none.find("  ...")), "  ... (3 autres)\n");
  // A negative limit behaves as 0.
  EXPECT_EQ(describe(*g, -4), none);
}

// A file rewritten from tensors queued raw out of its own mapping: the new
// content goes to a fresh file, the old mapping stays readable.
TEST(WriterSafety, OverwriteFromOwnMapping) {
  TempDir dir;
  const std::string path = dir.file("m.gguf");
  auto w = newGgufWriter();
  std::vector<float> x(256 * 64);
  // The values repeat every 251 while a row has 256, so neighbouring rows differ and a shifted row
  // would be noticed.
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(i % 251) - 125.0f;
  addTensorF32(*w, "a", {256, 64}, x, GgmlType::gtF32);
  addTensorF32(*w, "b", {256, 64}, x, GgmlType::gtQ6_K);
  write(*w, path);
  auto g = openGguf(path);
  auto w2 = newGgufWriter();
  copyMetadata(*w2, *g, "");
  setKV(*w2, "nouveau", gBool(true));
  // ti.data points into the mapping held by g, so g has to stay open until the write below is
  // done.
  for (const auto& [name, ti] : g->tensors) addTensorRaw(*w2, name, ti.dims, ti.type, ti.data, byteSize(ti));
  // Writing into the existing file in place would destroy the source while it is being read: a
  // mapped page past a truncated end raises SIGBUS.
  write(*w2, path);
  EXPECT_EQ(tensorF32(*g, "a"), x);  // the old mapping still reads
  auto h = openGguf(path);
  EXPECT_TRUE(getBool(*h, "nouveau", false));
  EXPECT_EQ(tensorF32(*h, "a"), x);
  // b is carried over as stored bytes, without being decoded and quantized again, so the values
  // are exactly equal.
  EXPECT_EQ(tensorF32(*h, "b"), tensorF32(*g, "b"));
  // Nothing but the file itself in the folder: no temporary left.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriterSafety, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("f.gguf");
  test::writeAll(path, "ancien contenu");
  // The size limit applies to a whole process, so it is set in a child and the test program keeps
  // its own. Ignoring SIGXFSZ turns the excess write into an ordinary error; by default the signal
  // would kill the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child may write at most 4 KiB: its big file fails midway.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto w = newGgufWriter();
    // 4 MiB of data against a limit of 4096 bytes, so the failure comes after some bytes have been
    // written.
    addTensor(*w, "gros", {1 << 22}, GgmlType::gtI8, std::vector<uint8_t>(1 << 22, 1));
    // The exit status carries the result to the parent: 3 for the expected error, 4 for another
    // message, 0 if the write went through. _exit skips destructors and exit handlers, so the
    // child does not destroy its copy of dir.
    try {
      write(*w, path);
    } catch (const GgufError& e) {
      ::_exit(std::string(e.what()).find("fichier trop grand") != std::string::npos ? 3 : 4);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Also catches a child killed by a signal, for which the exit status below would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(test::readAll(path), "ancien contenu");
  int entries = 0;
  // One entry means the partial file is gone too. The child leaves by _exit, so that cleanup has
  // to be finished by the time write throws.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// Two ways to fail: the parent folder does not exist, and the target is itself a folder. Both name
// the path the caller gave, not that of a temporary file.
TEST(WriterSafety, CannotCreate) {
  TempDir dir;
  auto w = newGgufWriter();
  const std::string bad = dir.file("absent/x.gguf");
  EXPECT_EQ(errorOf([&] { write(*w, bad); }), "impossible d'écrire " + bad);
  EXPECT_EQ(errorOf([&] { write(*w, dir.path()); }), "impossible d'écrire " + dir.path());
}

}  // namespace
