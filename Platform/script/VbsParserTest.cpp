/*
 * Checks the parser by turning macro text into a printed tree and comparing it with an expected
 * string. Most cases are rows of three tables, which run through one parameterized test body and
 * the Tree helper; a refused text comes back from that helper as an error string, so good and bad
 * sources share the same comparison. The standalone tests after the tables look at what a short
 * printed tree does not show: node positions, a long macro, the nesting limit and the state after
 * a failure. The cases share no state, since each parse starts with its own program and error.
 */
#include "Platform/script/VbsParser.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsSyntaxPrinter.h"

namespace norvane {
namespace {

// The tree of a text that must parse, or the error it gave.
std::string Tree(const std::string& source) {
  VbsProgram program;
  VbsError error;
  // The source is UTF-8 and is converted before parsing, so the columns reported count UTF-16 code
  // units and not bytes of the source string.
  if (ParseVbs(Utf8ToUtf16(source), &program, &error) != 0) {
    // Number, line and column are folded into one string such as "error 1014 at 2:0". The expected
    // trees in the tables start with a parenthesis, so the two kinds of result cannot be mistaken
    // for each other.
    return "error " + std::to_string(error.number) + " at " + std::to_string(error.position.line) +
           ":" + std::to_string(error.position.column);
  }
  std::string tree = PrintVbsProgram(program);
  // Drops one final line break, so the expected strings need a "\n" between statements but none at
  // the end. The emptiness check has to come first, because back() on an empty string is
  // undefined.
  if (!tree.empty() && tree.back() == '\n') tree.pop_back();
  return tree;
}

// One row of a table. The pointers refer to string literals, which last for the whole run, so
// copies of a row made by the test framework stay valid.
struct TreeCase {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters and digits; googletest rejects duplicates and names with other characters such as
  // spaces.
  const char* name;
  const char* source;
  // Exactly what Tree must return, either the printed statements separated by line breaks or the
  // "error N at line:column" form.
  const char* tree;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TreeCase. Without it a failing row would be shown as the raw bytes of its three pointers.
void PrintTo(const TreeCase& row, std::ostream* out) { *out << row.name; }

// The fixture adds nothing of its own. It ties the test body to the row type, and the three
// instantiations below feed it their tables.
class VbsParserTrees : public ::testing::TestWithParam<TreeCase> {};

// Tree returns a std::string, so the comparison is by content although the row holds a plain
// pointer. The source is appended because the two trees alone do not show which text produced
// them.
TEST_P(VbsParserTrees, ParseToTheExpectedTree) {
  EXPECT_EQ(Tree(GetParam().source), GetParam().tree) << GetParam().source;
}

// The statement forms the recorder, the import and export commands, the
// play entry points and the e-mail commands write, and what users write.
const TreeCase kStatementForms[] = {
    {"RecordedCommandWithArguments", "Command cmdDown,3", "(callstmt Command cmdDown 3)"},
    {"TwoStatementsOnALine", "TypeText \"a\" : Command cmdBackspace",
     "(callstmt TypeText \"a\")\n(callstmt Command cmdBackspace)"},
    {"ReadFromFileWithSumOfFlags",
     "ReadFromFile qvxReadFormatCSV+qvxReadOptionFieldHeading,\"f.csv\",\"Name=1,Town\",3,\";\"",
     "(callstmt ReadFromFile (+ qvxReadFormatCSV qvxReadOptionFieldHeading) \"f.csv\" "
     "\"Name=1,Town\" 3 \";\")"},
    {"OmittedArgumentsInTheMiddle", "Records.WriteToFile qvxWriteFormatCSV,\"f\",,,RecordPosition",
     "(callstmt (. Records WriteToFile) qvxWriteFormatCSV \"f\" (missing) (missing) "
     "RecordPosition)"},
    {"OmittedFirstArgument", "s.Send ,False", "(callstmt (. s Send) (missing) false)"},
    {"OmittedArgumentInParentheses", "If s.Send(,False) Then x=1",
     "(if ((call (. s Send) (missing) false) (let x 1)))"},
    {"SelectWithoutCaseIsACall", "Select \"Name\",\"x\"", "(callstmt Select \"Name\" \"x\")"},
    {"RunWithAConstant", "Run \"p\",\"args\",qvxWindowStateMinimize",
     "(callstmt Run \"p\" \"args\" qvxWindowStateMinimize)"},
    {"ContinuedConcatenation",
     "Function EmbeddedData()\r\n EmbeddedData=\"abc\" & _\r\n    \"def\" & _\r\n    vbCrLf\r\nEnd "
     "Function",
     "(function EmbeddedData () (let EmbeddedData (& (& \"abc\" \"def\") vbCrLf)))"},
    {"ContinuedArgumentList", "x.Add 1, _\n  2", "(callstmt (. x Add) 1 2)"},
    {"ArrayAndConstDeclarations", "Dim arr(50), n, dyn()\nConst BATCHLIMIT = 100, NAME = \"x\"",
     "(dim (arr 50) n (dyn))\n(const (BATCHLIMIT 100) (NAME \"x\"))"},
    {"NegativeConst", "Const LOW = -5", "(const (LOW (- 5)))"},
    {"SetElementFromCall", "Set recsPreload(k)=recs(j)",
     "(set (call recsPreload k) (call recs j))"},
    {"PropertyPutWithArguments", "rec.Tagged(2)=True", "(let (call (. rec Tagged) 2) true)"},
    {"OneLineIfAfterAColon", "lastPreload=i-1+50 : If lastPreload>last Then lastPreload=last",
     "(let lastPreload (+ (- i 1) 50))\n(if ((> lastPreload last) (let lastPreload last)))"},
    {"OneLineIfWithElse", "If a Then b : c Else d",
     "(if (a (callstmt b) (callstmt c)) (else (callstmt d)))"},
    {"ForEachOnOneLine", "For Each img In rec.Images : sender.AttachImage img : Next",
     "(foreach img (. rec Images) (callstmt (. sender AttachImage) img))"},
    {"ForOnOneLineWithMemberCall",
     "For j=i To lastPreload : recsPreload(lastPreload+1-j).Preload(\"Email\") : Next",
     "(for j i lastPreload (callstmt (call (. (call recsPreload (- (+ lastPreload 1) j)) Preload) "
     "\"Email\")))"},
    {"ForWithStep", "For i = 10 To 1 Step -2\n  x = i\nNext",
     "(for i 10 1 (step (- 2)) (let x i))"},
    {"SubCalledBeforeItsDefinition", "Greet \"you\"\nSub Greet(ByVal who, ByRef n, a())\nEnd Sub",
     "(callstmt Greet \"you\")\n(sub Greet ((byval who) n a()))"},
    {"DefaultMemberCallWithArguments", "Set r = Windows(\"w\").Records",
     "(set r (. (call Windows \"w\") Records))"},
    {"CallKeyword", "Call Show(1, 2)\nCall Refresh",
     "(callstmt (call Show 1 2))\n(callstmt Refresh)"},
    {"ParenthesesBeginTheFirstArgument", "MsgBox (a) & b, 1",
     "(callstmt MsgBox (& (paren a) b) 1)"},
    {"BlockIfWithElseIf", "If a Then\n x=1\nElseIf b Then\n x=2\nElse\n x=3\nEnd If",
     "(if (a (let x 1)) (b (let x 2)) (else (let x 3)))"},
    {"SelectCase",
     "Select Case n\n Case 1, 2\n  a\n Case 3 To 5, Is >= 10\n  b\n Case Else\n  c\nEnd Select",
     "(select n (case (1 2) (callstmt a)) (case ((to 3 5) (is >= 10)) (callstmt b)) (caseelse "
     "(callstmt c)))"},
    {"DoLoops", "Do While a\n Exit Do\nLoop\nDo\nLoop Until b : While c : Wend",
     "(do (while a) (exit do))\n(do (loopuntil b))\n(while c)"},
    {"WithBlock", "With rec\n .Tagged = True\n x = .Fields(\"a\")\nEnd With",
     "(with rec (let (.with Tagged) true) (let x (call (.with Fields) \"a\")))"},
    {"ErrorHandling", "On Error Resume Next\nOn Error GoTo 0",
     "(onerror resumenext)\n(onerror goto0)"},
    {"ReDimPreserveAndErase", "ReDim Preserve a(n + 1, 2)\nErase a",
     "(redim preserve (a (+ n 1) 2))\n(erase a)"},
    {"OptionExplicitFirst", "Option Explicit\nDim x", "(option explicit)\n(dim x)"},
    {"ObjectsAndSpecialValues", "Set x = New Thing : Set y = Nothing : z = Null : w = Empty",
     "(set x (new Thing))\n(set y nothing)\n(let z null)\n(let w empty)"},
    {"Literals", "x = &HFFFF + &H10000 + &O17 + 40000 + 1.5 + #1/2/2001# + \"a\"\"b\"",
     "(let x (+ (+ (+ (+ (+ (+ -1 65536&) 15) 40000&) 1.5#) #1/2/2001#) \"a\"\"b\"))"},
    {"CommentsAfterCodeAndRem", "x = 1 ' one\nRem two\ny = 2 Rem three", "(let x 1)\n(let y 2)"},
    {"KeywordsAndNamesIgnoreCase", "IF a THEN b eLsE C",
     "(if (a (callstmt b)) (else (callstmt C)))"},
    {"ReservedWordAsMember", "x.Next : y = z.Select",
     "(callstmt (. x Next))\n(let y (. z Select))"},
    {"ClassWithProperties",
     "Class Account\n Private balance\n Public Default Property Get Total()\n  Total = balance\n "
     "End Property\n Property Let Total(v)\n  balance = v\n End Property\nEnd Class",
     "(class Account (private balance) (public default property-get Total () (let Total balance)) "
     "(property-let Total (v) (let balance v)))"},
    {"MeInsideAClass", "Class C\n Sub S\n  Me.x = 1\n  Exit Sub\n End Sub\nEnd Class",
     "(class C (sub S () (let (. me x) 1) (exit sub)))"},
};

// The lambda names each test after its row instead of its index, so a row can be inserted without
// renaming the ones after it. The prefix must differ from those of the other instantiations of
// this fixture.
INSTANTIATE_TEST_SUITE_P(StatementForms, VbsParserTrees, ::testing::ValuesIn(kStatementForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The language's precedence and the way each level groups.
const TreeCase kPrecedence[] = {
    {"AdditionBeforeConcatenation", "x = \"a\" & 1+2", "(let x (& \"a\" (+ 1 2)))"},
    {"ComparisonBeforeNot", "x = Not a = b", "(let x (not (= a b)))"},
    {"AndBeforeOr", "x = a Or b And c", "(let x (or a (and b c)))"},
    {"PowerBeforeNegation", "x = -2 ^ 2", "(let x (- (^ 2 2)))"},
    {"NegationBeforeMultiplication", "x = -a * b", "(let x (* (- a) b))"},
    {"MultiplyIntDivideModAdd", "x = a + b * c \\ d Mod e", "(let x (+ a (mod (\\ (* b c) d) e)))"},
    {"LeftToRightAtOneLevel", "x = a - b - c", "(let x (- (- a b) c))"},
    {"PowerGroupsToTheLeft", "x = 2 ^ 3 ^ 2", "(let x (^ (^ 2 3) 2))"},
    {"SignedExponent", "x = 2 ^ -1", "(let x (^ 2 (- 1)))"},
    {"LogicalLevels", "x = a Imp b Eqv c Xor d Or e", "(let x (imp a (eqv b (xor c (or d e)))))"},
    {"IsNothing", "If x Is Nothing Then y", "(if ((is x nothing) (callstmt y)))"},
    {"ParenthesesAreKept", "x = (a + b) * c", "(let x (* (paren (+ a b)) c))"},
};

// The nesting in a tree shows what binds first: "-2 ^ 2" gives (- (^ 2 2)), a negated power, and
// "2 ^ 3 ^ 2" gives (^ (^ 2 3) 2), which stands for 64 and not 512. Source parentheses stay as a
// (paren ...) node, so grouping that was written differs from grouping that came from precedence.
INSTANTIATE_TEST_SUITE_P(Precedence, VbsParserTrees, ::testing::ValuesIn(kPrecedence),
                         [](const auto& info) { return std::string(info.param.name); });

// Errors with their numbers and the 0-based line and character of the
// token where they were found.
const TreeCase kErrors[] = {
    {"MissingEndIf", "If a Then\n  b\n", "error 1014 at 2:0"},
    {"EndOfTheWrongBlock", "Sub S\n If a Then\n End Sub", "error 1012 at 2:5"},
    {"StrayNext", "x = 1\n  Next", "error 1055 at 1:2"},
    {"NextInsideAnIf", "If a Then\nNext\nEnd If", "error 1055 at 1:0"},
    {"StrayLoop", "Loop", "error 1038 at 0:0"},
    {"UnterminatedString", "x = 1\ny = \"abc\nz = 2", "error 1033 at 1:4"},
    {"NextWithItsVariable", "For i = 1 To 2\nNext i", "error 1025 at 1:5"},
    {"MissingTo", "For i = 1 2\nNext", "error 1013 at 0:10"},
    {"MissingNext", "For Each x In y\n z\n", "error 1020 at 2:0"},
    {"MissingWend", "While a\n", "error 1018 at 1:0"},
    {"MissingExpression", "x = ", "error 1023 at 0:4"},
    {"SomethingAfterTheStatement", "x = 1 2", "error 1025 at 0:6"},
    {"ParenthesesCallingASub", "Show(1, 2)", "error 1044 at 0:4"},
    {"DimBoundNotAConstant", "Dim a(n)", "error 1026 at 0:6"},
    {"ConstNotALiteral", "Const A = b", "error 1045 at 0:10"},
    {"ExitForOutsideAFor", "Exit For", "error 1039 at 0:5"},
    {"ExitSubInAFunction", "Function F\n Exit Sub\nEnd Function", "error 1039 at 1:6"},
    {"PropertyOutsideAClass", "Property Get P\nEnd Property", "error 1048 at 0:0"},
    {"SubInsideAnIf", "If a Then\n Sub S\n End Sub\nEnd If", "error 1002 at 1:1"},
    {"SameSubTwice", "Sub S\nEnd Sub\nSub s\nEnd Sub", "error 1041 at 2:4"},
    {"InvalidCharacter", "x = 1 $ 2", "error 1032 at 0:6"},
    {"OptionExplicitAfterCode", "x = 1\nOption Explicit", "error 1002 at 1:0"},
    {"ReservedWordAsVariable", "Dim Next", "error 1010 at 0:4"},
    {"NumberTooLarge", "x = &H123456789", "error 1031 at 0:4"},
    {"DefaultWithoutPublic", "Class C\n Default Sub S\n End Sub\nEnd Class", "error 1057 at 1:1"},
};

// When something is missing, the place is that of the token found instead. "If a Then\n  b\n" ends
// after its second line break, so the end of the text is 2:0. In " End Sub" closing an If, the
// error is at Sub, column 5, not at End. An unterminated string is reported at its opening quote.
INSTANTIATE_TEST_SUITE_P(Errors, VbsParserTrees, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VbsParser, NodesCarryTheLineAndCharacterOfTheirFirstToken) {
  VbsProgram program;
  VbsError error;
  // The line breaks are "\r\n" pairs, and the line numbers checked below hold only if each pair
  // counts as one break.
  ASSERT_EQ(ParseVbs(u"x = 1\r\n  If a Then\r\n    rec.Tagged(2) = \"\u00e9\" & b\r\n  End If",
                     &program, &error),
            0);
  // This must be an ASSERT: the next line indexes the second statement, which would be out of
  // range if the test carried on with fewer.
  ASSERT_EQ(program.statements.size(), 2u);
  const VbsStatement& ifStatement = *program.statements[1];
  EXPECT_EQ(ifStatement.position.line, 1);
  EXPECT_EQ(ifStatement.position.column, 2);
  // The assignment is the first statement in the body of the first branch. Its position is that of
  // "rec", after four spaces, and not that of the equals sign.
  const VbsStatement& assign = *ifStatement.branches[0].body[0];
  EXPECT_EQ(assign.position.line, 2);
  EXPECT_EQ(assign.position.column, 4);
  const VbsExpr& concat = *assign.value;
  EXPECT_EQ(concat.right->position.line, 2);
  // Counting from 0, the opening quote is at 20, the accented letter at 21, the closing quote at
  // 22, the ampersand at 24 and b at 26. The letter takes two bytes in UTF-8, so a count in bytes
  // would give 27.
  EXPECT_EQ(concat.right->position.column, 26);
}

// Parses a realistic macro as a whole, with comments, blank lines, colons, a continued line,
// one-line and block forms of If, and loops nested in them. The macro is only parsed, not run, so
// the objects it names need not exist.
TEST(VbsParser, TheBulkEmailMacroParses) {
  const char* macro =
      " ' For ways in which you can modify this macro,\r\n"
      " ' open the Tools > Bulk Email command and hit F1 for online help.\r\n"
      "\r\n"
      " Dim recs : Set recs=Records\r\n"
      " Dim first,last : first=RecordPosition : last=recs.Count\r\n"
      " Dim oldStatus : oldStatus=StatusText \r\n"
      " StatusText=\"Sending email...\"\r\n"
      " Dim sender\r\n"
      " Set sender=EmailSender\r\n"
      " '01\r\n"
      " sender.Subject=\"Our news for \" & _\r\n"
      "    \"this month\"\r\n"
      " Const BATCHLIMIT = 100\r\n"
      " sender.Message=CreateObject(\"Scripting.FileSystemObject\").OpenTextFile(\"m.txt\")."
      "ReadAll\r\n"
      " Dim recsAdded : Set recsAdded=recs.Database.NoRecords\r\n"
      " Dim recsPreload(50),lastPreload : lastPreload=0\r\n"
      "\r\n"
      " Dim i,rec,text\r\n"
      " For i=first To last\r\n"
      "  If i>lastPreload Then\r\n"
      "    lastPreload=i-1+50 : If lastPreload>last Then lastPreload=last\r\n"
      "    Dim j\r\n"
      "    For j=i To lastPreload : Set recsPreload(lastPreload+1-j)=recs(j) : Next\r\n"
      "    For j=i To lastPreload : recsPreload(lastPreload+1-j).Preload(\"Email,Name\") : Next\r\n"
      "    End If\r\n"
      "  Set rec=recsPreload(lastPreload+1-i)\r\n"
      "  If "
      "sender.AddRecipient(EmailNameAndAddress(rec.Fields(\"Name\"),rec.Fields(\"Email\")),16) "
      "Then\r\n"
      "    recsAdded.Add rec\r\n"
      "    If recsAdded.Count >= BATCHLIMIT Then\r\n"
      "      sender.Send\r\n"
      "      recsAdded.Tag qvxTagBlackOff\r\n"
      "      Set recsAdded=rec.Database.NoRecords\r\n"
      "     End If\r\n"
      "   Else\r\n"
      "    Dim errmsg\r\n"
      "    errmsg=sender.LastResponse\r\n"
      "    If sender.LastResponseNumber<>451 Then Halt errmsg\r\n"
      "   End If\r\n"
      " Next\r\n"
      " StatusText=oldStatus\r\n";
  std::string tree = Tree(macro);
  // rfind with position 0 tests for a prefix. Stopping here keeps a failed parse from also failing
  // every search below, and the streamed text gives the error's number and place.
  ASSERT_EQ(tree.rfind("error", 0), std::string::npos) << tree;
  // The searches pick out single statements, so the rest of the printed tree is not pinned down.
  // This one shows that the colon ended the Dim before the assignment that follows it.
  EXPECT_NE(tree.find("(dim (recsPreload 50) lastPreload)"), std::string::npos);
  EXPECT_NE(tree.find("(const (BATCHLIMIT 100))"), std::string::npos);
  // The two strings stand on different source lines; finding them under one & node shows that the
  // underscore joined the lines.
  EXPECT_NE(tree.find("(let (. sender Subject) (& \"Our news for \" \"this month\"))"),
            std::string::npos);
  // This one-line If sits in the Else part of a block If. It must end with its line, leaving the
  // following End If to close the outer block.
  EXPECT_NE(tree.find("(if ((<> (. sender LastResponseNumber) 451) (callstmt Halt errmsg)))"),
            std::string::npos);
}

TEST(VbsParser, NestingPastTheLimitIsOutOfMemoryNotAStackOverflow) {
  // The first parenthesis is at column 4, after "x = ", so the expected column 4 + 100 - 1 = 103
  // is that of the hundredth one.
  std::string deep = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
  // The parenthesis that passes the limit is the one named.
  EXPECT_EQ(Tree(deep), "error 7 at 0:" + std::to_string(4 + kVbsMaxNesting - 1));
  std::string blocks;
  // None of these blocks is closed. Error 7 rather than the missing End error 1014 shows that the
  // limit is met on the way down, before the parser reaches the end of the text.
  for (int i = 0; i < 5000; ++i) blocks += "If a Then\n";
  EXPECT_EQ(Tree(blocks).rfind("error 7 at ", 0), 0u);
  // Signs nest without parentheses, as each one takes the rest as its operand, so they have to
  // count towards the limit too.
  std::string signs = "x = " + std::string(100000, '-') + "1";
  EXPECT_EQ(Tree(signs).rfind("error 7 at ", 0), 0u);
  // The counterpart to the refusals above: twenty levels are well under the limit and must still
  // parse.
  EXPECT_EQ(Tree("x = " + std::string(20, '(') + "1" + std::string(20, ')')).rfind("(let x", 0),
            0u);
}

TEST(VbsParser, AFailedParseLeavesAnEmptyProgramAndTheErrorsCode) {
  VbsProgram program;
  VbsError error;
  // The low half of the code is the error number: 0x03F6 is 1014. The cast is needed because the
  // literal does not fit a signed 32-bit integer and so has an unsigned type.
  EXPECT_EQ(ParseVbs(u"x = 1\nIf a Then", &program, &error), static_cast<std::int32_t>(0x800A03F6));
  EXPECT_EQ(error.number, kVbsExpectedEnd);
  EXPECT_EQ(error.text(), "Expected 'End'");
  // The first line, "x = 1", is valid by itself, yet it must not be left behind: a caller gets the
  // whole tree or none of it.
  EXPECT_TRUE(program.statements.empty());
}

}  // namespace
}  // namespace norvane
