// SearchSpec::toText: the program written back as the text a user would
// type, so that reading the text gives the same program again.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/search/SearchBinding.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {

namespace {

const char16_t* operatorText(SearchOp op) {
  switch (op) {
    case SearchOp::And:
      return u"+";
    case SearchOp::Or:
      return u"";
    case SearchOp::AndNot:
      return u"- ";
    default:
      return u"*";
  }
}

class TextWriter {
 public:
  TextWriter(const SearchSpec& spec, TermRules* rules,
             const std::vector<wire::SelectionNode>& nodes, std::u16string* out)
      : spec_(spec), rules_(rules), nodes_(nodes), out_(*out) {}

  void write(uint32_t index, int contextLeft, int contextRight, bool wrap) {
    const SearchStep& step = spec_.program[index];
    const BindingStrength own = BindingOf(step.op);
    if (wrap || own.right < contextLeft || own.left < contextRight) {
      out_ += u'(';
      write(index, 0, 0, false);
      out_ += u')';
      return;
    }
    if (step.op == SearchOp::Push) {
      writePush(step);
      return;
    }
    const wire::SelectionNode& node = nodes_[index];
    const size_t start = out_.size();
    write(node.left, contextLeft, own.left, false);
    if (out_.size() > start) out_ += u' ';
    out_ += operatorText(step.op);
    const size_t rightStart = out_.size();
    // A right operand that binds no more tightly on its left than this
    // operator would be read back as this operator's left; one whose text
    // would begin with an operator (every record searched) would read as
    // two operators in a row.
    const BindingStrength right = BindingOf(spec_.program[node.right].op);
    const bool wrapRight = right.left <= own.left || beginsWithEveryRecord(node.right);
    write(node.right, own.right, contextRight, wrapRight);
    if (step.op == SearchOp::AndNot) {
      const bool digit =
          rightStart < out_.size() && out_[rightStart] >= u'0' && out_[rightStart] <= u'9';
      if (!digit) out_.erase(rightStart - 1, 1);  // a -b, but a - 5
    }
  }

 private:
  // True when the subtree's leftmost step is a Push of every record below
  // an operator: its text begins with that operator.
  bool beginsWithEveryRecord(uint32_t index) const {
    if (spec_.program[index].op == SearchOp::Push) return false;
    while (spec_.program[index].op != SearchOp::Push) index = nodes_[index].left;
    return spec_.program[index].a == -1;
  }

  void writePush(const SearchStep& step) {
    if (step.a == -1) return;
    if (step.b == 0) {
      writeMember(spec_.conditions[step.a]);
      return;
    }
    out_ += u'"';
    for (int32_t i = 0; i < step.b; ++i) {
      if (i > 0) out_ += u' ';
      writeMember(spec_.conditions[step.a + i]);
    }
    out_ += u'"';
  }

  void writeMember(const SearchCondition& condition) {
    if ((condition.flags & kConditionGap) != 0) {
      const long least = decimal(condition.low());
      const long most = decimal(condition.high());
      if (least == 0 && most == 0) {
        out_ += u"...";
      } else if (least == 1 && most == 1) {
        out_ += u'*';
      } else {
        out_ += u"..";
        for (const char c : std::to_string(most)) out_ += static_cast<char16_t>(c);
      }
      return;
    }
    const std::u16string low = keyText(condition.low());
    if ((condition.flags & kConditionRange) == 0) {
      out_ += low;
      return;
    }
    const std::u16string high = keyText(condition.high());
    // The high end of a number prefix reads back as the prefix itself.
    if ((condition.high()[0] & 0x80) != 0 && !high.empty() && high.back() == u'*') {
      out_ += high;
      return;
    }
    out_ += low;
    out_ += u':';
    out_ += high;
  }

  // The decimal text of a gap's bound (NUL-terminated within its key).
  static long decimal(const uint8_t* key) {
    char text[kConditionKeySize];
    std::memcpy(text, key, kConditionKeySize - 1);
    text[kConditionKeySize - 1] = '\0';
    return std::strtol(text, nullptr, 10);
  }

  // A key's text; the key ends at its NUL or at its first 0xFF byte.
  std::u16string keyText(const uint8_t* key) const {
    if (rules_ == nullptr) return {};
    size_t length = 0;
    while (length < kConditionKeySize - 1 && key[length] != 0 && key[length] != 0xFF) ++length;
    const char16_t* text = nullptr;
    const size_t count = rules_->keyToTextUtf16(&text, key, length, nullptr, nullptr);
    return std::u16string(text, count);
  }

  const SearchSpec& spec_;
  TermRules* rules_;
  const std::vector<wire::SelectionNode>& nodes_;
  std::u16string& out_;
};

// The number of levels of the linked tree (a parent lies after its
// children).
size_t depthOf(const std::vector<wire::SelectionNode>& nodes) {
  std::vector<size_t> depth(nodes.size(), 1);
  size_t deepest = 1;
  for (size_t i = nodes.size() - 1; i-- > 0;) {
    depth[i] = depth[nodes[i].parent] + 1;
    if (depth[i] > deepest) deepest = depth[i];
  }
  return deepest;
}

}  // namespace

const char16_t* SearchSpec::toText(const SearchSpec& spec, TermRules* rules, size_t* length) {
  static std::u16string text;
  text.clear();
  std::vector<wire::SelectionNode> nodes;
  if (programNodes(spec, &nodes) && depthOf(nodes) <= kMaxTextDepth) {
    TextWriter writer(spec, rules, nodes, &text);
    writer.write(static_cast<uint32_t>(spec.stepCount - 1), 0, 0, false);
  }
  if (length != nullptr) *length = text.size();
  return text.c_str();
}

}  // namespace norvane
