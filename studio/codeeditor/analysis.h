// Analysis of an editor document: highlight tokens per line and the block
// structure diagram, cached in the document and brought up to date lazily.
//
// After an edit only the changed lines are lexed again, and the lexing runs
// on past them only while the long-string mode it carries differs from the
// mode the following line was lexed with. The block pass then runs over
// the cached first words of every line (two small codes a line), which is
// linear and cheap. The result is the same as a fresh full pass.
#pragma once

#include <string>
#include <vector>

#include "studio/codeeditor/document.h"

namespace varno {

// Brings hl, csd and csdDepth up to date when `analyzed` is false.
void analyze(EditorDocument& doc);
// Drops the cache: the next analyze is a full pass (tests, benchmarks).
void forgetAnalysis(EditorDocument& doc);

// The diagram of a text from its highlight tokens.
std::vector<CsdBlock> computeCsd(const LineStore& lines, const std::vector<std::vector<HlToken>>& hl, int64_t& depth);
// The first two words of one line, as the block pass codes them.
LineWords lineWords(std::string_view line, const std::vector<HlToken>& tokens);
std::vector<CsdBlock> csdFromWords(const std::vector<LineWords>& words, int64_t& depth);

// The document's names of class hcName of 2 bytes or more, each once, in
// order of first appearance (exact comparison). Kept per version.
const std::vector<std::string>& identsOf(EditorDocument& doc);

}  // namespace varno
