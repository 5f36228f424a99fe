/*
 * Lets scripts hold a prompt attachment as an object and lets the package's calls take one back.
 * attachmentV copies an attachment into a box and wraps it with a class cached per thread.
 * toAttachment goes the other way, copying it out of a box or reading the file that a string
 * names, and toAttachments applies that to a single value or a list.
 */
#include "llm/script/attachment_class.h"

#include "lang/errors.h"
#include "lang/interp.h"
#include "media/script/image_class.h"

namespace varno {

namespace {

// The cast is unchecked because the getters below are registered on this class alone. pieceTexte
// finds its object in the argument list, where a script can put anything, so it goes through
// checkUser instead.
const llm::Attachment& pieceOf(HostObject& o) { return static_cast<AttachmentBox&>(o).att; }

ValueList pieceTexte(Interp& ctx, const ValueList& args) {
  // The type word differs from the class name: scripts read "pièce jointe".
  const llm::Attachment& att = checkUser<AttachmentBox>(ctx, args, 1, "texte", "pièce jointe").att;
  const int64_t limit = optInt(ctx, args, 2, "texte", 12000);
  return {strV(llm::toPrompt(att, limit))};
}

constexpr NativeDef kPieceRows[] = {
    {"texte", "piece:texte([limite])",
     "La pièce telle qu'elle est écrite dans une question, son contenu coupé à limite caractères (12000).", pieceTexte},
};

}  // namespace

const std::span<const NativeDef> kPieceMethodes{kPieceRows};

std::string scriptKindName(llm::AttachmentKind kind) { return llm::attachmentKindName(kind); }

Ref<NativeClass> buildAttachmentClass() {
  Ref<NativeClass> c = newNativeClass("piece");
  fns(*c->methods, kPieceMethodes);
  getter(*c, "nom", [](Interp&, HostObject& o) { return strV(pieceOf(o).name); });
  getter(*c, "type", [](Interp&, HostObject& o) { return strV(scriptKindName(pieceOf(o).kind)); });
  getter(*c, "mime", [](Interp&, HostObject& o) { return strV(pieceOf(o).mime); });
  // The whole text, where piece:texte cuts it to a limit; `taille` counts the bytes of the raw
  // data, not of this text.
  getter(*c, "contenu", [](Interp&, HostObject& o) { return strV(pieceOf(o).text); });
  getter(*c, "taille", [](Interp&, HostObject& o) { return intV(int64_t(pieceOf(o).data.size())); });
  getter(*c, "largeur", [](Interp&, HostObject& o) { return intV(pieceOf(o).width); });
  getter(*c, "hauteur", [](Interp&, HostObject& o) { return intV(pieceOf(o).height); });
  getter(*c, "image", [](Interp&, HostObject& o) { return imageV(pieceOf(o).image); });
  return c;
}

Value attachmentV(const llm::Attachment& att) {
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildAttachmentClass);
  auto* box = new AttachmentBox;
  box->att = att;
  return wrapBox(cls, box);
}

llm::Attachment toAttachment(std::string_view fname, const Value& v) {
  if (v.kind == vkStr) {
    // The first two handlers let script errors and stops out unchanged, before the general one can
    // turn them into an error prefixed with fname.
    try {
      return llm::attach(std::string(v.str()));
    } catch (const VarnoError&) {
      throw;
    } catch (const VarnoStop&) {
      throw;
    } catch (const std::exception& e) {
      rtError(std::string(fname) + " : " + nativeErrorText(e));
    }
  }
  // Recognised by its C++ type rather than by its class object, since the class cache is per
  // thread.
  if (v.kind == vkUser && v.u)
    if (auto* box = dynamic_cast<AttachmentBox*>(v.u)) return box->att;
  rtError(std::string(fname) + " : pièce jointe (llm.joindre) ou chemin de fichier attendu");
}

std::vector<llm::Attachment> toAttachments(std::string_view fname, const Value& v) {
  std::vector<llm::Attachment> out;
  if (v.isNil()) return out;
  if (v.kind != vkTable) {
    out.push_back(toAttachment(fname, v));
    return out;
  }
  for (const Value& item : listItems(v)) out.push_back(toAttachment(fname, item));
  return out;
}

}  // namespace varno
