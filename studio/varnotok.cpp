/*
 * Turns the tools' lexer tokens for one line into highlight tokens, carrying only the long-string
 * state from call to call and refining names by their spelling and by the keyword before them.
 */
#include "studio/varnotok.h"

namespace varno {

namespace {

bool isCapsName(std::string_view text) {
  // The size test comes first, so `text[0]` is never read from an empty name; "AB" passes, "A" and
  // "Ab" do not.
  return text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && upper(text) == text;
}

bool isTripleComment(std::string_view text) {
  return text.size() >= 3 && (text.substr(0, 3) == "&&&" || text.substr(0, 3) == "///");
}

}  // namespace

std::vector<HlToken> lexLine(std::string_view line, uint8_t& mode) {
  LexState st;
  // Any incoming value but 2 counts as 0.
  st.mode = mode == 2 ? 2 : 0;
  std::vector<LexToken> toks = lexLine(line, st);
  mode = st.mode == 2 ? 2 : 0;

  std::vector<HlToken> out;
  out.reserve(toks.size());
  // Set after "procedure" or "fonction": the next name is the one declared.
  bool declaring = false;
  for (const LexToken& t : toks) {
    std::string_view text = line.substr(size_t(t.start), size_t(t.len));
    HlClass cls;
    switch (t.kind) {
      // Blanks leave `declaring` set, so in "procedure calcul" the name is still classed as
      // declared.
      case lkSpace: continue;
      case lkIdent:
        cls = declaring ? hcDeclName : isCapsName(text) ? hcCapsName : hcName;
        declaring = false;
        break;
      case lkKeyword:
        cls = hcKeyword;
        declaring = text == "procedure" || text == "fonction";
        break;
      case lkBuiltin:
        cls = declaring ? hcDeclName : hcBuiltin;
        declaring = false;
        break;
      case lkNumber: cls = hcNumber; break;
      case lkString:
      case lkEscape: cls = hcString; break;
      case lkComment: cls = isTripleComment(text) ? hcTripleComment : hcComment; break;
      case lkOperator: cls = hcOperator; break;
      case lkPunct:
        cls = hcPunct;
        // Punctuation ends the wait, so a name after it is classed as usual.
        declaring = false;
        break;
      default:  // lkSpecial, lkInvalid
        cls = hcSpecial;
        break;
    }
    out.push_back({cls, t.start, t.len});
  }
  return out;
}

}  // namespace varno
