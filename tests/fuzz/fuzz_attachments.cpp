// Attachments and model replies on hostile bytes: attachData under every
// kind of file name must classify anything without an error, and the
// digging of JSON and fenced blocks out of a reply must end in a document
// or the one JSON error, in time linear in the reply.
//
// The first byte chooses the name's extension and what runs; the rest is
// the file or the reply. The picture bound is lowered to 1 << 20 pixels so
// that a header asking for a huge picture is refused instead of filling
// memory (the same check the full bound runs through).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json_tree.h"
#include "llm/attachments/attachments.h"
#include "llm/attachments/pdftext.h"
#include "llm/answers/answers.h"

using namespace varno;

namespace {

const char* const kNames[] = {"a.png", "a.txt", "a.pdf", "a.wav", "a.bmp", "a.ppm", "a.jpg",  "a.webp",
                              "a.gif", "a.nim", "a",     ".md",   "a.bin", "a.c",   "a.json", "a.svg"};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

void fuzzAttachment(const std::string& name, const std::string& data) {
  llm::Attachment a;
  try {
    a = llm::attachData(name, data, int64_t{1} << 20);
  } catch (...) {
    std::abort();  // content never makes classification fail
  }
  if (a.data != data || a.name != name) std::abort();
  if (a.kind != llm::akTexte && a.text.empty()) std::abort();
  if (a.image) {
    if (a.image->width < 1 || a.image->height < 1) std::abort();
    if (a.image->data.size() != size_t(a.image->width * a.image->height * 3)) std::abort();
    if (a.width != a.image->width || a.height != a.image->height) std::abort();
  }
  (void)llm::toPrompt(a, 100);
  (void)llm::looksLikeText(data);
  (void)llm::extractPdfStrings(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned pick = data[0];
  if (pick < 0xE0) {
    fuzzAttachment(kNames[pick % kNameCount], rest);
    return 0;
  }
  (void)llm::stripFences(rest);
  try {
    const JsonNode n = llm::extractJson(rest);
    if (n.kind != JsonNode::Kind::Object && n.kind != JsonNode::Kind::Array) std::abort();
  } catch (const JsonError&) {
  }
  return 0;
}
