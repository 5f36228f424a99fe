// The gguf package's object lifetime: the shutdown closer of every opened
// object, and a fermer from another task while a decoding of the same
// object runs outside the interpreter lock.
#include "llm/pkg_gguf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lang/api.h"
#include "lang/interp.h"
#include "llm/gguf/writer.h"
#include "tests/llm/test_util.h"

namespace varno {
namespace {

struct GgufPkgFixture {
  llm::test::TempDir dir;
  std::string path = dir.file("m.gguf");
  Ref<Interp> ip = newInterp();
  Value lib;

  explicit GgufPkgFixture(int64_t n = 256) {
    static const bool registered = (initGguf(), true);
    (void)registered;
    auto w = llm::newGgufWriter();
    llm::setKV(*w, "general.architecture", llm::gStr("llama"));
    std::vector<float> x(static_cast<size_t>(n));
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i % 1000) * 0.5f;
    llm::addTensorF32(*w, "w", {256, n / 256}, x, llm::GgmlType::gtQ8_0);
    llm::write(*w, path);
    enter(*ip);
    lib = openPackage(*ip, "gguf");
  }
  ~GgufPkgFixture() { leave(*ip); }

  Value fn(const char* name) { return get(*lib.t, name); }
  Value method(const Value& obj, const char* name) {
    return call(*ip, rawGetStr(*obj.u->meta, "__INDEX"), {obj, strV(name)})[0];
  }
  Value open() { return call(*ip, fn("ouvrir"), {strV(path)})[0]; }
};

llm::GgufFile& ggufFileOf(const Value& v) { return *static_cast<GgufBox*>(v.u)->file; }

TEST(PkgGguf, ShutdownClosesEveryObject) {
  GgufPkgFixture f(256);
  Value a = f.open(), b = f.open(), c = f.open();
  llm::GgufFileRef fa = static_cast<GgufBox*>(a.u)->file, fb = static_cast<GgufBox*>(b.u)->file,
                   fc = static_cast<GgufBox*>(c.u)->file;
  call(*f.ip, f.method(c, "fermer"), {c});
  EXPECT_EQ(fc->base, nullptr);
  EXPECT_NE(fa->base, nullptr);
  // The program dropped a: its closer still holds it and closes it.
  a = Value();
  EXPECT_NE(fa->base, nullptr);
  shutdown(*f.ip);
  EXPECT_EQ(fa->base, nullptr);
  EXPECT_EQ(fb->base, nullptr);
  EXPECT_TRUE(static_cast<GgufBox*>(b.u)->closed);
  // The properties still answer from the parsed record.
  EXPECT_EQ(ggufFileOf(b).version, 3);
}

// Another task closes the object while a decoding of it runs with the lock
// released: fermer answers at once, the mapping stays until the decoding
// ends, and the decoding's values are whole.
TEST(PkgGguf, FermerDuringDecodingDefersTheUnmap) {
  GgufPkgFixture f(1 << 22);
  int caught = 0;
  for (int attempt = 0; attempt < 50 && caught < 2; ++attempt) {
    Value g = f.open();
    GgufBox& box = *static_cast<GgufBox*>(g.u);
    std::atomic<bool> done{false};
    bool mappedAtClose = false;
    bool sawDecoding = false;
    leave(*f.ip);
    std::thread decoder([&] {
      enter(*f.ip);
      ValueList r = call(*f.ip, f.method(g, "tenseur"), {g, strV("w")});
      EXPECT_EQ(r[0].t->arr.size(), size_t(1) << 22);
      leave(*f.ip);
      done = true;
    });
    while (!done) {
      enter(*f.ip);
      if (box.inFlight > 0 && !box.closed) {
        sawDecoding = true;
        call(*f.ip, f.method(g, "fermer"), {g});
        mappedAtClose = box.file->base != nullptr;
        leave(*f.ip);
        break;
      }
      leave(*f.ip);
      std::this_thread::yield();
    }
    decoder.join();
    enter(*f.ip);
    if (sawDecoding) {
      ++caught;
      EXPECT_TRUE(mappedAtClose);
      EXPECT_EQ(box.file->base, nullptr);  // released by the decoding's end
      EXPECT_EQ(box.inFlight, 0);
    }
    call(*f.ip, f.method(g, "fermer"), {g});
    EXPECT_EQ(box.file->base, nullptr);
  }
  EXPECT_GT(caught, 0);
}

}  // namespace
}  // namespace varno
