// The script class `piece` over a file attached to a prompt: one method
// (the attachment as a prompt writes it) and read-only properties; and the
// conversions with which the llm package takes attachments, given either
// as piece objects or as file paths.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/api.h"
#include "lang/core.h"
#include "llm/attachments/attachments.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"

namespace varno {

// Holds its own copy of the attachment; only the decoded picture is
// shared (one more counted reference).
struct AttachmentBox : HostObject {
  llm::Attachment att;
};

// The methods in their documented order, for the packages' documentation.
extern const std::span<const NativeDef> kPieceMethodes;

Ref<NativeClass> buildAttachmentClass();
// A new piece object holding a copy of att.
Value attachmentV(const llm::Attachment& att);
// "texte", "image", "pdf", "audio", "binaire".
std::string scriptKindName(llm::AttachmentKind kind);
// A path (the file is read) or a piece object (copied); anything else,
// nil included, raises fname + " : pièce jointe (llm.joindre) ou chemin de
// fichier attendu". A failure to read the file raises fname + " : " + its
// message.
llm::Attachment toAttachment(std::string_view fname, const Value& v);
// nil: none; a table: toAttachment of each item of its array part; anything
// else: toAttachment of the value alone.
std::vector<llm::Attachment> toAttachments(std::string_view fname, const Value& v);

}  // namespace varno
