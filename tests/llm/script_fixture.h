// Varno+ snippets run in a real interpreter against the script classes:
// the test-only package `essai_llm` hands out objects (a small byte-level
// tokenizer, blank images, attachments, and whatever an executable adds with
// essaiLlmExtra: tensors, optimisers) and keeps values for the C++ side
// (essai_llm.garder), so that conversions are checked on values a script
// really built.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "media/script/image_class.h"
#include "llm/script/attachment_class.h"
#include "llm/script/tokenizer_class.h"
#include "llm/tokenizer/vocab.h"
#include "media/image.h"

namespace varno::test {

// Ids 0..255 are the bytes; then "he" 256, "hel" 257, "hello" 258, the
// control tokens "<|im_end|>" 259 and "<|im_start|>" 260 (so the template
// detected is chatml). eos 259, no bos, end-of-generation {260, 259}.
inline llm::TokenizerRef essaiTokenizer() {
  const llm::ByteAlphabet& a = llm::byteAlphabet();
  std::vector<std::string> tokens(a.byteToText.begin(), a.byteToText.end());
  std::vector<uint8_t> types(256, llm::ttNormal);
  for (const char* t : {"he", "hel", "hello"}) {
    tokens.push_back(t);
    types.push_back(llm::ttNormal);
  }
  for (const char* t : {"<|im_end|>", "<|im_start|>"}) {
    tokens.push_back(t);
    types.push_back(llm::ttControl);
  }
  auto tok = llm::newBpeTokenizer(tokens, {"h e", "he l", "hel lo", "l o"}, types, llm::PreKind::pkGpt2);
  tok->eos = 259;
  tok->eogIds = {260, 259};
  return tok;
}

// Extra functions of essai_llm, added by an executable before its first
// interpreter opens the package.
inline std::vector<std::pair<std::string, NativeProc>>& essaiLlmExtra() {
  static std::vector<std::pair<std::string, NativeProc>> extra;
  return extra;
}

// Gives the interpreter lock up until done() holds, so that another thread
// can act while a call of this one is in flight, however the threads are
// scheduled. Bounded at 30 s so that a test whose other thread never acts
// fails instead of hanging.
template <class Done>
void giveLockUntil(Interp& ctx, Done done) {
  WithoutLock unlocked(ctx);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// The value essai_llm.garder received last on this thread.
inline Value& essaiGarde() {
  static thread_local Value kept;
  return kept;
}

inline Value openEssaiLlm(Interp&) {
  Ref<LTable> lib = newLib();
  fn(*lib, "tok", [](Interp&, const ValueList&) -> ValueList {
    static const llm::TokenizerRef shared = essaiTokenizer();
    return {tokenizerV(shared)};
  });
  fn(*lib, "image", [](Interp& ctx, const ValueList& args) -> ValueList {
    const int64_t w = checkInt(ctx, args, 1, "image"), h = checkInt(ctx, args, 2, "image");
    return {imageV(media::newImage(w, h, media::rgb(255, 255, 255, 1.0)))};
  });
  // The attachments of a value as the llm package takes them: one, or a
  // list of piece objects.
  fn(*lib, "piece",
     [](Interp&, const ValueList& args) -> ValueList { return {attachmentV(toAttachment("essai", arg(args, 1)))}; });
  fn(*lib, "pieces", [](Interp&, const ValueList& args) -> ValueList {
    std::vector<Value> out;
    for (const llm::Attachment& a : toAttachments("essai", arg(args, 1))) out.push_back(attachmentV(a));
    return {listV(out)};
  });
  fn(*lib, "garder", [](Interp&, const ValueList& args) -> ValueList {
    essaiGarde() = arg(args, 1);
    return {};
  });
  for (const auto& [name, f] : essaiLlmExtra()) fn(*lib, name, f);
  return tableV(std::move(lib));
}

inline void registerEssaiLlm() {
  static std::once_flag once;
  std::call_once(once, [] {
    initFonctions();
    registerPackage({"essai_llm", "Objets des classes de script, pour les tests", false, openEssaiLlm, {}});
  });
}

// One interpreter whose output is collected.
class ScriptRunner {
 public:
  ScriptRunner() {
    registerEssaiLlm();
    ip_ = newInterp();
    ip_->writeOut = [this](const std::string& s) { out_ += s; };
    openGlobals(*ip_);
  }
  Interp& interp() { return *ip_; }

  std::string run(const std::string& src) {
    out_.clear();
    Value m = load(*ip_, src, "main.prg");
    runMain(*ip_, {}, m);
    return out_;
  }
  // The message of the error the snippet raises; "" (and a failure) when
  // it raises none.
  std::string errorOf(const std::string& src) {
    try {
      run(src);
    } catch (const VarnoError& e) {
      return e.message;
    }
    ADD_FAILURE() << "pas d'erreur pour " << src;
    return "";
  }
  // The value of a script expression.
  Value value(const std::string& expr) {
    run("essai_llm.garder(" + expr + ")\n");
    return essaiGarde();
  }

 private:
  Ref<Interp> ip_;
  std::string out_;
};

struct ScriptClasses : ::testing::Test {
  ScriptClasses() { setCtx(std::make_shared<ExecCtx>()); }
  ScriptRunner sr;
  std::string run(const std::string& src) { return sr.run(src); }
  std::string errorOf(const std::string& src) { return sr.errorOf(src); }
  Value value(const std::string& expr) { return sr.value(expr); }
};

// The message ends with `tail`: run-time errors carry the place in front.
#define EXPECT_ERROR_ENDS(src, tail)                                                                         \
  do {                                                                                                       \
    const std::string varnoMsg_ = errorOf(src);                                                              \
    const std::string varnoTail_ = (tail);                                                                   \
    EXPECT_TRUE(varnoMsg_.size() >= varnoTail_.size() &&                                                     \
                varnoMsg_.compare(varnoMsg_.size() - varnoTail_.size(), varnoTail_.size(), varnoTail_) == 0) \
        << "source : " << (src) << "\nmessage : " << varnoMsg_ << "\nattendu à la fin : " << varnoTail_;     \
  } while (0)

}  // namespace varno::test
