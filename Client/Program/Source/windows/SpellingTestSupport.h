#pragma once
// For the spelling tests of this folder: a lexicon folder of small
// dictionaries made for the test, and field texts written as strings (a
// space stands for a separator cell).

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/SpellingSession.h"
#include "Platform/spelling/SpellingEngine.h"
#include "Platform/spelling/SpellingTestDictionaries.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::windows_test {

// A text of cells from bytes (UTF-8 when utf8), a space becoming a
// separator; one reference, released by the holder.
class TestText {
 public:
  explicit TestText(const std::string& bytes, bool utf8 = false)
      : text_(AttributedText::create(utf8 ? 1 : 0)) {
    std::basic_string<TextCell> cells;
    for (const unsigned char c : bytes) cells += MakeCell(c == ' ' ? 3 : c, 0);
    text_->setCells(cells.data(), static_cast<std::int32_t>(cells.size()));
  }
  ~TestText() { text_->release(); }
  TestText(const TestText&) = delete;
  TestText& operator=(const TestText&) = delete;
  AttributedText* get() const { return text_; }

  // The marks as digits, one a cell ('0' beyond the mark array).
  std::string marks() const {
    std::string out;
    for (std::int32_t i = 0; i < text_->length(); ++i) {
      const bool inside = text_->marks() != nullptr && i < text_->markCapacity();
      out += static_cast<char>('0' + (inside ? text_->marks()[i] : 0));
    }
    return out;
  }

 private:
  AttributedText* text_;
};

// Empties the process-wide ignore-all list at the end.
struct SpellingWordListGuard {
  ~SpellingWordListGuard() { windows::IgnoreAllWords().replace(u""); }
};

using spelling::testing::SpellingFolderTest;

}  // namespace norvane::windows_test
