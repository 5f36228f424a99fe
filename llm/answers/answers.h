// A question with its attachments and the form its answer should take:
// plain text, Markdown, a JSON document (asked again at a lower
// temperature when the reply holds none), an SVG drawing, speech or a raw
// file. The engine gives the reply's data; the package writes the files
// (llm/script/answer_files).
//
// Invariant: the model's reply is outside input: digging JSON or a fenced
// block out of it takes time linear in its length, and the JSON reader
// keeps its nesting bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_tree.h"
#include "llm/attachments/attachments.h"
#include "llm/conversation/generation.h"

namespace varno::llm {

// outPath names the file the instruction asks for ("" names it
// "demandé"); schema "" asks for no schema; maxTokens above 0 replaces the
// conversation's setting for this turn, and exactly 0 lets the drawing and
// file formats have 1536 tokens when the conversation allows fewer than
// 1024. The text is the SVG document for a drawing and the first fenced
// block (or the trimmed reply) for a file. ChatError "le modèle n'a pas
// produit de JSON valide : " + the reply's first 200 bytes, or "aucun code
// SVG dans la réponse".
GenerationResult ask(Chat& chat, const std::string& prompt, const std::vector<Attachment>& attachments,
                     OutputFormat format, const std::string& outPath, const std::string& schema,
                     const StreamCallback& callback, int64_t maxTokens);
// ask for JSON with no attachment, output path or callback; its document.
JsonNode askJson(Chat& chat, const std::string& prompt, const std::string& schema);

// The content of the first fenced block of a reply, or the trimmed reply.
std::string stripFences(const std::string& text);
// The first JSON object or array of a reply: the whole reply, else the
// span that opens at the first "{", else at the first "[". JsonError
// "aucun JSON valide dans la réponse" when there is none.
JsonNode extractJson(const std::string& text);

}  // namespace varno::llm
