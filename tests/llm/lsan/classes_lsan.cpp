// The per-thread class caches under LeakSanitizer: a thousand short
// threads each wrap a tokenizer (and an image and a piece), so each builds
// and must free its own class groups when it ends; one box outlives its
// thread and frees its group with it. A leak fails the program at exit.
#include <gtest/gtest.h>

#include <thread>

#include "media/script/image_class.h"
#include "llm/script/attachment_class.h"
#include "llm/script/tokenizer_class.h"
#include "tests/llm/script_fixture.h"

namespace varno::test {
namespace {

TEST(ClassesLeaks, ThousandThreadsEachWrapATokenizer) {
  const llm::TokenizerRef tok = essaiTokenizer();
  const Ref<media::RasterImage> img = media::newImage(2, 2, media::rgb(0, 0, 0, 1.0));
  const llm::Attachment att = llm::attachText("note.txt", "bonjour");
  for (int i = 0; i < 1000; ++i) {
    std::thread t([&] {
      Value a = tokenizerV(tok), b = tokenizerV(tok);
      ASSERT_EQ(a.u->meta.get(), b.u->meta.get());
      Value c = imageV(img), d = attachmentV(att);
      ASSERT_EQ(d.u->typeName, "piece");
    });
    t.join();
  }
  Value survivor;
  std::thread t([&] { survivor = tokenizerV(tok); });
  t.join();
  ASSERT_EQ(survivor.kind, vkUser);
  EXPECT_EQ(rawGetStr(*survivor.u->meta, "__NAME").str(), "tokeniseur");
  survivor = Value();
  EXPECT_EQ(tok.use_count(), 1);
}

}  // namespace
}  // namespace varno::test
