/*
 * Lays out the history as lines of text on a printer's device context and runs the print job
 * around them. PrintHistoryPages starts the document, makes three fonts and hands the items to a
 * HistoryPages object, which keeps the current height on the page and opens and closes pages as
 * lines need room. A failure in a page call travels back as false through each step, and the job
 * is then aborted instead of ended. Page and job endings go through the caller's
 * HistoryPrintCalls, while StartDoc is called directly.
 */
#include "Client/Program/Source/windows/HistoryPrinting.h"

#include <cstring>

#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane::windows {
namespace {

constexpr char kHistoryDocumentName[] = "Norvane history of selections";

// The font must be selected to be measured, and the earlier one is put back. The fallback of 1
// keeps the lines moving down the page when measuring fails.
int lineHeight(DcHandle dc, GdiHandle font) {
  const GdiHandle old = SelectObject(dc, font);
  TextMetrics metrics;
  const bool measured = GetTextMetrics(dc, &metrics);
  SelectObject(dc, old);
  return measured ? metrics.height + metrics.externalLeading : 1;
}

// The pages of one print job; every drawing step asks for room first and
// starts a new page when the current one has none.
class HistoryPages {
 public:
  // title and calls are kept as references and the fonts as handles, so the caller must keep them
  // all alive while the pages are printed.
  HistoryPages(DcHandle dc, const HistoryPrintCalls& calls, const std::u16string& title,
               GdiHandle body, GdiHandle italic, GdiHandle terms)
      : dc_(dc), calls_(calls), title_(title), body_(body), italic_(italic), terms_(terms) {
    bodyLine_ = lineHeight(dc, body);
    italicLine_ = lineHeight(dc, italic);
    termLine_ = lineHeight(dc, terms);
    right_ = GetDeviceCaps(dc, kHorzRes);
    // Keeps one body line free at the foot for the "Continued..." text.
    bottom_ = GetDeviceCaps(dc, kVertRes) - bodyLine_;
    // Dots per inch divided by 4 is a quarter of an inch: 150 at 600 dpi.
    indent_ = GetDeviceCaps(dc, kLogPixelsX) / 4;
    char16_t continued[64] = {};
    LoadInstalledUiStringW(IDS_HISTORY_CONTINUED, continued, 64);
    continued_ = continued;
  }

  // Takes two lines and draws the text half a line down, centred in them. With a line of 20 at
  // height 100, the text starts at 110 and the next item at 140.
  bool level(const std::u16string& text) {
    if (!room(2 * italicLine_)) return false;
    draw(italic_, 0, y_ + italicLine_ / 2, text);
    y_ += 2 * italicLine_;
    return true;
  }
  bool entry(const std::u16string& text) {
    if (!room(bodyLine_)) return false;
    draw(body_, 0, y_, text);
    y_ += bodyLine_;
    return true;
  }
  bool term(const std::u16string& text) {
    if (!room(termLine_)) return false;
    draw(terms_, indent_, y_, text);
    y_ += termLine_;
    return true;
  }
  // Adds half a line of space without asking for room; the next line drawn makes that check.
  void termsEnded() { y_ += termLine_ / 2; }
  // With no items no page was ever started, so there is none to end and the result is true.
  bool finish() { return !inPage_ || calls_.endPage(dc_) > 0; }

 private:
  // Closes a full page with its footer and opens the next one with the title. A new page returns
  // true without comparing the height again, so an item taller than a page is still drawn once and
  // cannot start pages forever.
  bool room(int height) {
    if (inPage_ && y_ + height <= bottom_) return true;
    if (inPage_) {
      // Every page but the last says that the history goes on.
      const GdiHandle old = SelectObject(dc_, italic_);
      Rect footer{0, bottom_, right_, bottom_ + bodyLine_};
      DrawText(dc_, continued_, &footer, kDtRight | kDtSingleLine | kDtNoClip | kDtNoPrefix);
      SelectObject(dc_, old);
      if (calls_.endPage(dc_) <= 0) return false;
    }
    if (calls_.startPage(dc_) <= 0) return false;
    inPage_ = true;
    draw(body_, 0, 0, title_);
    // The list begins at the third body line, below the title: at 60 when the line is 20.
    y_ = 3 * bodyLine_;
    return true;
  }
  void draw(GdiHandle font, int x, int y, const std::u16string& text) {
    const GdiHandle old = SelectObject(dc_, font);
    TextOut(dc_, x, y, text);
    SelectObject(dc_, old);
  }

  DcHandle dc_;
  const HistoryPrintCalls& calls_;
  const std::u16string& title_;
  GdiHandle body_;
  GdiHandle italic_;
  GdiHandle terms_;
  std::u16string continued_;
  int bodyLine_ = 1;
  int italicLine_ = 1;
  int termLine_ = 1;
  int right_ = 0;
  int bottom_ = 0;
  int indent_ = 0;
  int y_ = 0;
  bool inPage_ = false;
};

bool printItems(HistoryPages& pages, const std::vector<HistoryPrintItem>& items) {
  for (const HistoryPrintItem& item : items) {
    if (item.level) {
      if (!pages.level(item.text)) return false;
      continue;
    }
    if (!pages.entry(item.text)) return false;
    if (item.terms.empty()) continue;
    for (const std::u16string& term : item.terms) {
      if (!pages.term(term)) return false;
    }
    pages.termsEnded();
  }
  return pages.finish();
}

}  // namespace

const HistoryPrintCalls& DefaultHistoryPrintCalls() {
  static const HistoryPrintCalls calls{&StartPage, &EndPage, &EndDoc, &AbortDoc};
  return calls;
}

LogFont HistoryPrintFont(DcHandle dc) {
  LogFont font;
  // A sixth of an inch in device dots: 100 at 600 dpi.
  font.height = GetDeviceCaps(dc, kLogPixelsY) / 6;
  font.weight = kFwNormal;
  font.pitchAndFamily = kVariablePitch | kFfSwiss;
  // The size of the literal includes its closing zero, so the name is copied terminated.
  std::memcpy(font.faceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
  return font;
}

bool PrintHistoryPages(DcHandle dc, const std::u16string& title,
                       const std::vector<HistoryPrintItem>& items, const LogFont& font,
                       const std::string& output, const HistoryPrintCalls& calls) {
  // Nothing has been created yet, so a document that does not start needs neither an abort nor any
  // font deleted.
  if (StartDoc(dc, DocInfo{kHistoryDocumentName, output}) <= 0) return false;
  LogFont italicForm = font;
  italicForm.italic = 1;
  LogFont termForm = font;
  // Four fifths of the body height: 80 for a body of 100. The multiplication comes first to keep
  // the integer division from losing it.
  termForm.height = font.height * 4 / 5;
  const GdiHandle body = CreateFontIndirect(font);
  const GdiHandle italic = CreateFontIndirect(italicForm);
  const GdiHandle terms = CreateFontIndirect(termForm);
  HistoryPages pages(dc, calls, title, body, italic, terms);
  const bool printed = printItems(pages, items);
  // A job whose page failed is abandoned, not left open on the printer.
  const bool ended = printed ? calls.endDoc(dc) > 0 : (calls.abortDoc(dc), false);
  // The fonts go only after the job has ended or been aborted, and on both paths.
  DeleteObject(body);
  DeleteObject(italic);
  DeleteObject(terms);
  return ended;
}

}  // namespace norvane::windows
