/*
 * Turns script text into a VbsProgram by recursive descent over a token list that is lexed in full
 * beforehand. The parse methods share one position in that list; a statement's method builds its
 * node and appends it to the given body once the construct is complete. The first failure records
 * its number and position and travels up as a non-zero status. A block stops at a word that may
 * end one and leaves it there, so the construct that opened the block decides whether it fits.
 * Expressions are built by operator level, while a statement that begins with a reference is read
 * first and classed afterwards by the token that follows.
 */
#include "Platform/script/VbsParser.h"

#include <utility>
#include <vector>

#include "Platform/script/VbsLexer.h"

namespace norvane {

namespace {

// Binding strength of the binary operators, weakest first; Not binds
// between And and the comparisons, unary minus between * / and ^.
enum VbsLevel {
  // Levels start at 1 because binaryLevel returns 0 for "no operator here".
  kLevelImp = 1,
  kLevelEqv,
  kLevelXor,
  kLevelOr,
  kLevelAnd,
  // No binary operator has this level. It is the lowest level Not accepts in its operand, which
  // lets comparisons in and keeps And out.
  kLevelNot,
  kLevelCompare,
  kLevelConcat,
  kLevelAdd,
  kLevelMod,
  kLevelIntDivide,
  kLevelMultiply,
  kLevelNegate,
  kLevelPower,
};

// Where a statement is parsed: what it may define and what Exit may leave.
enum class VbsScope { Top, Procedure, Class };

// Passed by reference through nested blocks, so a loop raises its count before its body and lowers
// it after. A procedure starts with a new context, which keeps loops outside it from making an
// Exit inside it valid.
struct VbsContext {
  VbsScope scope = VbsScope::Top;
  // Read only when scope is Procedure; at other scopes the default Sub means nothing.
  VbsProcedureKind procedure = VbsProcedureKind::Sub;
  int doDepth = 0;
  int forDepth = 0;
};

// Evaluates the call once and leaves the enclosing function with its status when that is not 0.
// Destructors run on that way out, but a counter raised by hand would stay raised, so code that
// changes one keeps the status in a variable, restores the counter and only then checks.
#define VBS_CHECK(call)                  \
  do {                                   \
    if (std::int32_t status_ = (call)) { \
      return status_;                    \
    }                                    \
  } while (0)

// Holds the state of one parse. The position moves forward token by token, except in
// parseAssignOrCall, which steps back to a parenthesis when it turns out to belong to the first
// argument.
class VbsParser {
 public:
  // Takes over the tokens but only borrows program and error, which must outlive the parser. The
  // list may not be empty, since tok falls back on its last token, and that token should be the
  // End that the loops look for.
  VbsParser(std::vector<VbsToken>&& tokens, VbsProgram* program, VbsError* error)
      : tokens_(std::move(tokens)), program_(program), error_(error) {}

  // No block is open at the top level, so a block that stops anywhere but at the end of the text
  // has met a stray word, for example a "Wend" with no While.
  std::int32_t run() {
    VbsContext context;
    VBS_CHECK(parseBlock(&program_->statements, context));
    if (tok().kind != VbsTokenKind::End) return unexpectedBlockEnd(kVbsExpectedStatement);
    return 0;
  }

 private:
  // ---- Tokens ----

  const VbsToken& tok(size_t ahead = 0) const {
    // Looking past the end gives the last token again, so looking ahead needs no bounds check by
    // the caller.
    size_t i = at_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  VbsPosition where() const { return tok().position; }
  void advance() {
    // The position never passes the last token. A loop that keeps advancing therefore goes on
    // seeing End and can stop on it.
    if (at_ + 1 < tokens_.size()) ++at_;
  }
  bool is(VbsTokenKind kind) const { return tok().kind == kind; }
  bool isKeyword(VbsKeyword keyword, size_t ahead = 0) const {
    // A bracketed word is a name whatever it spells, so "[Next]" does not close a loop.
    const VbsToken& t = tok(ahead);
    return t.kind == VbsTokenKind::Name && !t.bracketed && t.keyword == keyword;
  }
  // A word with a meaning in one place only ("Explicit", "Step").
  bool isWord(std::u16string_view word) const {
    // Matched by text and not by keyword, so such a word is special only at the places that ask
    // for it.
    return tok().kind == VbsTokenKind::Name && !tok().bracketed && EqualVbsNames(tok().text, word);
  }
  // A name that may be declared or assigned: not a reserved word.
  bool isPlainName() const {
    return tok().kind == VbsTokenKind::Name &&
           (tok().bracketed || tok().keyword == VbsKeyword::None);
  }
  bool atStatementEnd() const {
    // Else ends a statement only inside a one-line If, as in "If a Then b Else c". In a block If
    // it must stand after a separator.
    return is(VbsTokenKind::Newline) || is(VbsTokenKind::Colon) || is(VbsTokenKind::End) ||
           (singleLine_ > 0 && isKeyword(VbsKeyword::Else));
  }

  // The result is meant to be returned at once: a second call would overwrite the number and
  // position of the first error.
  std::int32_t fail(int number, VbsPosition position) {
    error_->number = number;
    error_->position = position;
    return VbsErrorCode(number);
  }
  std::int32_t fail(int number) { return fail(number, where()); }

  // On a mismatch the token is not consumed, and the error points at it.
  std::int32_t expect(VbsTokenKind kind, int number) {
    if (!is(kind)) return fail(number);
    advance();
    return 0;
  }
  std::int32_t expectKeyword(VbsKeyword keyword, int number) {
    if (!isKeyword(keyword)) return fail(number);
    advance();
    return 0;
  }
  // Only looks. The separator stays for skipSeparators or for the one-line If, which must still
  // see the newline that ends it.
  std::int32_t expectStatementEnd() {
    return atStatementEnd() ? 0 : fail(kVbsExpectedEndOfStatement);
  }
  // Reserved words are refused unless bracketed. The name is copied before the step forward, as
  // the current token changes with it.
  std::int32_t takeName(std::u16string* name) {
    if (!isPlainName()) return fail(kVbsExpectedIdentifier);
    *name = tok().text;
    advance();
    return 0;
  }

  // Nesting of blocks and expressions, bounded so that no text can take
  // the whole stack.
  class Nesting {
   public:
    // The count goes up even when check then fails, and the destructor takes it down on either
    // path, so it stays balanced on early returns. Blocks, constructs and expressions share the
    // one count.
    explicit Nesting(VbsParser* parser) : parser_(parser) { ++parser_->depth_; }
    ~Nesting() { --parser_->depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    // Kept apart from the constructor because a constructor has no status to return; call it
    // directly after creating the object.
    std::int32_t check() {
      return parser_->depth_ > kVbsMaxNesting ? parser_->fail(kVbsOutOfMemory) : 0;
    }

   private:
    VbsParser* parser_;
  };

  // ---- Blocks ----

  bool atBlockEnd() const {
    // The words that can close or continue some block. They are not matched to the open construct
    // here: a Wend also stops the body of a For, whose own check then fails.
    return isKeyword(VbsKeyword::End) || isKeyword(VbsKeyword::Else) ||
           isKeyword(VbsKeyword::ElseIf) || isKeyword(VbsKeyword::Next) ||
           isKeyword(VbsKeyword::Loop) || isKeyword(VbsKeyword::Wend) ||
           isKeyword(VbsKeyword::Case);
  }

  // Blank lines and repeated colons are dropped here; parseStatement would report a separator as a
  // missing statement.
  void skipSeparators() {
    while (is(VbsTokenKind::Newline) || is(VbsTokenKind::Colon)) advance();
  }

  // Statements up to the word that ends the block (or the text's end),
  // which the caller checks.
  // A block's lines are lines of their own even inside a one-line If.
  std::int32_t parseBlock(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    // Set to 0 so that Else is not taken as a statement's end inside a block that stands in a
    // one-line If. The loop below keeps its status in a variable, so the old value comes back on
    // failure as well.
    int singleLine = std::exchange(singleLine_, 0);
    std::int32_t status = 0;
    while (status == 0) {
      skipSeparators();
      // Leaves with status 0 and the end word unread. An empty block is valid.
      if (is(VbsTokenKind::End) || atBlockEnd()) break;
      status = parseStatement(body, context);
      // Two statements need a separator between them, so "a = 1 b = 2" fails at b.
      if (status == 0) status = expectStatementEnd();
    }
    singleLine_ = singleLine;
    return status;
  }

  // The block's end word is not the one expected: a stray Next and Loop
  // have errors of their own, the rest the construct's.
  std::int32_t unexpectedBlockEnd(int expected) {
    // These two words get their own errors whatever construct is open, so a missing End If before
    // a Next is reported as an unexpected Next.
    if (isKeyword(VbsKeyword::Next)) return fail(kVbsUnexpectedNext);
    if (isKeyword(VbsKeyword::Loop)) return fail(kVbsLoopWithoutDo);
    return fail(expected);
  }

  // "End <word>" closing a block; at the text's end "Expected 'End'".
  std::int32_t expectEnd(VbsKeyword word, int wrongWord) {
    // Two different errors: no End at all, or End followed by another word. "End If" at the close
    // of a Sub passes the first test and fails with the number given as wrongWord.
    if (!isKeyword(VbsKeyword::End)) {
      return unexpectedBlockEnd(kVbsExpectedEnd);
    }
    advance();
    return expectKeyword(word, wrongWord);
  }

  // ---- Statements ----

  std::int32_t parseStatement(VbsBlock* body, VbsContext& context) {
    // This reference stays valid throughout, because the token list is not resized while parsing.
    const VbsToken& first = tok();
    if (first.kind == VbsTokenKind::Name && !first.bracketed) {
      switch (first.keyword) {
        case VbsKeyword::Option:
          return parseOption(body);
        case VbsKeyword::Dim:
          return parseDim(body, VbsVisibility::Default);
        case VbsKeyword::ReDim:
          return parseReDim(body);
        case VbsKeyword::Const:
          return parseConst(body, VbsVisibility::Default);
        case VbsKeyword::Erase:
          return parseErase(body);
        case VbsKeyword::Set:
          return parseSet(body);
        case VbsKeyword::Let:
          // Let adds nothing to an assignment, so it is dropped and "Let a = 1" gives the same
          // tree as "a = 1".
          advance();
          return parseAssignOrCall(body, false);
        case VbsKeyword::Call:
          return parseCall(body);
        case VbsKeyword::If:
          return parseIf(body, context);
        case VbsKeyword::Select:
          if (isKeyword(VbsKeyword::Case, 1)) return parseSelect(body, context);
          // "Select ""Name"",""x""": a host's Select, called as a name.
          tokens_[at_].keyword = VbsKeyword::None;
          // With its keyword cleared, the token passes isPlainName and parseReference accepts it
          // as a name; otherwise it would fail as a missing identifier.
          return parseAssignOrCall(body, false);
        case VbsKeyword::For:
          return parseFor(body, context);
        case VbsKeyword::Do:
          return parseDo(body, context);
        case VbsKeyword::While:
          return parseWhile(body, context);
        case VbsKeyword::With:
          return parseWith(body, context);
        case VbsKeyword::Exit:
          return parseExit(body, context);
        case VbsKeyword::On:
          return parseOnError(body);
        case VbsKeyword::Sub:
        case VbsKeyword::Function:
        case VbsKeyword::Property:
        case VbsKeyword::Class:
        case VbsKeyword::Public:
        case VbsKeyword::Private:
          return parseDefinition(body, context);
        case VbsKeyword::Me:
        case VbsKeyword::None:
          return parseAssignOrCall(body, false);
        default:
          // Reserved words that cannot begin a statement end up here, such as Then or To.
          return fail(kVbsExpectedStatement);
      }
    }
    // Reached by bracketed names and by a leading dot, the member of a With object.
    if (first.kind == VbsTokenKind::Name || first.kind == VbsTokenKind::Dot) {
      return parseAssignOrCall(body, false);
    }
    return fail(kVbsExpectedStatement);
  }

  VbsStatementPtr newStatement(VbsStatementKind kind, VbsPosition position) {
    auto statement = std::make_unique<VbsStatement>();
    statement->kind = kind;
    statement->position = position;
    return statement;
  }

  // Comparing body with the program's own list rules out nested blocks and procedure bodies.
  // Procedures and classes are tested separately because they are stored outside that list, so its
  // being empty does not show that nothing came before. Those cases report the position of Option
  // itself.
  std::int32_t parseOption(VbsBlock* body) {
    VbsPosition position = where();
    advance();
    if (!isWord(u"Explicit")) return fail(kVbsSyntaxError);
    // Only before any other statement of the macro.
    if (body != &program_->statements || !body->empty() || !program_->procedures.empty() ||
        !program_->classes.empty()) {
      return fail(kVbsSyntaxError, position);
    }
    advance();
    program_->optionExplicit = true;
    return 0;
  }

  // Dim a, b(50), c(): bounds are integer constants.
  std::int32_t parseDim(VbsBlock* body, VbsVisibility visibility) {
    auto statement = newStatement(VbsStatementKind::Dim, where());
    statement->visibility = visibility;
    advance();
    VBS_CHECK(parseVariables(statement.get()));
    body->push_back(std::move(statement));
    return 0;
  }

  // Shared by Dim and by Public or Private variables; the current token must be the first name.
  // "c()" gives an array with no bounds, "b(50)" one bound and "d(2,3)" two, while a name without
  // parentheses is no array.
  std::int32_t parseVariables(VbsStatement* statement) {
    while (true) {
      VbsDeclaration declaration;
      declaration.position = where();
      VBS_CHECK(takeName(&declaration.name));
      if (is(VbsTokenKind::LeftParen)) {
        declaration.array = true;
        advance();
        if (!is(VbsTokenKind::RightParen)) {
          while (true) {
            // A bound must begin with a whole number, so "Dim a(n)" and "Dim a(-1)" are refused
            // here, whereas ReDim takes any expression.
            if (!is(VbsTokenKind::Integer)) return fail(kVbsExpectedIntegerConstant);
            // The new element is filled in place. The reference holds because parsing the
            // expression does not add to this vector.
            VBS_CHECK(parseExpression(&declaration.bounds.emplace_back()));
            if (!is(VbsTokenKind::Comma)) break;
            advance();
          }
        }
        VBS_CHECK(expect(VbsTokenKind::RightParen, kVbsExpectedRightParen));
      }
      statement->declarations.push_back(std::move(declaration));
      if (!is(VbsTokenKind::Comma)) return 0;
      advance();
    }
  }

  std::int32_t parseReDim(VbsBlock* body) {
    auto statement = newStatement(VbsStatementKind::ReDim, where());
    advance();
    // Preserve directly after ReDim is read as the modifier; an array of that name has to be
    // bracketed.
    if (isWord(u"Preserve")) {
      statement->preserve = true;
      advance();
    }
    while (true) {
      VbsDeclaration declaration;
      declaration.position = where();
      declaration.array = true;
      VBS_CHECK(takeName(&declaration.name));
      VBS_CHECK(expect(VbsTokenKind::LeftParen, kVbsExpectedLeftParen));
      // At least one bound is required: "ReDim a()" fails in parseExpression at the closing
      // parenthesis.
      while (true) {
        VBS_CHECK(parseExpression(&declaration.bounds.emplace_back()));
        if (!is(VbsTokenKind::Comma)) break;
        advance();
      }
      VBS_CHECK(expect(VbsTokenKind::RightParen, kVbsExpectedRightParen));
      statement->declarations.push_back(std::move(declaration));
      if (!is(VbsTokenKind::Comma)) break;
      advance();
    }
    body->push_back(std::move(statement));
    return 0;
  }

  // Const A = 1, B = "x": each value a literal, a number with its sign.
  std::int32_t parseConst(VbsBlock* body, VbsVisibility visibility) {
    auto statement = newStatement(VbsStatementKind::Const, where());
    statement->visibility = visibility;
    advance();
    while (true) {
      VbsDeclaration declaration;
      declaration.position = where();
      VBS_CHECK(takeName(&declaration.name));
      VBS_CHECK(expect(VbsTokenKind::Equal, kVbsExpectedEqual));
      VBS_CHECK(parseConstValue(&declaration.value));
      statement->declarations.push_back(std::move(declaration));
      if (!is(VbsTokenKind::Comma)) break;
      advance();
    }
    body->push_back(std::move(statement));
    return 0;
  }

  // Checks that a literal follows before handing it to parsePrimary, which alone would also accept
  // names, parentheses and New.
  std::int32_t parseConstValue(VbsExprPtr* value) {
    VbsPosition position = where();
    bool negate = false;
    // Signs cancel in pairs: "--5" is 5, and "+-5" is -5.
    while (is(VbsTokenKind::Minus) || is(VbsTokenKind::Plus)) {
      if (is(VbsTokenKind::Minus)) negate = !negate;
      advance();
    }
    bool number = is(VbsTokenKind::Integer) || is(VbsTokenKind::Double);
    bool literal = number || is(VbsTokenKind::String) || is(VbsTokenKind::Date) ||
                   isKeyword(VbsKeyword::True) || isKeyword(VbsKeyword::False) ||
                   isKeyword(VbsKeyword::Empty) || isKeyword(VbsKeyword::Null) ||
                   isKeyword(VbsKeyword::Nothing);
    // A minus that remains must stand before a number, so -"x" and "-True" are refused.
    if (!literal || (negate && !number)) return fail(kVbsExpectedLiteral);
    VBS_CHECK(parsePrimary(value));
    if (negate) {
      // A negative constant stays a Negate node over its literal and is not folded into it, so
      // code that reads the value must accept that shape too. Its position is that of the first
      // sign.
      auto negated = std::make_unique<VbsExpr>();
      negated->kind = VbsExprKind::Unary;
      negated->op = VbsOperator::Negate;
      negated->position = position;
      negated->left = std::move(*value);
      *value = std::move(negated);
    }
    return 0;
  }

  std::int32_t parseErase(VbsBlock* body) {
    auto statement = newStatement(VbsStatementKind::Erase, where());
    advance();
    while (true) {
      VbsDeclaration declaration;
      declaration.position = where();
      // Only names are taken; an element such as "a(1)" fails at its parenthesis when the
      // statement's end is checked.
      VBS_CHECK(takeName(&declaration.name));
      statement->declarations.push_back(std::move(declaration));
      if (!is(VbsTokenKind::Comma)) break;
      advance();
    }
    body->push_back(std::move(statement));
    return 0;
  }

  std::int32_t parseSet(VbsBlock* body) {
    VbsPosition position = where();
    advance();
    auto statement = newStatement(VbsStatementKind::Set, position);
    // The target is read as a reference and not as an expression, which would swallow the "=" as a
    // comparison. Members and elements are allowed, as in "Set a(1) = b".
    VBS_CHECK(parseReference(&statement->target, nullptr));
    VBS_CHECK(expect(VbsTokenKind::Equal, kVbsExpectedEqual));
    VBS_CHECK(parseExpression(&statement->value));
    body->push_back(std::move(statement));
    return 0;
  }

  // After Call the statement cannot be an assignment or take bare arguments: "Call f(a, b)" is
  // right, while "Call f a" and "Call a = 1" fail with an expected end of statement.
  std::int32_t parseCall(VbsBlock* body) {
    advance();
    if (!isPlainName() && !isKeyword(VbsKeyword::Me) && !is(VbsTokenKind::Dot)) {
      return fail(kVbsExpectedIdentifier);
    }
    return parseAssignOrCall(body, true);
  }

  // A statement that begins with a reference: an assignment
  // ("rec.Tagged(2)=True"), a call without parentheses round its
  // arguments ("x.WriteToFile a,""f"",,,b", "s.Send ,False") or a call
  // of the reference alone ("recs(j)", "Windows(""w"").Records").
  std::int32_t parseAssignOrCall(VbsBlock* body, bool callKeyword) {
    VbsPosition position = where();
    size_t lastParen = 0;
    VbsExprPtr target;
    VBS_CHECK(parseReference(&target, &lastParen));
    // At this place "=" assigns; within an expression the same token compares. So in "a = b = c"
    // the first assigns and the second yields the value.
    if (!callKeyword && is(VbsTokenKind::Equal)) {
      advance();
      auto statement = newStatement(VbsStatementKind::Assign, position);
      statement->target = std::move(target);
      VBS_CHECK(parseExpression(&statement->value));
      body->push_back(std::move(statement));
      return 0;
    }
    auto statement = newStatement(VbsStatementKind::Call, position);
    // lastParen can use 0 for "none", since a name, Me or a dot always comes before the
    // parenthesis of a reference. A member after the parentheses resets it, so "a(1).b" does not
    // count.
    bool endsInParens = target->kind == VbsExprKind::Call && lastParen != 0;
    if (atStatementEnd()) {
      // "f(a, b)" as a statement: a Sub's arguments take no parentheses.
      if (!callKeyword && endsInParens && target->arguments.size() > 1) {
        // Up to one argument in parentheses passes, so "recs(j)" remains a call; "f(a, b)" fails,
        // with the error placed on its opening parenthesis.
        return fail(kVbsParenthesesCallingSub, tokens_[lastParen].position);
      }
      statement->target = std::move(target);
      body->push_back(std::move(statement));
      return 0;
    }
    if (callKeyword) return fail(kVbsExpectedEndOfStatement);
    // In "MsgBox (a) & b" the reference has been read as MsgBox(a), and the "&" shows that "(a)"
    // only began an argument. The position goes back to the "(", the Call node is dropped, and the
    // argument is parsed again as "(a) & b". The same happens for "f (a), b".
    if (endsInParens && continuesExpression()) {
      // "MsgBox (a) & b": the parentheses began the first argument.
      at_ = lastParen;
      // The callee is taken out before the old Call node is destroyed, and the arguments already
      // parsed go with that node.
      target = std::move(target->left);
    }
    statement->target = std::move(target);
    // Stops at the first token that is not a comma after an argument; the enclosing block then
    // checks that the statement really ends there.
    VBS_CHECK(parseArguments(&statement->arguments, false));
    body->push_back(std::move(statement));
    return 0;
  }

  // "=" is absent because parseAssignOrCall has already treated it as an assignment, and a dot or
  // a parenthesis because parseSuffixes would have consumed it.
  bool continuesExpression() const {
    switch (tok().kind) {
      case VbsTokenKind::Comma:
      case VbsTokenKind::NotEqual:
      case VbsTokenKind::Less:
      case VbsTokenKind::Greater:
      case VbsTokenKind::LessEqual:
      case VbsTokenKind::GreaterEqual:
      case VbsTokenKind::Plus:
      case VbsTokenKind::Minus:
      case VbsTokenKind::Star:
      case VbsTokenKind::Slash:
      case VbsTokenKind::Backslash:
      case VbsTokenKind::Caret:
      case VbsTokenKind::Ampersand:
        return true;
      default:
        break;
    }
    return isKeyword(VbsKeyword::And) || isKeyword(VbsKeyword::Or) || isKeyword(VbsKeyword::Xor) ||
           isKeyword(VbsKeyword::Eqv) || isKeyword(VbsKeyword::Imp) || isKeyword(VbsKeyword::Mod) ||
           isKeyword(VbsKeyword::Is);
  }

  // ---- If ----

  std::int32_t parseIf(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    auto statement = newStatement(VbsStatementKind::If, where());
    advance();
    VbsBranch branch;
    branch.position = statement->position;
    VBS_CHECK(parseExpression(&branch.condition));
    VBS_CHECK(expectKeyword(VbsKeyword::Then, kVbsExpectedThen));
    // The token after Then picks the form: a newline or the end of the text opens a block, and
    // anything else, a colon included, makes it a one-line If without End If.
    if (!is(VbsTokenKind::Newline) && !is(VbsTokenKind::End)) {
      VBS_CHECK(parseSingleLineIf(statement.get(), std::move(branch), context));
      body->push_back(std::move(statement));
      return 0;
    }
    VBS_CHECK(parseBlock(&branch.body, context));
    statement->branches.push_back(std::move(branch));
    // Runs only before Else. An ElseIf or a second Else after the Else branch is left standing and
    // fails in expectEnd.
    while (isKeyword(VbsKeyword::ElseIf)) {
      VbsBranch elseIf;
      elseIf.position = where();
      advance();
      VBS_CHECK(parseExpression(&elseIf.condition));
      VBS_CHECK(expectKeyword(VbsKeyword::Then, kVbsExpectedThen));
      VBS_CHECK(parseBlock(&elseIf.body, context));
      statement->branches.push_back(std::move(elseIf));
    }
    if (isKeyword(VbsKeyword::Else)) {
      VbsBranch otherwise;
      otherwise.position = where();
      // This branch has no condition, so the flag must be looked at before the condition is used.
      otherwise.otherwise = true;
      advance();
      VBS_CHECK(parseBlock(&otherwise.body, context));
      statement->branches.push_back(std::move(otherwise));
    }
    VBS_CHECK(expectEnd(VbsKeyword::If, kVbsExpectedIf));
    body->push_back(std::move(statement));
    return 0;
  }

  // "If c Then a : b Else d": the statements up to the line's end.
  std::int32_t parseSingleLineIf(VbsStatement* statement, VbsBranch branch, VbsContext& context) {
    // A count and not a flag, because one-line Ifs nest. In "If a Then If b Then c Else d" the
    // inner If takes the Else; a second Else would go to the outer one. No early return may come
    // between here and the decrement.
    ++singleLine_;
    std::int32_t status = parseLineStatements(&branch.body, context);
    statement->branches.push_back(std::move(branch));
    if (status == 0 && isKeyword(VbsKeyword::Else)) {
      VbsBranch otherwise;
      otherwise.position = where();
      otherwise.otherwise = true;
      advance();
      status = parseLineStatements(&otherwise.body, context);
      statement->branches.push_back(std::move(otherwise));
    }
    --singleLine_;
    return status;
  }

  // Skips colons but not newlines, since the newline is what ends the one-line If and belongs to
  // the enclosing block. A block's end word stops it as well, and the check after the If then
  // refuses that word: "If a Then b : Next" fails at Next.
  std::int32_t parseLineStatements(VbsBlock* body, VbsContext& context) {
    while (true) {
      while (is(VbsTokenKind::Colon)) advance();
      if (is(VbsTokenKind::Newline) || is(VbsTokenKind::End) || isKeyword(VbsKeyword::Else) ||
          atBlockEnd()) {
        return 0;
      }
      VBS_CHECK(parseStatement(body, context));
      VBS_CHECK(expectStatementEnd());
    }
  }

  // ---- Select Case ----

  std::int32_t parseSelect(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    auto statement = newStatement(VbsStatementKind::Select, where());
    advance();
    // parseStatement has already looked ahead for Case, so this only steps over it.
    VBS_CHECK(expectKeyword(VbsKeyword::Case, kVbsExpectedCase));
    VBS_CHECK(parseExpression(&statement->value));
    VBS_CHECK(expectStatementEnd());
    // Lets blank lines stand before the first Case. Later ones are skipped by parseBlock, which
    // also stops at the next Case.
    skipSeparators();
    while (isKeyword(VbsKeyword::Case)) {
      VbsBranch branch;
      branch.position = where();
      advance();
      if (isKeyword(VbsKeyword::Else)) {
        branch.otherwise = true;
        advance();
      } else {
        // The list must end at a separator, and a colon will do: "Case 1, 2 : x = 3" is valid on
        // one line.
        VBS_CHECK(parseCaseItems(&branch.cases));
      }
      VBS_CHECK(expectStatementEnd());
      VBS_CHECK(parseBlock(&branch.body, context));
      bool last = branch.otherwise;
      statement->branches.push_back(std::move(branch));
      // Case Else must be the last: a Case after it is not read here and fails as a missing End.
      if (last) break;
    }
    // With no Case read yet, a stray statement is reported as a missing Case and not as a missing
    // End. "End Select" straight away is accepted.
    if (!isKeyword(VbsKeyword::End) && !is(VbsTokenKind::End) && statement->branches.empty()) {
      return unexpectedBlockEnd(kVbsExpectedCase);
    }
    VBS_CHECK(expectEnd(VbsKeyword::Select, kVbsExpectedSelect));
    body->push_back(std::move(statement));
    return 0;
  }

  std::int32_t parseCaseItems(std::vector<VbsCaseItem>* items) {
    while (true) {
      VbsCaseItem item;
      // An item takes one of three forms: a value "1", a range "1 To 5", or a comparison "Is > 5".
      if (isKeyword(VbsKeyword::Is)) {
        advance();
        item.kind = VbsCaseKind::Is;
        if (!comparisonOperator(&item.op)) return fail(kVbsExpectedExpression);
        advance();
        // Starting above the comparison level leaves a further comparison unread, so "Case Is > 5
        // = x" fails at the "=".
        VBS_CHECK(parseBinary(&item.value, kLevelConcat));
      } else {
        VBS_CHECK(parseExpression(&item.value));
        // To is no operator, so the expression before it ends there by itself.
        if (isKeyword(VbsKeyword::To)) {
          advance();
          item.kind = VbsCaseKind::Range;
          VBS_CHECK(parseExpression(&item.upper));
        }
      }
      items->push_back(std::move(item));
      if (!is(VbsTokenKind::Comma)) return 0;
      advance();
    }
  }

  // "Case Is > 5": the comparisons other than Is.
  bool comparisonOperator(VbsOperator* op) const {
    // Is has the comparison level as well but is a word, so testing for a name first keeps "Case
    // Is Is x" out.
    return tok().kind != VbsTokenKind::Name && binaryLevel(op) == kLevelCompare;
  }

  // ---- Loops and With ----

  std::int32_t parseFor(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    VbsPosition position = where();
    advance();
    VbsStatementPtr statement;
    if (isKeyword(VbsKeyword::Each)) {
      advance();
      statement = newStatement(VbsStatementKind::ForEach, position);
      // The loop variable is a plain name; a member or an element fails at the token after the
      // name.
      VBS_CHECK(takeLoopVariable(&statement->name));
      VBS_CHECK(expectKeyword(VbsKeyword::In, kVbsExpectedIn));
      VBS_CHECK(parseExpression(&statement->value));
    } else {
      statement = newStatement(VbsStatementKind::For, position);
      VBS_CHECK(takeLoopVariable(&statement->name));
      VBS_CHECK(expect(VbsTokenKind::Equal, kVbsExpectedEqual));
      VBS_CHECK(parseExpression(&statement->value));
      VBS_CHECK(expectKeyword(VbsKeyword::To, kVbsExpectedTo));
      VBS_CHECK(parseExpression(&statement->limit));
      // Without Step the field stays null, and whoever runs the loop has to supply the step. The
      // limit cannot swallow the word, since a name is not an operator.
      if (isWord(u"Step")) {
        advance();
        VBS_CHECK(parseExpression(&statement->step));
      }
    }
    VBS_CHECK(expectStatementEnd());
    // Counted for the body alone. The status is held until the count is lowered again, as the
    // context is shared with the statements that follow.
    ++context.forDepth;
    std::int32_t status = parseBlock(&statement->body, context);
    --context.forDepth;
    VBS_CHECK(status);
    if (!isKeyword(VbsKeyword::Next)) {
      return isKeyword(VbsKeyword::Loop) ? fail(kVbsLoopWithoutDo) : fail(kVbsExpectedNext);
    }
    // Next takes no variable name: in "Next i" the i fails the check for the statement's end.
    advance();
    body->push_back(std::move(statement));
    return 0;
  }

  std::int32_t takeLoopVariable(std::u16string* name) {
    // A reserved word gets the loop's own error; a token that is no word at all falls through to
    // the missing identifier of takeName.
    if (tok().kind == VbsTokenKind::Name && !isPlainName()) return fail(kVbsInvalidForVariable);
    return takeName(name);
  }

  std::int32_t parseDo(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    auto statement = newStatement(VbsStatementKind::Do, where());
    advance();
    if (isKeyword(VbsKeyword::While) || isKeyword(VbsKeyword::Until)) {
      // test records both the word and its place, since value holds the condition for either end
      // of the loop.
      statement->test =
          isKeyword(VbsKeyword::While) ? VbsLoopTest::WhileBefore : VbsLoopTest::UntilBefore;
      advance();
      VBS_CHECK(parseExpression(&statement->value));
    }
    // Not left to expectStatementEnd, because While or Until could also have stood here and the
    // error says so.
    if (!atStatementEnd()) return fail(kVbsExpectedWhileUntilOrEnd);
    ++context.doDepth;
    std::int32_t status = parseBlock(&statement->body, context);
    --context.doDepth;
    VBS_CHECK(status);
    if (!isKeyword(VbsKeyword::Loop)) return unexpectedBlockEnd(kVbsExpectedLoop);
    advance();
    if (isKeyword(VbsKeyword::While) || isKeyword(VbsKeyword::Until)) {
      // The condition may stand at one end only: after "Do While a", a "Loop Until b" is refused
      // at Until.
      if (statement->test != VbsLoopTest::None) return fail(kVbsExpectedEndOfStatement);
      statement->test =
          isKeyword(VbsKeyword::While) ? VbsLoopTest::WhileAfter : VbsLoopTest::UntilAfter;
      advance();
      VBS_CHECK(parseExpression(&statement->value));
    }
    if (!atStatementEnd()) return fail(kVbsExpectedWhileUntilOrEnd);
    body->push_back(std::move(statement));
    return 0;
  }

  std::int32_t parseWhile(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    auto statement = newStatement(VbsStatementKind::While, where());
    advance();
    VBS_CHECK(parseExpression(&statement->value));
    VBS_CHECK(expectStatementEnd());
    // While adds to neither loop count, and Exit has no word for it, so "Exit Do" inside one needs
    // a Do around it.
    VBS_CHECK(parseBlock(&statement->body, context));
    if (!isKeyword(VbsKeyword::Wend)) return unexpectedBlockEnd(kVbsExpectedWend);
    advance();
    body->push_back(std::move(statement));
    return 0;
  }

  std::int32_t parseWith(VbsBlock* body, VbsContext& context) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    auto statement = newStatement(VbsStatementKind::With, where());
    advance();
    // The object is evaluated from the enclosing scope: a leading dot in this expression refers to
    // an outer With, as the body has not begun.
    VBS_CHECK(parseExpression(&statement->value));
    VBS_CHECK(expectStatementEnd());
    VBS_CHECK(parseBlock(&statement->body, context));
    VBS_CHECK(expectEnd(VbsKeyword::With, kVbsExpectedWith));
    body->push_back(std::move(statement));
    return 0;
  }

  std::int32_t parseExit(VbsBlock* body, VbsContext& context) {
    auto statement = newStatement(VbsStatementKind::Exit, where());
    advance();
    // Exit Sub, Function and Property must match the kind of procedure around them; Exit Do and
    // Exit For need an open loop of that kind, not necessarily the innermost. "Exit Do" in a For
    // inside a Do is valid.
    bool inProcedure = context.scope == VbsScope::Procedure;
    bool valid = false;
    if (isKeyword(VbsKeyword::Do)) {
      statement->exitKind = VbsExitKind::Do;
      valid = context.doDepth > 0;
    } else if (isKeyword(VbsKeyword::For)) {
      statement->exitKind = VbsExitKind::For;
      valid = context.forDepth > 0;
    } else if (isKeyword(VbsKeyword::Sub)) {
      statement->exitKind = VbsExitKind::Sub;
      valid = inProcedure && context.procedure == VbsProcedureKind::Sub;
    } else if (isKeyword(VbsKeyword::Function)) {
      statement->exitKind = VbsExitKind::Function;
      valid = inProcedure && context.procedure == VbsProcedureKind::Function;
    } else if (isKeyword(VbsKeyword::Property)) {
      statement->exitKind = VbsExitKind::Property;
      // The three property kinds share one Exit word, so any kind that is neither Sub nor Function
      // passes.
      valid = inProcedure && context.procedure != VbsProcedureKind::Sub &&
              context.procedure != VbsProcedureKind::Function;
    }
    // A word that Exit does not know arrives here too, with valid still false. The error points at
    // the word after Exit.
    if (!valid) return fail(kVbsInvalidExit);
    advance();
    body->push_back(std::move(statement));
    return 0;
  }

  // On Error Resume Next, On Error GoTo 0.
  std::int32_t parseOnError(VbsBlock* body) {
    VbsPosition position = where();
    advance();
    if (!isWord(u"Error")) return fail(kVbsSyntaxError);
    advance();
    if (isWord(u"Resume")) {
      advance();
      VBS_CHECK(expectKeyword(VbsKeyword::Next, kVbsSyntaxError));
      body->push_back(newStatement(VbsStatementKind::OnErrorResumeNext, position));
      return 0;
    }
    VBS_CHECK(expectKeyword(VbsKeyword::GoTo, kVbsSyntaxError));
    // Only the literal 0 is accepted, as labels are not supported here. The kind is tested first
    // because integer means something only for an Integer token.
    if (!is(VbsTokenKind::Integer) || tok().integer != 0) return fail(kVbsSyntaxError);
    advance();
    body->push_back(newStatement(VbsStatementKind::OnErrorGoTo0, position));
    return 0;
  }

  // ---- Procedures and classes ----

  std::int32_t parseDefinition(VbsBlock* body, VbsContext& context) {
    VbsPosition position = where();
    VbsVisibility visibility = VbsVisibility::Default;
    if (isKeyword(VbsKeyword::Public) || isKeyword(VbsKeyword::Private)) {
      visibility = isKeyword(VbsKeyword::Public) ? VbsVisibility::Public : VbsVisibility::Private;
      advance();
    }
    bool isDefault = false;
    // Public must already have been read, so both "Default Function" and "Private Default
    // Function" fail here.
    if (isWord(u"Default")) {
      if (visibility != VbsVisibility::Public) return fail(kVbsDefaultNeedsPublic);
      isDefault = true;
      advance();
    }
    // Scope alone is not enough: inside an If at the top level it is still Top, but body is then
    // the branch's list, and a Sub there is refused.
    bool topOrClass = context.scope != VbsScope::Procedure && body == currentFields(context);
    if (isKeyword(VbsKeyword::Class)) {
      if (context.scope != VbsScope::Top || body != &program_->statements ||
          visibility != VbsVisibility::Default || isDefault) {
        return fail(kVbsSyntaxError);
      }
      return parseClass();
    }
    if (isKeyword(VbsKeyword::Sub) || isKeyword(VbsKeyword::Function) ||
        isKeyword(VbsKeyword::Property)) {
      if (!topOrClass) return fail(kVbsSyntaxError);
      // Tested after the nesting check, so a Property at the top level of the script gets the more
      // telling error.
      if (isKeyword(VbsKeyword::Property) && context.scope != VbsScope::Class) {
        return fail(kVbsMustBeInsideClass);
      }
      std::vector<VbsProcedure>* procedures =
          context.scope == VbsScope::Class ? &class_->procedures : &program_->procedures;
      return parseProcedure(procedures, position, visibility, isDefault);
    }
    if (isDefault) return fail(kVbsSyntaxError);
    if (visibility == VbsVisibility::Default) return fail(kVbsExpectedStatement);
    if (!topOrClass) return fail(kVbsExpectedStatement);
    if (isKeyword(VbsKeyword::Const)) return parseConst(body, visibility);
    // "Public x, y()": variables of the macro or the class.
    auto statement = newStatement(VbsStatementKind::Dim, position);
    statement->visibility = visibility;
    VBS_CHECK(parseVariables(statement.get()));
    body->push_back(std::move(statement));
    return 0;
  }

  // The list that definitions of this scope must be written into. Class scope exists only in a
  // context made by parseClass, while class_ is set, so the pointer is valid here.
  VbsBlock* currentFields(const VbsContext& context) {
    return context.scope == VbsScope::Class ? &class_->fields : &program_->statements;
  }

  std::int32_t parseProcedure(std::vector<VbsProcedure>* procedures, VbsPosition position,
                              VbsVisibility visibility, bool isDefault) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    VbsProcedure procedure;
    procedure.position = position;
    procedure.visibility = visibility;
    procedure.isDefault = isDefault;
    // Saved now because the token will have changed by the time the End is reached. All three
    // property kinds close with "End Property".
    VbsKeyword endWord = tok().keyword;
    int wrongEnd = kVbsExpectedSub;
    if (isKeyword(VbsKeyword::Sub)) {
      procedure.kind = VbsProcedureKind::Sub;
    } else if (isKeyword(VbsKeyword::Function)) {
      procedure.kind = VbsProcedureKind::Function;
      wrongEnd = kVbsExpectedFunction;
    } else {
      advance();
      wrongEnd = kVbsExpectedProperty;
      if (isWord(u"Get")) {
        procedure.kind = VbsProcedureKind::PropertyGet;
      } else if (isKeyword(VbsKeyword::Let)) {
        procedure.kind = VbsProcedureKind::PropertyLet;
      } else if (isKeyword(VbsKeyword::Set)) {
        procedure.kind = VbsProcedureKind::PropertySet;
      } else {
        return fail(kVbsExpectedLetSetGet);
      }
    }
    if (isDefault && procedure.kind != VbsProcedureKind::Sub &&
        procedure.kind != VbsProcedureKind::Function &&
        procedure.kind != VbsProcedureKind::PropertyGet) {
      return fail(kVbsSyntaxError);
    }
    // Steps over Sub, Function, Get, Let or Set; the word Property itself was passed above, so the
    // name is next in each case.
    advance();
    VbsPosition namePosition = where();
    VBS_CHECK(takeName(&procedure.name));
    if (is(VbsTokenKind::LeftParen)) {
      advance();
      VBS_CHECK(parseParameters(&procedure.parameters));
    }
    VBS_CHECK(expectStatementEnd());
    // Looked up before the body is parsed, so a repeated name is reported ahead of errors inside
    // the procedure. The new one is not in the list yet and cannot match itself.
    for (const VbsProcedure& other : *procedures) {
      // Property Get X and Property Let X may share a name, but two Gets may not, nor may a Sub X
      // and a Property Get X. The >= tests rely on the property kinds being declared after Sub and
      // Function in VbsProcedureKind.
      bool samePropertyName = other.kind >= VbsProcedureKind::PropertyGet &&
                              procedure.kind >= VbsProcedureKind::PropertyGet &&
                              other.kind != procedure.kind;
      if (EqualVbsNames(other.name, procedure.name) && !samePropertyName) {
        return fail(kVbsNameRedefined, namePosition);
      }
    }
    // A new context, with loop counts at 0, ties Exit to this procedure.
    VbsContext inner;
    inner.scope = VbsScope::Procedure;
    inner.procedure = procedure.kind;
    VBS_CHECK(parseBlock(&procedure.body, inner));
    VBS_CHECK(expectEnd(endWord, wrongEnd));
    procedures->push_back(std::move(procedure));
    return 0;
  }

  std::int32_t parseParameters(std::vector<VbsParameter>* parameters) {
    // An empty pair of parentheses means the same as none at all.
    if (is(VbsTokenKind::RightParen)) {
      advance();
      return 0;
    }
    while (true) {
      VbsParameter parameter;
      if (isKeyword(VbsKeyword::ByVal) || isKeyword(VbsKeyword::ByRef)) {
        // With neither word written, the default of VbsParameter stands.
        parameter.byVal = isKeyword(VbsKeyword::ByVal);
        advance();
      }
      VBS_CHECK(takeName(&parameter.name));
      if (is(VbsTokenKind::LeftParen)) {
        advance();
        VBS_CHECK(expect(VbsTokenKind::RightParen, kVbsExpectedRightParen));
        parameter.array = true;
      }
      parameters->push_back(std::move(parameter));
      if (!is(VbsTokenKind::Comma)) break;
      advance();
    }
    return expect(VbsTokenKind::RightParen, kVbsExpectedRightParen);
  }

  // Members are read by a loop of its own and not by parseBlock, because a class body holds
  // definitions only and no statements that run.
  std::int32_t parseClass() {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    VbsClass definition;
    definition.position = where();
    advance();
    VbsPosition namePosition = where();
    VBS_CHECK(takeName(&definition.name));
    VBS_CHECK(expectStatementEnd());
    for (const VbsClass& other : program_->classes) {
      if (EqualVbsNames(other.name, definition.name)) return fail(kVbsNameRedefined, namePosition);
    }
    // Points at a local object, so it must be cleared before this method returns. That is why the
    // loop collects its status and the first check comes after the reset.
    class_ = &definition;
    VbsContext context;
    context.scope = VbsScope::Class;
    std::int32_t status = 0;
    while (status == 0) {
      skipSeparators();
      // Only End stops the loop; other block words, such as Next, are reported as a missing
      // statement.
      if (is(VbsTokenKind::End) || isKeyword(VbsKeyword::End)) break;
      if (isKeyword(VbsKeyword::Dim)) {
        status = parseDim(&definition.fields, VbsVisibility::Default);
      } else if (isKeyword(VbsKeyword::Const)) {
        status = parseConst(&definition.fields, VbsVisibility::Default);
      } else if (isKeyword(VbsKeyword::Public) || isKeyword(VbsKeyword::Private) ||
                 isWord(u"Default") || isKeyword(VbsKeyword::Sub) ||
                 isKeyword(VbsKeyword::Function) || isKeyword(VbsKeyword::Property)) {
        status = parseDefinition(&definition.fields, context);
      } else {
        status = fail(kVbsExpectedStatement);
      }
      if (status == 0) status = expectStatementEnd();
    }
    class_ = nullptr;
    VBS_CHECK(status);
    VBS_CHECK(expectEnd(VbsKeyword::Class, kVbsExpectedClass));
    program_->classes.push_back(std::move(definition));
    return 0;
  }

  // ---- Expressions ----

  std::int32_t parseExpression(VbsExprPtr* out) { return parseBinary(out, kLevelImp); }

  // The binary operator at the current token and its level; 0 for none.
  int binaryLevel(VbsOperator* op) const {
    // op is written only when a level above 0 is returned, so test the level before reading it.
    switch (tok().kind) {
      case VbsTokenKind::Equal:
        *op = VbsOperator::Equal;
        // All comparisons share one level and so group from the left: "a < b = c" is (a < b) = c.
        return kLevelCompare;
      case VbsTokenKind::NotEqual:
        *op = VbsOperator::NotEqual;
        return kLevelCompare;
      case VbsTokenKind::Less:
        *op = VbsOperator::Less;
        return kLevelCompare;
      case VbsTokenKind::Greater:
        *op = VbsOperator::Greater;
        return kLevelCompare;
      case VbsTokenKind::LessEqual:
        *op = VbsOperator::LessEqual;
        return kLevelCompare;
      case VbsTokenKind::GreaterEqual:
        *op = VbsOperator::GreaterEqual;
        return kLevelCompare;
      case VbsTokenKind::Ampersand:
        *op = VbsOperator::Concat;
        // Weaker than the arithmetic operators: "1 & 2 + 3" joins 1 and 5 to "15".
        return kLevelConcat;
      case VbsTokenKind::Plus:
        *op = VbsOperator::Add;
        return kLevelAdd;
      case VbsTokenKind::Minus:
        *op = VbsOperator::Subtract;
        return kLevelAdd;
      case VbsTokenKind::Backslash:
        *op = VbsOperator::IntDivide;
        return kLevelIntDivide;
      case VbsTokenKind::Star:
        *op = VbsOperator::Multiply;
        return kLevelMultiply;
      case VbsTokenKind::Slash:
        *op = VbsOperator::Divide;
        return kLevelMultiply;
      case VbsTokenKind::Caret:
        *op = VbsOperator::Power;
        return kLevelPower;
      case VbsTokenKind::Name:
        break;
      default:
        return 0;
    }
    // A bracketed "[Mod]" is a name and cannot act as an operator.
    if (tok().bracketed) return 0;
    switch (tok().keyword) {
      case VbsKeyword::Imp:
        *op = VbsOperator::Imp;
        return kLevelImp;
      case VbsKeyword::Eqv:
        *op = VbsOperator::Eqv;
        return kLevelEqv;
      case VbsKeyword::Xor:
        *op = VbsOperator::Xor;
        return kLevelXor;
      case VbsKeyword::Or:
        *op = VbsOperator::Or;
        return kLevelOr;
      case VbsKeyword::And:
        *op = VbsOperator::And;
        return kLevelAnd;
      case VbsKeyword::Is:
        *op = VbsOperator::Is;
        return kLevelCompare;
      case VbsKeyword::Mod:
        *op = VbsOperator::Mod;
        // Stronger than + but weaker than the other divisions: "10 Mod 3 + 1" is 1 + 1, and "10
        // Mod 2 * 3" is 10 Mod 6.
        return kLevelMod;
      default:
        return 0;
    }
  }

  // Operators of at least minLevel, each binding to the left.
  std::int32_t parseBinary(VbsExprPtr* out, int minLevel) {
    Nesting nesting(this);
    VBS_CHECK(nesting.check());
    VBS_CHECK(parseUnary(out));
    while (true) {
      VbsOperator op;
      int level = binaryLevel(&op);
      // A weaker operator is left unread for the call further out, which was started with a lower
      // minLevel.
      if (level == 0 || level < minLevel) return 0;
      advance();
      auto binary = std::make_unique<VbsExpr>();
      binary->kind = VbsExprKind::Binary;
      binary->op = op;
      // A binary node takes the position where its left operand starts, not that of the operator.
      binary->position = (*out)->position;
      binary->left = std::move(*out);
      // One level higher makes equal operators group from the left: in "10 - 4 - 3" this call
      // takes only the 4, and the loop then builds (10 - 4) - 3 = 3. In "1 + 2 * 3" it takes 2 * 3
      // whole, since * is stronger. Power groups the same way: "2 ^ 3 ^ 2" is 64.
      VBS_CHECK(parseBinary(&binary->right, level + 1));
      *out = std::move(binary);
    }
  }

  // Not takes what binds tighter than And ("Not a = b" is Not (a = b));
  // a sign what binds tighter than * ("-a ^ b" is -(a ^ b)).
  std::int32_t parseUnary(VbsExprPtr* out) {
    VbsOperator op;
    int operandLevel;
    if (isKeyword(VbsKeyword::Not)) {
      op = VbsOperator::Not;
      operandLevel = kLevelNot;
    } else if (is(VbsTokenKind::Minus)) {
      op = VbsOperator::Negate;
      // Only ^ is strong enough to join the operand: "-2 ^ 2" is -4, and "-a * b" is (-a) * b.
      operandLevel = kLevelPower;
    } else if (is(VbsTokenKind::Plus)) {
      op = VbsOperator::Plus;
      operandLevel = kLevelPower;
    } else {
      return parsePostfix(out);
    }
    auto unary = std::make_unique<VbsExpr>();
    unary->kind = VbsExprKind::Unary;
    unary->op = op;
    unary->position = where();
    advance();
    // The operand begins with parseUnary again, so signs and Not may be repeated, as in "Not Not
    // a".
    VBS_CHECK(parseBinary(&unary->left, operandLevel));
    *out = std::move(unary);
    return 0;
  }

  std::int32_t parsePostfix(VbsExprPtr* out) {
    VBS_CHECK(parsePrimary(out));
    return parseSuffixes(out, nullptr);
  }

  // ".name" and "(arguments)" after a primary. *lastParen receives the
  // index of the last "(" when the chain ends with one.
  std::int32_t parseSuffixes(VbsExprPtr* out, size_t* lastParen) {
    while (true) {
      if (is(VbsTokenKind::Dot)) {
        advance();
        VBS_CHECK(memberName(out));
        // The chain now ends in a name, so an earlier parenthesis no longer counts.
        if (lastParen) *lastParen = 0;
      } else if (is(VbsTokenKind::LeftParen)) {
        // Noted before stepping over the "(", because parseAssignOrCall may return to exactly this
        // token.
        size_t paren = at_;
        auto call = std::make_unique<VbsExpr>();
        call->kind = VbsExprKind::Call;
        call->position = (*out)->position;
        // The chain grows outwards, each suffix taking all before it as its left side: "a(1).b(2)"
        // is a call on member b of the call a(1).
        call->left = std::move(*out);
        advance();
        VBS_CHECK(parseArguments(&call->arguments, true));
        VBS_CHECK(expect(VbsTokenKind::RightParen, kVbsExpectedRightParen));
        *out = std::move(call);
        if (lastParen) *lastParen = paren;
      } else {
        return 0;
      }
    }
  }

  // The name after a dot may be any word, a reserved one too ("x.Next").
  std::int32_t memberName(VbsExprPtr* object) {
    if (!is(VbsTokenKind::Name)) return fail(kVbsExpectedIdentifier);
    auto member = std::make_unique<VbsExpr>();
    member->kind = VbsExprKind::Member;
    // An empty object means a leading dot. left then stays null, which marks a member of the With
    // object, and both callers replace the position with that of the dot.
    member->position = *object ? (*object)->position : where();
    member->text = tok().text;
    member->left = std::move(*object);
    advance();
    *object = std::move(member);
    return 0;
  }

  // The start of a statement's reference: a name, Me or a With member,
  // with its suffixes.
  std::int32_t parseReference(VbsExprPtr* out, size_t* lastParen) {
    if (lastParen) *lastParen = 0;
    if (is(VbsTokenKind::Dot)) {
      VbsPosition position = where();
      advance();
      // out must be empty on entry, since memberName would take anything in it for the object
      // before the dot.
      VBS_CHECK(memberName(out));
      (*out)->position = position;
    } else if (isKeyword(VbsKeyword::Me)) {
      *out = leaf(VbsExprKind::Me);
      advance();
    } else if (isPlainName()) {
      *out = leaf(VbsExprKind::Name);
      (*out)->text = tok().text;
      advance();
    } else {
      return fail(kVbsExpectedIdentifier);
    }
    return parseSuffixes(out, lastParen);
  }

  // Takes the position of the current token without consuming it, so call it before advance.
  VbsExprPtr leaf(VbsExprKind kind) {
    auto expr = std::make_unique<VbsExpr>();
    expr->kind = kind;
    expr->position = where();
    return expr;
  }

  VbsExprPtr literal(VbsLiteralKind kind) {
    auto expr = leaf(VbsExprKind::Literal);
    expr->literal = kind;
    return expr;
  }

  std::int32_t parsePrimary(VbsExprPtr* out) {
    // Still refers to the same token after advance, which moves only the index.
    const VbsToken& t = tok();
    switch (t.kind) {
      case VbsTokenKind::Integer:
        *out = literal(t.isLong ? VbsLiteralKind::Long : VbsLiteralKind::Integer);
        (*out)->integer = t.integer;
        advance();
        return 0;
      case VbsTokenKind::Double:
        *out = literal(VbsLiteralKind::Double);
        (*out)->real = t.real;
        advance();
        return 0;
      case VbsTokenKind::String:
      // A date literal keeps its text here; no conversion takes place while parsing.
      case VbsTokenKind::Date:
        *out =
            literal(t.kind == VbsTokenKind::String ? VbsLiteralKind::String : VbsLiteralKind::Date);
        (*out)->text = t.text;
        advance();
        return 0;
      case VbsTokenKind::LeftParen: {
        // Parentheses keep a node of their own, so the tree tells "(a)" from "a".
        auto paren = leaf(VbsExprKind::Paren);
        advance();
        VBS_CHECK(parseExpression(&paren->left));
        VBS_CHECK(expect(VbsTokenKind::RightParen, kVbsExpectedRightParen));
        *out = std::move(paren);
        return 0;
      }
      case VbsTokenKind::Dot: {
        VbsPosition position = where();
        advance();
        VBS_CHECK(memberName(out));
        (*out)->position = position;
        return 0;
      }
      case VbsTokenKind::Name:
        break;
      default:
        return fail(kVbsExpectedExpression);
    }
    if (t.bracketed || t.keyword == VbsKeyword::None) {
      *out = leaf(VbsExprKind::Name);
      (*out)->text = t.text;
      advance();
      return 0;
    }
    switch (t.keyword) {
      // True is stored as -1, the number a Boolean True counts as in arithmetic.
      case VbsKeyword::True:
      case VbsKeyword::False:
        *out = literal(VbsLiteralKind::Boolean);
        (*out)->integer = t.keyword == VbsKeyword::True ? -1 : 0;
        break;
      case VbsKeyword::Empty:
        *out = literal(VbsLiteralKind::Empty);
        break;
      case VbsKeyword::Null:
        *out = literal(VbsLiteralKind::Null);
        break;
      case VbsKeyword::Nothing:
        *out = literal(VbsLiteralKind::Nothing);
        break;
      case VbsKeyword::Me:
        *out = leaf(VbsExprKind::Me);
        break;
      case VbsKeyword::New: {
        auto created = leaf(VbsExprKind::New);
        advance();
        VBS_CHECK(takeName(&created->text));
        *out = std::move(created);
        // Returns directly because takeName has already passed the class name; the shared advance
        // below would skip one token too many.
        return 0;
      }
      default:
        return fail(kVbsExpectedExpression);
    }
    advance();
    return 0;
  }

  // Arguments separated by commas, any of them left out ("a,,b", ",x").
  // In parentheses the list ends at ")", else at the statement's end.
  std::int32_t parseArguments(std::vector<VbsExprPtr>* arguments, bool parenthesised) {
    auto atListEnd = [&] {
      return parenthesised ? is(VbsTokenKind::RightParen) : atStatementEnd();
    };
    // No arguments at all, as in "f()", gives an empty list and not one omitted argument.
    if (atListEnd()) return 0;
    while (true) {
      // Gaps keep their place in the list: "a,,b" gives three entries, ",x" two, and "a," two with
      // the last one omitted.
      if (is(VbsTokenKind::Comma) || atListEnd()) {
        arguments->push_back(leaf(VbsExprKind::Omitted));
      } else {
        VBS_CHECK(parseExpression(&arguments->emplace_back()));
      }
      if (!is(VbsTokenKind::Comma)) return 0;
      advance();
    }
  }

  // Not resized after construction, so references and saved indexes stay valid; parseStatement
  // only clears the keyword of a Select used as a name.
  std::vector<VbsToken> tokens_;
  VbsProgram* program_;
  VbsError* error_;
  // The class being parsed, null outside parseClass. Not owned.
  VbsClass* class_ = nullptr;
  size_t at_ = 0;
  // Changed only by Nesting, which raises and lowers it in pairs.
  int depth_ = 0;
  // Number of one-line Ifs open around the current statement; parseBlock sets it to 0 for its own
  // lines.
  int singleLine_ = 0;
};

}  // namespace

// Returns 0 with the program filled, or a non-zero status with error set by the failing stage.
// Both outputs are cleared first, so nothing from an earlier call remains in them.
std::int32_t ParseVbs(std::u16string_view text, VbsProgram* program, VbsError* error) {
  *program = VbsProgram();
  *error = VbsError();
  std::vector<VbsToken> tokens;
  // Lexing runs to the end before parsing starts, so an error in the tokens is reported even when
  // a syntax error comes earlier in the text.
  VBS_CHECK(LexVbs(text, &tokens, error));
  VbsParser parser(std::move(tokens), program, error);
  std::int32_t status = parser.run();
  // Drops what was parsed before the error, so a caller gets a whole program or an empty one.
  if (status != 0) *program = VbsProgram();
  return status;
}

}  // namespace norvane
