// Recursive-descent parser: tokens of one source file become a Chunk.
//
// Depth bounds: every nested bracket, prefix operator and block counts one
// level of recursion (kMaxNesting), and every expression tree is kept at most
// kMaxHeight nodes high, so neither the parser, nor the evaluator walking the
// tree, nor the destructor of the tree can exhaust the stack on deep input.
#include "lang/parser.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

namespace varno {

// The line is clamped because Stmt keeps 32 bits; a larger number sticks at UINT32_MAX instead of
// wrapping to a small one.
StmtP mk(StmtKind kind, int64_t line) {
  auto s = std::make_shared<Stmt>();
  s->kind = kind;
  s->line = uint32_t(std::clamp<int64_t>(line, 0, UINT32_MAX));
  return s;
}

StmtP zone(ZoneOp op, int64_t line) {
  StmtP s = mk(skZone, line);
  s->zop = op;
  return s;
}

namespace {

// Nesting bounds the parser's own recursion, height bounds the finished tree. Both are needed
// because loops build tall trees without recursing: in a + a + a ... each further operand adds one
// level, so 1000 operands pass and 1001 are refused, at a nesting of one.
constexpr int kMaxNesting = 200;
constexpr int kMaxHeight = 1000;

// The reserved words that start a keyword statement.
enum class Kw {
  None,
  Si,
  Tantque,
  Pour,
  Sortir,
  Boucler,
  Faire,
  Parametres,
  Local,
  Globale,
  Retourner,
  Stocker,
  Nouvelle,
  Supprimer,
  Inserer,
  Retirer,
  Fixermetatable,
  Sql,
  Utiliser,
  Selectionner,
  Fermer,
  Aller,
  Sauter,
  Ajouter,
  Remplacer,
  Effacer,
  Localiser,
  Continuer,
  Chercher,
  Parcourir,
  Compter,
  Liberer,
  Erreur,
  Essayer,
  Rafraichir,
  Server,     // envoyer, inclure, rediriger, statut, entete, deconnecter
  Procedure,  // procedure, fonction
  Closer,     // sinon, finsi, ... : words that only close or split a block
};

// Compares the token's text exactly as stored, not its upper() form. Words such as dans, avec, et
// or ou are missing on purpose of this table's use: they are recognised by the methods that expect
// them, not as statement starts.
Kw keyword(const Token& t) {
  static const std::unordered_map<std::string_view, Kw> kWords = {
      {"si", Kw::Si},
      {"tantque", Kw::Tantque},
      {"pour", Kw::Pour},
      {"sortir", Kw::Sortir},
      {"boucler", Kw::Boucler},
      {"faire", Kw::Faire},
      {"parametres", Kw::Parametres},
      {"locale", Kw::Local},
      {"local", Kw::Local},
      {"globale", Kw::Globale},
      {"retourner", Kw::Retourner},
      {"retour", Kw::Retourner},
      {"stocker", Kw::Stocker},
      {"nouvelle", Kw::Nouvelle},
      {"supprimer", Kw::Supprimer},
      {"inserer", Kw::Inserer},
      {"retirer", Kw::Retirer},
      {"fixermetatable", Kw::Fixermetatable},
      {"sql", Kw::Sql},
      {"utiliser", Kw::Utiliser},
      {"selectionner", Kw::Selectionner},
      {"fermer", Kw::Fermer},
      {"aller", Kw::Aller},
      {"sauter", Kw::Sauter},
      {"ajouter", Kw::Ajouter},
      {"remplacer", Kw::Remplacer},
      {"effacer", Kw::Effacer},
      {"localiser", Kw::Localiser},
      {"continuer", Kw::Continuer},
      {"chercher", Kw::Chercher},
      {"parcourir", Kw::Parcourir},
      {"compter", Kw::Compter},
      {"liberer", Kw::Liberer},
      {"erreur", Kw::Erreur},
      {"essayer", Kw::Essayer},
      {"rafraichir", Kw::Rafraichir},
      {"envoyer", Kw::Server},
      {"inclure", Kw::Server},
      {"rediriger", Kw::Server},
      {"statut", Kw::Server},
      {"entete", Kw::Server},
      {"deconnecter", Kw::Server},
      {"procedure", Kw::Procedure},
      {"fonction", Kw::Procedure},
      {"sinon", Kw::Closer},
      {"sinonsi", Kw::Closer},
      {"finsi", Kw::Closer},
      {"fintantque", Kw::Closer},
      {"suivant", Kw::Closer},
      {"finpour", Kw::Closer},
      {"cas", Kw::Closer},
      {"autrement", Kw::Closer},
      {"fincas", Kw::Closer},
      {"finparcourir", Kw::Closer},
      {"capturer", Kw::Closer},
      {"finessayer", Kw::Closer},
      {"finprocedure", Kw::Closer},
      {"finfonction", Kw::Closer},
  };
  // 14 is the length of fixermetatable, the longest entry. A longer keyword added to the table is
  // not found until this limit is raised too.
  if (t.kind != tkIdent || t.text.size() > 14) return Kw::None;
  auto it = kWords.find(t.text);
  return it == kWords.end() ? Kw::None : it->second;
}

// The procedure being parsed. `names` maps upper-case local names to slots.
struct FuncState {
  ProtoP proto;
  std::unordered_map<std::string, int64_t> names;
  // Counts the loops open in this procedure, so that sortir and boucler can be refused outside
  // one. It belongs to FuncState because a procedure starts again at zero.
  int64_t loopDepth = 0;
};

// An expression under construction and the height of its tree.
struct Ex {
  ExprP e;
  int h = 1;
};

using Words = std::initializer_list<std::string_view>;

class Parser {
 public:
  // file_ is kept by reference, so the caller's string must outlive the parser. The first fill()
  // has to happen here, since cur() indexes toks_ without checking that it holds anything.
  Parser(std::string_view src, const std::string& file) : lexer_(src, file), file_(file) { fill(); }

  // Procedures and statements of the main program may alternate freely. Main-program names live in
  // mainFs for the whole parse, and fs_ tells declare and resolve which set of names applies.
  Chunk chunk() {
    FuncState mainFs = newFunc("programme principal", 1);
    fs_ = &mainFs;
    Chunk c;
    c.main = mainFs.proto;
    for (;;) {
      skipLines();
      const Token& t = cur();
      if (t.kind == tkEof) {
        c.main->endLine = t.line;
        // Checked at the end of the file because the x:procedure line that binds such a name, and
        // so makes it acceptable, may come long after the definition.
        for (const KeywordNamedProc& p : keywordNamedProcs_)
          if (!boundProcs_.count(p.upper)) keywordNamedProc(p.text, p.line);
        return c;
      }
      if (isWord("procedure") || isWord("fonction")) {
        c.procs.push_back(procedure());
        // procedure() leaves fs_ pointing at its own local FuncState, which is gone once it
        // returns. Without this line the next main-program statement would use a dead object.
        fs_ = &mainFs;
      } else if (isWord("finprocedure") || isWord("finfonction")) {
        errAt(t.line, "« " + t.text + " » sans procédure ouverte");
      } else {
        c.main->body.push_back(statement());
      }
      // No reference to a token survives to this point: t is taken anew on the next round, and the
      // statements have copied what they keep.
      release();
    }
  }

  // After a syntax error: the rest of the source is lexed, so that a
  // lexical error further on is the one reported, as when the file was
  // lexed whole before it was parsed.
  void lexRest() {
    std::deque<Token> rest;
    while (lexer_.more(rest, kTokenBatch)) rest.clear();
  }

  // After a syntax error in a statement that began with a keyword and "(":
  // when the file defines a procedure of that name, before the statement
  // or after it, the definition is what is wrong, and the error names it.
  // The rest of the source is lexed as lexRest does.
  void keywordCallFailed() {
    // Returns normally when no procedure turns out to bear the keyword's name; parseChunk then
    // rethrows the syntax error it caught. A match, or a lexical error met on the way, throws from
    // here and takes that error's place.
    if (keywordCall_.empty()) return lexRest();
    for (const KeywordNamedProc& p : keywordNamedProcs_)
      if (p.text == keywordCall_) keywordNamedProc(p.text, p.line);
    // From the token before the current one: the error may have consumed
    // the word procedure already.
    const size_t from = std::min(pos_ > 0 ? pos_ - 1 : 0, toks_.size());
    std::deque<Token> rest(toks_.begin() + std::ptrdiff_t(from), toks_.end());
    // Declared outside both loops because the word procedure may be the last token of one batch
    // and the name the first of the next.
    bool afterWord = false;  // the previous token is procedure or fonction
    for (bool more = true; more;) {
      // Stored and used only after the scan: the last batch makes more false but still holds
      // tokens to look at. On the first round the new tokens are appended behind those copied from
      // toks_.
      more = lexer_.more(rest, kTokenBatch);
      for (const Token& t : rest) {
        if (afterWord && t.kind == tkIdent && t.text == keywordCall_) keywordNamedProc(t.text, t.line);
        afterWord = isWordTok(t, "procedure") || isWordTok(t, "fonction");
      }
      rest.clear();
    }
  }

 private:
  // The tokens from the one before the current statement's first on, read
  // from the lexer a batch at a time and dropped as the parser moves on
  // (see release), so that a file's tokens are never all held. A deque:
  // tokens the parser holds by reference stay where they are as more come.
  static constexpr size_t kTokenBatch = 512;
  mutable TokenStream lexer_;
  mutable std::deque<Token> toks_;
  // Set once the lexer reports that nothing follows; fill() does not call it again after that.
  mutable bool lexed_ = false;
  // Index of the current token in toks_, not in the file: release() sets it back to 0 when it
  // drops the tokens before it.
  size_t pos_ = 0;
  FuncState* fs_ = nullptr;
  const std::string& file_;
  int nest_ = 0;
  // Texts of the file and their values (see textV); a key views the bytes
  // of its own value.
  std::unordered_map<std::string_view, Value> texts_;
  // Procedures named with a keyword, and the names bound as methods
  // (x:procedure nom). Such a procedure is refused unless the file binds
  // it as a method, which is then called as o:nom(), where the keyword
  // does not stand first.
  struct KeywordNamedProc {
    std::string text, upper;
    int64_t line;
  };
  // Recorded by procedure() as possible errors and judged later, by chunk() at the end of the file
  // or by keywordCallFailed() after a syntax error.
  std::vector<KeywordNamedProc> keywordNamedProcs_;
  std::unordered_set<std::string> boundProcs_;
  // The keyword of the statement being parsed when it is followed by "(".
  std::string keywordCall_;

  [[noreturn]] void keywordNamedProc(const std::string& name, int64_t line) const {
    errAt(line, "« " + name + " » est un mot-clé du langage : une procédure ne peut pas porter ce nom");
  }

  // ---- token cursor -------------------------------------------------------

  // Makes sure the token after the current one is read, when there is one.
  void fill() const {
    while (pos_ + 1 >= toks_.size() && !lexed_) lexed_ = !lexer_.more(toks_, kTokenBatch);
  }
  // Drops the tokens before the current one once a batch of them has
  // piled up; only where no token is held by reference (between two
  // statements of a body that is no statement's).
  void release() {
    // Waiting for a full batch avoids an erase after each small statement. With pos_ at 700, the
    // first 700 tokens go and the current one becomes number 0.
    if (pos_ < kTokenBatch) return;
    toks_.erase(toks_.begin(), toks_.begin() + ptrdiff_t(pos_));
    pos_ = 0;
  }
  const Token& cur() const { return toks_[pos_]; }
  const Token& advance() {
    const Token& t = toks_[pos_];
    // The cursor stays on the last token, so code that keeps advancing at the end of the file sees
    // that token again and cur() remains valid. The returned reference survives fill(), because
    // appending to a deque does not move its elements.
    if (pos_ + 1 < toks_.size()) pos_++;
    fill();
    return t;
  }
  // On the last token the lookahead is that token itself, so callers can test the next token
  // without a bounds check.
  const Token& peekTok() const { return pos_ + 1 < toks_.size() ? toks_[pos_ + 1] : toks_.back(); }
  void skipLines() {
    while (cur().kind == tkNewline) advance();
  }
  static bool isOpTok(const Token& t, std::string_view s) { return t.kind == tkOp && t.text == s; }
  static bool isWordTok(const Token& t, std::string_view w) { return t.kind == tkIdent && t.text == w; }
  bool isOp(std::string_view s) const { return isOpTok(cur(), s); }
  bool isWord(std::string_view w) const { return isWordTok(cur(), w); }
  bool atEnd() const { return cur().kind == tkNewline || cur().kind == tkEof; }

  static std::string describe(const Token& t) {
    switch (t.kind) {
      case tkStr: return "\"" + t.text + "\"";
      case tkNewline: return "fin de ligne";
      case tkEof: return "fin du fichier";
      default: return "« " + t.text + " »";
    }
  }

  [[noreturn]] void errAt(int64_t line, const std::string& detail) const { synErr(file_, line, detail); }
  [[noreturn]] void err(const std::string& detail) const { errAt(cur().line, detail); }

  void expectOp(std::string_view s) {
    if (!isOp(s)) err("« " + std::string(s) + " » attendu au lieu de " + describe(cur()));
    advance();
  }
  // Any identifier will do, keywords included: t.si and local pour both pass here. Words are
  // reserved by their place at the start of a statement, not by the lexer.
  const Token& expectName() {
    if (cur().kind != tkIdent) err("identifiant attendu au lieu de " + describe(cur()));
    return advance();
  }
  void expectWord(std::string_view w) {
    if (!isWord(w)) err("« " + std::string(w) + " » attendu au lieu de " + describe(cur()));
    advance();
  }
  // The end of the file ends a statement too, and is left in place for the loops that look for it.
  // Blank lines after the statement are swallowed with its newline.
  void endInstr() {
    if (cur().kind == tkEof) return;
    if (cur().kind != tkNewline) err("fin d'instruction attendue au lieu de " + describe(cur()));
    skipLines();
  }

  // One more level of recursion for the lifetime of the guard.
  struct Nest {
    Parser& p;
    // When this throws, the destructor does not run and nest_ stays one too high. That does no
    // harm as long as an error ends the parse; resuming after one would need the count restored.
    explicit Nest(Parser& parser) : p(parser) {
      if (++p.nest_ > kMaxNesting)
        p.err("imbrication trop profonde (plus de " + std::to_string(kMaxNesting) + " niveaux)");
    }
    ~Nest() { --p.nest_; }
  };

  // ---- scopes -------------------------------------------------------------

  FuncState newFunc(const std::string& name, int64_t line) {
    FuncState fs;
    fs.proto = std::make_shared<Proto>();
    fs.proto->name = name;
    fs.proto->file = file_;
    fs.proto->line = line;
    // Room for 32 names up front, which spares most procedures a rehash while their locals are
    // declared.
    fs.names.reserve(32);
    return fs;
  }

  int64_t declare(const Token& name) { return declare(name, name.upper()); }
  // `up` is name.upper(), when the caller has it already.
  int64_t declare(const Token& name, std::string up) {
    // Locals belong to the whole procedure, not to a block, and a name declared again keeps its
    // slot: local a, b, A yields slots 0, 1 and 0. nlocals and localNames grow together, so a slot
    // is also the index of its name, in the spelling seen first.
    auto [it, added] = fs_->names.try_emplace(std::move(up), fs_->proto->nlocals);
    if (added) {
      fs_->proto->nlocals++;
      fs_->proto->localNames.push_back(name.text);
    }
    return it->second;
  }

  Ex resolve(const Token& t) { return resolve(t, t.upper()); }
  // `up` is t.upper(), when the caller has it already.
  Ex resolve(const Token& t, std::string up) {
    // Decided while parsing, so order matters: a name used above its local line becomes an ekName
    // node, and the same name below it an ekLocal one. The local node keeps the spelling as
    // written, the other the upper-case form.
    auto it = fs_->names.find(up);
    if (it != fs_->names.end()) {
      ExprP e = node(ekLocal, t.line);
      e->slot = it->second;
      e->kv = textV(t.text);
      return {e};
    }
    ExprP e = node(ekName, t.line);
    e->kv = textV(std::move(up));
    return {e};
  }

  // ---- expression nodes ---------------------------------------------------

  static ExprP node(ExprKind k, int64_t line) {
    auto e = std::make_shared<Expr>();
    e->kind = k;
    e->line = uint32_t(line);  // a token's line: fits
    return e;
  }

  // Called before the operands are attached to the new node, so that a tree taller than the limit
  // is never put together, not even to be destroyed again when the error unwinds.
  int height(int h) const {
    if (h > kMaxHeight) err("expression trop complexe (plus de " + std::to_string(kMaxHeight) + " niveaux)");
    return h;
  }

  // The string value of a text, one per distinct text of the file.
  Value textV(std::string_view s) {
    auto it = texts_.find(s);
    if (it != texts_.end()) return it->second;
    // A fresh copy is made because s may view a token's text, which release() later drops, while
    // the entry stays for the whole parse.
    Value v = strV(std::string(s));
    texts_.emplace(v.str(), v);  // the key views the value's own bytes
    return v;
  }

  Ex str(std::string_view s, int64_t line) {
    ExprP e = node(ekStr, line);
    e->kv = textV(s);
    return {e};
  }

  Ex bin(BinOp op, int64_t line, Ex l, Ex r) {
    ExprP e = node(ekBin, line);
    e->op = op;
    // Computed before the moves below only by convention: moving l.e leaves l.h intact, but the
    // check should fail while l and r still own their trees.
    const int h = height(1 + std::max(l.h, r.h));
    e->a = std::move(l.e);
    e->b = std::move(r.e);
    return {e, h};
  }

  Ex logical(ExprKind k, int64_t line, Ex x, Ex y) {
    ExprP e = node(k, line);
    const int h = height(1 + std::max(x.h, y.h));
    e->a = std::move(x.e);
    e->b = std::move(y.e);
    return {e, h};
  }

  Ex wrap(ExprKind k, int64_t line, Ex x) {
    ExprP e = node(k, line);
    const int h = height(1 + x.h);
    e->a = std::move(x.e);
    return {e, h};
  }

  // ---- expressions --------------------------------------------------------

  ExprP expression() { return expr().e; }

  // Lowest level of the precedence ladder: ou, et, non, comparisons, .., + and -, then * / %, the
  // prefix operators, power, and postfix forms. Each level calls the next tighter one. Brackets,
  // arguments and table items come back here, so the guard counts them all.
  Ex expr() {
    Nest g(*this);
    Ex l = conjunction();
    while (isWord("ou")) {
      const int64_t line = advance().line;
      // The order in which the arguments are evaluated is left open by C++, which is harmless
      // here: conjunction() does not touch l.
      l = logical(ekOr, line, std::move(l), conjunction());
    }
    return l;
  }

  Ex conjunction() {
    Ex l = negation();
    while (isWord("et")) {
      const int64_t line = advance().line;
      l = logical(ekAnd, line, std::move(l), negation());
    }
    return l;
  }

  // Looser than a comparison, so non a = b means non (a = b). The guard is taken only when the
  // word is there, since a run of non recurses while the plain path does not.
  Ex negation() {
    if (!isWord("non")) return comparison();
    Nest g(*this);
    const int64_t line = advance().line;
    return wrap(ekNot, line, negation());
  }

  // Returns -1 for no comparison, so the caller's loop relies on the BinOp values being
  // non-negative. Here = means equality; an assignment's = has been consumed by the statement
  // before its right side is parsed. An infix # is inequality, while a leading one is the length
  // operator of unary().
  static int comparisonOp(const Token& t) {
    if (t.kind != tkOp) return -1;
    const std::string& s = t.text;
    if (s == "=" || s == "==") return boEq;
    if (s == "<>" || s == "!=" || s == "#") return boNe;
    if (s == "<") return boLt;
    if (s == "<=") return boLe;
    if (s == ">") return boGt;
    if (s == ">=") return boGe;
    if (s == "$") return boIn;
    return -1;
  }

  Ex comparison() {
    Ex l = concat();
    for (int op; (op = comparisonOp(cur())) >= 0;) {
      const int64_t line = advance().line;
      // Comparisons group to the left: 1 < 2 < 3 is read as (1 < 2) < 3.
      l = bin(BinOp(op), line, std::move(l), concat());
    }
    return l;
  }

  // Right-associative; built after the whole chain is read so that a long
  // chain costs no recursion.
  Ex concat() {
    Ex first = additive();
    if (!isOp("..")) return first;
    std::vector<Ex> operands;
    std::vector<int64_t> lines;
    operands.push_back(std::move(first));
    while (isOp("..")) {
      lines.push_back(advance().line);
      operands.push_back(additive());
    }
    Ex r = std::move(operands.back());
    // Folds from the right. For a .. b .. c, r starts as c, becomes b .. c with i = 1, then a ..
    // (b .. c) with i = 0. lines[i] is the operator between operands i and i + 1, so there is one
    // line fewer than operands.
    for (size_t i = lines.size(); i-- > 0;) r = bin(boConcat, lines[i], std::move(operands[i]), std::move(r));
    return r;
  }

  Ex additive() {
    Ex l = multiplicative();
    while (isOp("+") || isOp("-")) {
      // t is still read after further operands may have been parsed. The reference holds because
      // nothing calls release() inside an expression.
      const Token& t = advance();
      const BinOp op = t.text == "+" ? boAdd : boSub;
      l = bin(op, t.line, std::move(l), multiplicative());
    }
    return l;
  }

  Ex multiplicative() {
    Ex l = unary();
    while (isOp("*") || isOp("/") || isOp("%")) {
      const Token& t = advance();
      const BinOp op = t.text == "*" ? boMul : t.text == "/" ? boDiv : boMod;
      l = bin(op, t.line, std::move(l), unary());
    }
    return l;
  }

  Ex unary() {
    if (isOp("-")) {
      Nest g(*this);
      const int64_t line = advance().line;
      // The operand is a whole power, so -2^2 is -(2^2): x is then an ekBin node and the folding
      // below does not apply.
      Ex x = unary();
      // A negated literal is a literal of its own.
      if (x.e->kind == ekNum) {
        ExprP e = node(ekNum, line);
        e->nval = -x.e->nval;
        return {e};
      }
      if (x.e->kind == ekInt) {
        ExprP e = node(ekInt, line);
        // Subtracting as unsigned lets INT64_MIN wrap to itself; negating it as a signed value
        // would be undefined behaviour.
        e->ival = int64_t(0 - uint64_t(x.e->ival));
        return {e};
      }
      return wrap(ekNeg, line, std::move(x));
    }
    if (isOp("#")) {
      Nest g(*this);
      const int64_t line = advance().line;
      return wrap(ekLen, line, unary());
    }
    if (isOp("+")) {
      Nest g(*this);
      advance();
      // A leading + leaves no node behind: the operand comes back unchanged and is not converted
      // to a number.
      return unary();
    }
    return power();
  }

  Ex power() {
    Ex base = postfix();
    if (!isOp("^") && !isOp("**")) return base;
    Nest g(*this);
    const int64_t line = advance().line;
    // The exponent is read by unary(), which makes the operator right-associative and lets it take
    // a sign: 2^3^2 is 2^(3^2), that is 512, and 2^-1 needs no brackets.
    return bin(boPow, line, std::move(base), unary());
  }

  // Brackets produce an ekParen node, so (x) is not a target although x is.
  static bool isTarget(const Expr& e) { return e.kind == ekLocal || e.kind == ekName || e.kind == ekIndex; }

  // Links are added in a loop, so a.b.c.d costs no recursion but one level of height per link,
  // which height() bounds. t stays the token that opened the link and supplies the node's line
  // after the cursor has moved on.
  Ex postfix() {
    Ex x = primary();
    for (;;) {
      const Token& t = cur();
      // A newline token ends the chain as well, so a bracket at the start of the next line is not
      // taken as a call of the value above.
      if (t.kind != tkOp) return x;
      if (t.text == ".") {
        advance();
        const Token& name = expectName();
        // A name after a dot is only a spelling of a string key in upper case: t.nom builds the
        // same index as t["NOM"].
        x = index(t.line, std::move(x), str(name.upper(), name.line));
      } else if (t.text == "[") {
        advance();
        Ex k = expr();
        expectOp("]");
        x = index(t.line, std::move(x), std::move(k));
      } else if (t.text == "(") {
        int h = 0;
        std::vector<ExprP> list = args(h);
        x = call(t.line, std::move(x), std::move(list), h);
      } else if (t.text == "{") {
        // name{...} is a call with the table as its one argument. After anything that is not a
        // target, such as a literal or a call result, the brace is left for the caller.
        if (!isTarget(*x.e)) return x;
        Ex tab = tableCons();
        const int h = tab.h;
        std::vector<ExprP> list{std::move(tab.e)};
        x = call(t.line, std::move(x), std::move(list), h);
      } else if (t.text == ":") {
        // Left unconsumed: x:procedure starts a binding, which expressionStatement() recognises by
        // the same two tokens.
        if (isWordTok(peekTok(), "procedure")) return x;
        advance();
        const Token& name = expectName();
        int h = 0;
        std::vector<ExprP> list;
        if (isOp("{")) {
          Ex tab = tableCons();
          h = tab.h;
          list.push_back(std::move(tab.e));
        } else {
          list = args(h);
        }
        ExprP e = node(ekMethod, t.line);
        e->kv = textV(name.upper());
        e->setList(std::move(list));
        const int hh = height(1 + std::max(x.h, h));
        e->a = std::move(x.e);
        x = {e, hh};
      } else if (t.text == "->") {
        if (x.e->kind != ekLocal && x.e->kind != ekName) err("« -> » doit suivre un alias de zone");
        // Only the name counts, not the value of a local of that name. An ekName node already
        // holds the upper-case form, whereas a local's node holds the text as written and goes
        // through cle first.
        std::string alias = x.e->kind == ekLocal ? cle(std::string(x.e->text())) : std::string(x.e->text());
        advance();
        const Token& name = expectName();
        ExprP e = node(ekField, t.line);
        e->a = str(alias, t.line).e;
        e->kv = textV(name.upper());
        x = {e, height(1 + x.h)};
      } else {
        return x;
      }
    }
  }

  Ex index(int64_t line, Ex obj, Ex key) {
    ExprP e = node(ekIndex, line);
    const int h = height(1 + std::max(obj.h, key.h));
    e->a = std::move(obj.e);
    e->b = std::move(key.e);
    return {e, h};
  }

  Ex call(int64_t line, Ex fn, std::vector<ExprP> list, int argsHeight) {
    ExprP e = node(ekCall, line);
    const int h = height(1 + std::max(fn.h, argsHeight));
    e->a = std::move(fn.e);
    e->setList(std::move(list));
    return {e, h};
  }

  // "(" [expr {"," expr}] ")"; h receives the height of the tallest argument.
  std::vector<ExprP> args(int& h) {
    std::vector<ExprP> list;
    h = 0;
    expectOp("(");
    if (isOp(")")) {
      advance();
      return list;
    }
    for (;;) {
      Ex a = expr();
      h = std::max(h, a.h);
      list.push_back(std::move(a.e));
      // A comma promises another argument: f(a,) fails in expr() at the closing bracket, unlike a
      // table, which accepts a trailing separator.
      if (!isOp(",")) break;
      advance();
    }
    expectOp(")");
    return list;
  }

  Ex primary() {
    const Token& t = cur();
    switch (t.kind) {
      case tkIdent: {
        // These three match by exact text and come before name lookup, so a local called vrai
        // could be declared but not read here.
        if (t.text == "vrai" || t.text == "faux" || t.text == "nul") {
          advance();
          return {node(t.text == "vrai" ? ekTrue : t.text == "faux" ? ekFalse : ekNil, t.line)};
        }
        std::string up = t.upper();
        // Matched on the upper-case form and only in front of "(", so sisinon without a bracket
        // remains an ordinary name. It gets its own node kind with the three parts in a, b and c
        // instead of an argument list.
        if (up == "SISINON" && isOpTok(peekTok(), "(")) {
          advance();
          int h = 0;
          std::vector<ExprP> list = args(h);
          if (list.size() != 3) errAt(t.line, "sisinon(condition, valeur_si_vrai, valeur_si_faux) attend 3 arguments");
          ExprP e = node(ekIif, t.line);
          e->a = std::move(list[0]);
          e->b = std::move(list[1]);
          e->c = std::move(list[2]);
          return {e, height(1 + h)};
        }
        advance();
        return resolve(t, std::move(up));
      }
      case tkNum: {
        advance();
        ExprP e = node(t.isInt ? ekInt : ekNum, t.line);
        if (t.isInt)
          e->ival = t.ival;
        else
          e->nval = t.nval;
        return {e};
      }
      case tkStr: advance(); return str(t.text, t.line);
      case tkOp:
        if (t.text == "(") {
          advance();
          Ex inner = expr();
          expectOp(")");
          // The brackets stay visible as a node. That keeps (x) from being an assignment target
          // and -(5) from being folded into a literal.
          return wrap(ekParen, t.line, std::move(inner));
        }
        if (t.text == "{") return tableCons();
        if (t.text == "@") {
          advance();
          const Token& name = expectName();
          ExprP e = node(ekProcRef, t.line);
          e->kv = textV(name.upper());
          return {e};
        }
        break;
      default: break;
    }
    err("expression attendue au lieu de " + describe(t));
  }

  Ex tableCons() {
    const int64_t line = cur().line;
    expectOp("{");
    ExprP tab = node(ekTable, line);
    int h = 0;
    // Keys and values alternate in one flat list, with a null key for a positional item: {7, a =
    // 8} gives null, 7, "A", 8. The length is therefore even, and a reader has to step by two.
    std::vector<ExprP> items;
    for (;;) {
      // Tested before each item, which is what allows both the empty table and a separator just
      // before the closing brace.
      if (isOp("}")) {
        advance();
        tab->setList(std::move(items));
        return {tab, height(1 + h)};
      }
      // The item's key (none for a positional item), then its value.
      if (isOp("[")) {
        advance();
        Ex k = expr();
        expectOp("]");
        expectOp("=");
        Ex v = expr();
        h = std::max({h, k.h, v.h});
        items.push_back(std::move(k.e));
        items.push_back(std::move(v.e));
      } else if (cur().kind == tkIdent && isOpTok(peekTok(), "=")) {
        const Token& name = advance();
        advance();
        Ex v = expr();
        h = std::max(h, v.h);
        items.push_back(str(name.upper(), name.line).e);
        items.push_back(std::move(v.e));
      } else {
        Ex v = expr();
        h = std::max(h, v.h);
        items.push_back(nullptr);
        items.push_back(std::move(v.e));
      }
      if (isOp(",") || isOp(";")) {
        advance();
      } else if (!isOp("}")) {
        err("« , » ou « } » attendu dans la table (ouverte ligne " + std::to_string(line) + ") au lieu de " +
            describe(cur()));
      }
    }
  }

  // ---- statements ---------------------------------------------------------

  // body: a procedure's body, after whose statements no token is held (see
  // release).
  StmtList blockUntil(Words terminators, bool body = false) {
    Nest g(*this);
    StmtList list;
    for (;;) {
      if (body) release();
      skipLines();
      const Token& t = cur();
      if (t.kind == tkEof) break;
      // Tested before statement() gets the token, so a terminator ends the block whatever follows
      // it.
      if (t.kind == tkIdent && std::find(terminators.begin(), terminators.end(), t.text) != terminators.end()) break;
      list.push_back(statement());
    }
    return list;
  }

  // Blocks of si or essayer inside the loop leave loopDepth alone, so sortir remains valid in
  // them. An exception skips the decrement, which does not matter since it ends the parse.
  StmtList loopBody(Words terminators) {
    fs_->loopDepth++;
    StmtList list = blockUntil(terminators);
    fs_->loopDepth--;
    return list;
  }

  // The error carries the line of the token found in place of the closing word; the line of the
  // opening word is given in the message.
  void closeBlock(std::string_view endWord, std::string_view openWord, int64_t openLine) {
    if (!isWord(endWord))
      err("« " + std::string(endWord) + " » manquant pour « " + std::string(openWord) + " » (ligne " +
          std::to_string(openLine) + ")");
    advance();
  }

  ExprP target() {
    // Kept because the error is raised after the whole target has been read, when the current
    // token may already be on another line.
    const int64_t line = cur().line;
    Ex t = postfix();
    if (!isTarget(*t.e)) errAt(line, "cible d'affectation invalide");
    return std::move(t.e);
  }

  // A bare name stands for its own text: utiliser clients passes the string "clients", not the
  // value of a variable. Only a following . ( [ or -> makes it an expression, so a variable's
  // value has to be written as (clients).
  ExprP nameOrExpr() {
    if (cur().kind == tkIdent) {
      const Token& next = peekTok();
      if (!(isOpTok(next, ".") || isOpTok(next, "(") || isOpTok(next, "[") || isOpTok(next, "->"))) {
        const Token& name = advance();
        return str(name.text, name.line).e;
      }
    }
    return expression();
  }

  // Tells when a keyword at the start of a statement is really a name, as in compter = 1 or
  // erreur.code = 2. An opening bracket proves nothing for most keywords, since si (x) is a valid
  // condition; the three listed here are read as calls instead. procedure() asks the same question
  // with a bracket as the next token.
  static bool escapes(Kw kw, const Token& next) {
    if (next.kind != tkOp) return false;
    const std::string& s = next.text;
    if (s == "=" || s == "." || s == "[" || s == "+=" || s == "-=" || s == ":") return true;
    return s == "(" && (kw == Kw::Fixermetatable || kw == Kw::Inserer || kw == Kw::Retirer);
  }

  StmtP statement() {
    const Token& first = cur();
    const int64_t L = first.line;
    if (isOp("?") || isOp("??")) {
      StmtP s = mk(skPrint, L);
      s->newline = advance().text == "?";
      if (!atEnd()) s->exprs = exprList();
      endInstr();
      return s;
    }
    const Kw kw = keyword(first);
    if (kw != Kw::None && !escapes(kw, peekTok())) {
      // A keyword followed by "(" may be meant as the call of a procedure
      // of that name: kept while the statement is parsed, the innermost
      // one for nested statements (see keywordCallFailed).
      std::string outer = keywordCall_;
      // Without a bracket the enclosing statement's keyword stays in force. When parsing throws,
      // the restoring line below is skipped, and so keywordCallFailed() still finds the innermost
      // keyword.
      if (isOpTok(peekTok(), "(")) keywordCall_ = first.text;
      advance();
      // first is passed by reference though the cursor has moved on and whole blocks may be read
      // meanwhile; it stays valid because release() is not called inside a statement.
      StmtP s = keywordStatement(kw, first);
      endInstr();
      keywordCall_ = std::move(outer);
      return s;
    }
    return expressionStatement();
  }

  std::vector<ExprP> exprList() {
    std::vector<ExprP> list;
    list.push_back(expression());
    while (isOp(",")) {
      advance();
      list.push_back(expression());
    }
    return list;
  }

  StmtP expressionStatement() {
    const Token& first = cur();
    const int64_t L = first.line;
    // Reads a postfix form and not a full expression, because expr() would take the = of an
    // assignment as a comparison.
    ExprP lhs = postfix().e;
    StmtP s;
    if (isOp("=") || isOp("+=") || isOp("-=")) {
      if (!isTarget(*lhs)) err("cible d'affectation invalide");
      const std::string& op = advance().text;
      if (op == "=") {
        s = mk(skAssign, L);
      } else {
        s = mk(skCompound, L);
        s->minus = op == "-=";
      }
      // exprs holds the target, then the value. A braced list is evaluated from left to right, so
      // lhs is moved before the right side is parsed.
      s->exprs = {std::move(lhs), expression()};
    } else if (isOp(":") && isWordTok(peekTok(), "procedure")) {
      advance();
      advance();
      const Token& name = expectName();
      s = mk(skBindProc, L);
      s->more().word = name.upper();
      // Lets chunk() accept a procedure that is named with a keyword, wherever in the file it is
      // defined.
      boundProcs_.insert(name.upper());
      if (isWord("comme")) {
        advance();
        if (cur().kind == tkStr)
          s->more().bindKey = advance().text;
        else
          s->more().bindKey = expectName().upper();
      } else {
        s->more().bindKey = s->word();
      }
      s->exprs = {std::move(lhs)};
    } else if (lhs->kind == ekCall || lhs->kind == ekMethod) {
      s = mk(skCall, L);
      s->exprs = {std::move(lhs)};
    } else {
      std::string detail = "instruction inconnue ou incomplète";
      if (first.kind == tkIdent) detail += " : « " + first.text + " »";
      errAt(L, detail);
    }
    endInstr();
    return s;
  }

  // local/locale and globale: one statement per name, several wrapped in an
  // always-true skIf so that the caller still receives one statement.
  StmtP declarations(bool global, int64_t L) {
    StmtList list;
    do {
      if (!list.empty()) advance();  // the comma
      const Token& name = expectName();
      StmtP s = mk(global ? skGlobal : skLocal, name.line);
      if (global) {
        // From here on the name resolves to an ekName node, including in its own initial value.
        // Nodes already built keep their slot, and the slot itself is not given back.
        fs_->names.erase(name.upper());
        s->more().word = name.upper();
      }
      if (isOp("=")) {
        advance();
        s->exprs.push_back(expression());
      }
      // Declared after the initial value is parsed, so in local x = x the right side means
      // whatever x meant before: an earlier local, or an ekName node when there was none.
      if (!global) s->slots.push_back(declare(name));
      list.push_back(std::move(s));
    } while (isOp(","));
    if (list.size() == 1) return std::move(list[0]);
    StmtP wrapper = mk(skIf, L);
    // The wrapper does not limit the names to a block, since locals are recorded per procedure and
    // not per statement list.
    wrapper->exprs.push_back(node(ekTrue, L));
    wrapper->more().blocks.push_back(std::move(list));
    return wrapper;
  }

  // exprs[i] is the condition of blocks[i]. A final sinon adds a block without a condition, so
  // blocks is then one longer than exprs.
  StmtP ifStatement(int64_t L) {
    StmtP s = mk(skIf, L);
    s->exprs.push_back(expression());
    endInstr();
    s->more().blocks.push_back(blockUntil({"sinonsi", "sinon", "finsi"}));
    for (;;) {
      // sinon si counts as sinonsi only on one line. With a line break between them, the newline
      // token makes si the first statement of a sinon block, and it needs a finsi of its own.
      if (isWord("sinonsi") || (isWord("sinon") && isWordTok(peekTok(), "si"))) {
        if (advance().text == "sinon") advance();
        s->exprs.push_back(expression());
        endInstr();
        s->more().blocks.push_back(blockUntil({"sinonsi", "sinon", "finsi"}));
      } else if (isWord("sinon")) {
        advance();
        endInstr();
        // Only finsi ends this block, so a second sinon reaches keywordStatement() and is refused
        // as a misplaced word.
        s->more().blocks.push_back(blockUntil({"finsi"}));
        break;
      } else {
        break;
      }
    }
    closeBlock("finsi", "si", L);
    return s;
  }

  StmtP whileStatement(int64_t L, std::string_view openWord) {
    StmtP s = mk(skWhile, L);
    s->exprs.push_back(expression());
    endInstr();
    s->body = loopBody({"fintantque"});
    closeBlock("fintantque", openWord, L);
    return s;
  }

  // Builds the same skIf shape as ifStatement(): each cas carries a complete condition, and
  // autrement adds the block without one. Nothing may follow faire cas on its line, as there is no
  // value to compare with.
  StmtP caseStatement(int64_t L) {
    StmtP s = mk(skIf, L);
    endInstr();
    for (;;) {
      if (isWord("cas")) {
        advance();
        s->exprs.push_back(expression());
        endInstr();
        s->more().blocks.push_back(blockUntil({"cas", "autrement", "fincas"}));
      } else if (isWord("autrement")) {
        advance();
        endInstr();
        s->more().blocks.push_back(blockUntil({"fincas"}));
        break;
      } else {
        break;
      }
    }
    closeBlock("fincas", "faire cas", L);
    return s;
  }

  StmtP faireStatement(int64_t L) {
    if (isWord("tantque")) {
      advance();
      return whileStatement(L, "faire tantque");
    }
    if (isWord("cas")) {
      advance();
      return caseStatement(L);
    }
    const Token& name = expectName();
    // Built directly rather than through resolve(), so faire nom refers to the ekName form even
    // when a local has the same name.
    ExprP fn = node(ekName, name.line);
    fn->kv = textV(name.upper());
    ExprP c = node(ekCall, L);
    c->a = std::move(fn);
    if (isWord("avec")) {
      advance();
      c->setList(exprList());
    }
    StmtP s = mk(skCall, L);
    s->exprs.push_back(std::move(c));
    return s;
  }

  // Closing word of pour and pour chaque; a name after it is not checked.
  void closeLoop(std::string_view openWord, int64_t L) {
    // closeBlock is reached only when neither word is there, so it throws; otherwise the advance
    // below consumes the word that was found.
    if (!isWord("suivant") && !isWord("finpour")) closeBlock("suivant", openWord, L);
    advance();
    if (cur().kind == tkIdent) advance();
  }

  StmtP forStatement(int64_t L) {
    if (isWord("chaque")) {
      advance();
      StmtP s = mk(skForEach, L);
      // Pointers to tokens are kept while the source expression is parsed, which works because the
      // deque does not move its elements and nothing is dropped inside a statement.
      std::vector<const Token*> names{&expectName()};
      if (isOp(",")) {
        advance();
        names.push_back(&expectName());
      }
      expectWord("dans");
      s->exprs.push_back(expression());
      endInstr();
      // Declared after the source expression, so that pour chaque x dans x still reads the earlier
      // meaning of x there.
      for (const Token* n : names) s->slots.push_back(declare(*n));
      s->body = loopBody({"suivant", "finpour"});
      closeLoop("pour chaque", L);
      return s;
    }
    StmtP s = mk(skFor, L);
    const Token& name = expectName();
    expectOp("=");
    s->exprs.push_back(expression());
    if (!isWord("a") && !isWord("jusqua"))
      err("« a » (ou « jusqua ») attendu dans « pour » au lieu de " + describe(cur()));
    advance();
    s->exprs.push_back(expression());
    // exprs holds start and limit, plus the step when pas is given; its size of 2 or 3 tells the
    // two forms apart.
    if (isWord("pas")) {
      advance();
      s->exprs.push_back(expression());
    }
    endInstr();
    s->slots.push_back(declare(name));
    s->body = loopBody({"suivant", "finpour"});
    closeLoop("pour", L);
    return s;
  }

  StmtP tryStatement(int64_t L) {
    StmtP s = mk(skTry, L);
    endInstr();
    s->more().blocks.push_back(blockUntil({"capturer", "finessayer"}));
    // -1 means that no variable receives the error: either capturer names none or it is missing,
    // and in the latter case there is just one block.
    s->slots.push_back(-1);
    if (isWord("capturer")) {
      advance();
      if (cur().kind == tkIdent) s->slots[0] = declare(advance());
      endInstr();
      s->more().blocks.push_back(blockUntil({"finessayer"}));
    }
    closeBlock("finessayer", "essayer", L);
    return s;
  }

  // Optional "position", "clef" or "cle" clause of inserer and retirer.
  ExprP positionClause(Stmt& s) {
    if (isWord("position")) {
      s.more().word = "position";
    } else if (isWord("clef") || isWord("cle")) {
      s.more().word = "clef";
    } else {
      return nullptr;
    }
    advance();
    return expression();
  }

  // NAME par expr {, NAME par expr} of ajouter and remplacer.
  void fieldPairs(Stmt& s) {
    for (;;) {
      s.more().fields.push_back(expectName().text);
      expectWord("par");
      s.exprs.push_back(expression());
      if (!isOp(",")) return;
      advance();
    }
  }

  StmtP useStatement(int64_t L) {
    StmtP s = zone(zoUse, L);
    // Fixed places: the source, the order and the filter, each null when not given. The clauses
    // can thus come in any order, and one given twice keeps its last value.
    s->exprs.resize(3);
    if (atEnd()) return s;
    s->exprs[0] = nameOrExpr();
    while (!atEnd()) {
      if (isWord("alias")) {
        advance();
        s->more().word = expectName().upper();
      } else if (isWord("ordre")) {
        advance();
        s->exprs[1] = expression();
      } else if (isWord("filtre")) {
        advance();
        s->exprs[2] = expression();
      } else {
        err("« alias », « ordre » ou « filtre » attendu au lieu de " + describe(cur()));
      }
    }
    return s;
  }

  // Optional "pour cond" of parcourir and compter; null when absent.
  ExprP forCondition() {
    if (!isWord("pour")) return nullptr;
    advance();
    return expression();
  }

  // The statements on tables: stocker, nouvelle table, supprimer table,
  // liberer, inserer, retirer, fixermetatable.
  StmtP tableStatement(Kw kw, const Token& word) {
    const int64_t L = word.line;
    StmtP s;
    switch (kw) {
      case Kw::Stocker:
        s = mk(skStore, L);
        // The value comes first in exprs, followed by one or more targets, so stocker 0 dans a, b
        // gives three entries.
        s->exprs.push_back(expression());
        expectWord("dans");
        s->exprs.push_back(target());
        while (isOp(",")) {
          advance();
          s->exprs.push_back(target());
        }
        return s;
      case Kw::Nouvelle:
        s = mk(skNewTable, L);
        expectWord("table");
        s->exprs.push_back(target());
        if (isOp("=")) {
          advance();
          s->exprs.push_back(expression());
        }
        return s;
      case Kw::Supprimer:
        s = mk(skFree, L);
        expectWord("table");
        s->exprs.push_back(target());
        return s;
      case Kw::Liberer:
        s = mk(skFree, L);
        // Takes plain names only and pushes one entry per name, whereas supprimer table above
        // takes a single target, which may be an indexed one; both build skFree.
        s->exprs.push_back(resolve(expectName()).e);
        while (isOp(",")) {
          advance();
          s->exprs.push_back(resolve(expectName()).e);
        }
        return s;
      case Kw::Inserer: {
        s = mk(skInsert, L);
        s->exprs.push_back(expression());
        expectWord("dans");
        // postfix() rather than target(), because the table may also be the result of a call.
        s->exprs.push_back(postfix().e);
        if (ExprP k = positionClause(*s)) s->exprs.push_back(std::move(k));
        return s;
      }
      case Kw::Retirer:
        s = mk(skRemove, L);
        if (isWord("de") || isWord("du")) advance();
        s->exprs.push_back(postfix().e);
        // Pushed even when null, so that the destination stays at index 2: exprs is the source,
        // the position or key, and the destination. inserer, by contrast, leaves its clause out
        // when absent.
        s->exprs.push_back(positionClause(*s));
        if (isWord("dans")) {
          advance();
          s->exprs.push_back(target());
        } else {
          s->exprs.push_back(nullptr);
        }
        return s;
      case Kw::Fixermetatable:
        s = mk(skSetMeta, L);
        s->exprs.push_back(expression());
        expectOp(",");
        s->exprs.push_back(expression());
        return s;
      default: break;
    }
    errAt(L, "instruction inconnue ou incomplète : « " + word.text + " »");
  }

  // sql TEXT [avec PARAMS] [dans TARGET]
  StmtP sqlStatement(int64_t L) {
    StmtP s = mk(skSql, L);
    s->exprs.push_back(expression());
    // Holds index 1 for the destination, which is parsed last, so that the parameters start at
    // index 2 whether or not dans follows.
    s->exprs.push_back(nullptr);
    if (isWord("avec")) {
      advance();
      for (ExprP& p : exprList()) s->exprs.push_back(std::move(p));
    }
    if (isWord("dans")) {
      advance();
      s->exprs[1] = target();
    }
    return s;
  }

  // The work-area statements but utiliser (useStatement): selectionner,
  // fermer, aller, sauter, ajouter, remplacer, effacer, continuer,
  // rafraichir, localiser, chercher, parcourir, compter.
  StmtP zoneStatement(Kw kw, const Token& word) {
    const int64_t L = word.line;
    StmtP s;
    switch (kw) {
      case Kw::Selectionner:
        s = zone(zoSelect, L);
        s->exprs.push_back(nameOrExpr());
        return s;
      case Kw::Fermer:
        s = zone(zoClose, L);
        if (isWord("tout")) {
          advance();
          // "*" marks fermer tout; a name is stored in upper case, and word is left unset when
          // nothing follows.
          s->more().word = "*";
        } else if (cur().kind == tkIdent) {
          s->more().word = advance().upper();
        }
        return s;
      case Kw::Aller:
        s = zone(zoGoto, L);
        // Each pair of synonyms is stored as one word, haut or bas. Any other form is an
        // expression, so word or exprs is filled, not both.
        if (isWord("haut") || isWord("debut")) {
          advance();
          s->more().word = "haut";
        } else if (isWord("bas") || isWord("fin")) {
          advance();
          s->more().word = "bas";
        } else {
          s->exprs.push_back(expression());
        }
        return s;
      case Kw::Sauter:
        s = zone(zoSkip, L);
        if (!atEnd()) s->exprs.push_back(expression());
        return s;
      case Kw::Ajouter:
        s = zone(zoAppend, L);
        // Both words are optional noise: the field pairs alone decide whether exprs is filled.
        if (isWord("vide")) advance();
        if (isWord("avec")) advance();
        if (!atEnd()) fieldPairs(*s);
        return s;
      case Kw::Remplacer:
        s = zone(zoReplace, L);
        fieldPairs(*s);
        return s;
      case Kw::Effacer: return zone(zoDelete, L);
      case Kw::Continuer: return zone(zoContinue, L);
      case Kw::Rafraichir: return zone(zoRefresh, L);
      case Kw::Localiser:
        s = zone(zoLocate, L);
        if (isWord("pour")) advance();
        s->exprs.push_back(expression());
        return s;
      case Kw::Chercher:
        s = zone(zoSeek, L);
        s->exprs.push_back(expression());
        return s;
      case Kw::Parcourir:
        s = zone(zoScan, L);
        s->exprs.push_back(forCondition());
        endInstr();
        // Parsed as a loop body, which is what makes sortir and boucler legal inside parcourir.
        s->body = loopBody({"finparcourir"});
        closeBlock("finparcourir", "parcourir", L);
        return s;
      case Kw::Compter:
        s = zone(zoCount, L);
        // Pushed even when null, so the target is at index 1 with or without a condition.
        s->exprs.push_back(forCondition());
        expectWord("dans");
        s->exprs.push_back(target());
        return s;
      default: break;
    }
    errAt(L, "instruction inconnue ou incomplète : « " + word.text + " »");
  }

  // Called with the keyword already consumed; word is that token. The closing endInstr() is left
  // to statement(), so a case returns right after its last own token.
  StmtP keywordStatement(Kw kw, const Token& word) {
    const int64_t L = word.line;
    StmtP s;
    switch (kw) {
      case Kw::Local: return declarations(false, L);
      case Kw::Globale: return declarations(true, L);
      case Kw::Parametres:
        // Marks the procedure as one that reads its arguments itself. The slots follow the order
        // of the names in the statement.
        fs_->proto->vararg = true;
        s = mk(skParams, L);
        s->slots.push_back(declare(expectName()));
        while (isOp(",")) {
          advance();
          s->slots.push_back(declare(expectName()));
        }
        return s;
      case Kw::Retourner:
        s = mk(skReturn, L);
        if (!atEnd()) s->exprs.push_back(expression());
        return s;
      case Kw::Erreur:
        s = mk(skRaise, L);
        s->exprs.push_back(expression());
        return s;
      case Kw::Sortir:
        if (fs_->loopDepth == 0) errAt(L, "« sortir » hors d'une boucle");
        return mk(skBreak, L);
      case Kw::Boucler:
        if (fs_->loopDepth == 0) errAt(L, "« boucler » hors d'une boucle");
        return mk(skContinue, L);
      case Kw::Si: return ifStatement(L);
      case Kw::Tantque: return whileStatement(L, "tantque");
      case Kw::Faire: return faireStatement(L);
      case Kw::Pour: return forStatement(L);
      case Kw::Essayer: return tryStatement(L);
      case Kw::Stocker:
      case Kw::Nouvelle:
      case Kw::Supprimer:
      case Kw::Liberer:
      case Kw::Inserer:
      case Kw::Retirer:
      case Kw::Fixermetatable: return tableStatement(kw, word);
      case Kw::Sql: return sqlStatement(L);
      case Kw::Utiliser: return useStatement(L);
      case Kw::Selectionner:
      case Kw::Fermer:
      case Kw::Aller:
      case Kw::Sauter:
      case Kw::Ajouter:
      case Kw::Remplacer:
      case Kw::Effacer:
      case Kw::Continuer:
      case Kw::Rafraichir:
      case Kw::Localiser:
      case Kw::Chercher:
      case Kw::Parcourir:
      case Kw::Compter: return zoneStatement(kw, word);
      case Kw::Server: errAt(L, "« " + word.text + " » est réservé aux pages du serveur kbTorvane V");
      // Definitions at the top level are taken by chunk(), and in a procedure's body these words
      // end the block. Reaching this case therefore means that some inner block is still open.
      case Kw::Procedure: errAt(L, "« " + word.text + " » inattendu : procédure imbriquée ou bloc non fermé");
      case Kw::Closer: errAt(L, "« " + word.text + " » inattendu ici (bloc non ouvert ?)");
      case Kw::None: break;
    }
    errAt(L, "instruction inconnue ou incomplète : « " + word.text + " »");
  }

  // ---- procedures ---------------------------------------------------------

  ProtoP procedure() {
    const int64_t line = advance().line;
    const Token& name = expectName();
    // A statement that begins with a keyword is that keyword's statement,
    // so a procedure of that name could not be called on a line of its
    // own: the name is refused at its definition rather than at each call
    // (see keywordNamedProcs_).
    static const Token kOpenParen{"(", 0, 0, 0, 0, tkOp};
    if (const Kw kw = keyword(name); kw != Kw::None && !escapes(kw, kOpenParen))
      keywordNamedProcs_.push_back({name.text, name.upper(), int64_t(name.line)});
    FuncState fs = newFunc(name.upper(), line);
    // Names now resolve in this procedure alone; main-program locals are not visible in it. The
    // pointer is valid only until return, and chunk() resets it.
    fs_ = &fs;
    Proto& p = *fs.proto;
    if (isOp("(")) {
      advance();
      if (isOp(")")) {
        advance();
      } else {
        for (;;) {
          const Token& param = expectName();
          // A repeated name would give two parameters one slot.
          std::string up = param.upper();
          if (fs.names.count(up)) errAt(param.line, "paramètre « " + param.text + " » déclaré deux fois");
          // Parameters are declared before anything else, so they occupy slots 0 to nparams - 1.
          declare(param, std::move(up));
          p.nparams++;
          if (!isOp(",")) break;
          advance();
        }
        expectOp(")");
      }
    }
    endInstr();
    // The closing word is optional: the next procedure or fonction, or the end of the file, ends
    // the body too, and that next header is left for chunk().
    p.body = blockUntil({"procedure", "fonction", "finprocedure", "finfonction"}, true);
    p.endLine = cur().line;
    if (isWord("finprocedure") || isWord("finfonction")) {
      advance();
      endInstr();
    }
    return fs.proto;
  }
};

}  // namespace

Chunk parseChunk(std::string_view src, const std::string& file) {
  Parser p(src, file);
  try {
    // If this throws, the FuncState objects have been unwound and fs_ no longer points at anything
    // usable; the calls in the handlers work on the lexer and the tokens alone.
    return p.chunk();
  } catch (const SyntaxError&) {
    p.keywordCallFailed();  // a lexical error further on is the one a whole lexing would have met first
    throw;
  } catch (...) {
    p.lexRest();
    throw;
  }
}

}  // namespace varno
