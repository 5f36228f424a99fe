// The llm package's test model, shared by the C++ tests, the script tests
// (written by llm_fixture_models before they run) and the peer fixtures:
// a byte-level vocabulary with the ChatML specials (tests/llm/script_fixture.h),
// dim 64, 2 layers, 2048 positions, fixed random weights, and the usual
// ChatML Jinja template in its metadata, which python's jinja2 renders for
// comparison with our own chatml layout.
#pragma once

#include <string>

#include "tests/llm/model/model_fixture.h"
#include "tests/llm/script_fixture.h"

namespace varno::test {

inline const char* const kChatmlJinja =
    "{% for message in messages %}"
    "{{ '<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + '\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}";

inline void writeChatmlModel(const std::string& path) {
  llm::test::FixtureModel s;
  s.vocab = 261;
  s.context = 2048;
  s.tweak = [](llm::GgufWriter& w) {
    llm::TokenizerRef tok = essaiTokenizer();
    tok->chatTemplate = kChatmlJinja;
    llm::writeToGguf(*tok, w);
    // llama.cpp knows this pre-tokenizer as "gpt-2" only (we read both).
    llm::setKV(w, "tokenizer.ggml.pre", llm::gStr("gpt-2"));
  };
  llm::test::writeModel(s, path);
}

}  // namespace varno::test
