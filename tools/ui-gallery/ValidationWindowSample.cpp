/*
 * Produces a picture of the Validation window by running a real save check on a made-up card. A
 * format file built in memory supplies the rules, a small host supplies the field texts, and the
 * validator compares the two and fills the window. The order matters: rules are selected and texts
 * set before the validator is built, and the window is shown only after the check.
 */
#include "tools/ui-gallery/ValidationWindowSample.h"

#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <map>
#include <string>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/ValidationWindow.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"
#include "tools/engine-probe/RecordLoader.h"

namespace norvane {
namespace {

// The texts of the sample's fields, words separated by separator cells.
class SampleHost final : public windows::ValidationHost {
 public:
  // The map holds the pointers that create() returned, and they are given back here, so the host
  // must outlive the validator that reads them.
  ~SampleHost() override {
    for (auto& [field, text] : texts_) text->release();
  }
  void setText(int field, const std::string& words) {
    std::vector<TextCell> cells;
    for (char c : words) {
      // A space becomes cell value 2, the separator. The cast keeps characters above 127 from
      // turning negative where char is signed.
      cells.push_back(MakeCell(c == ' ' ? 2 : static_cast<std::uint8_t>(c), cell_marks::kMarked));
    }
    AttributedText* text = AttributedText::create(0);
    text->setCells(cells.data(), static_cast<std::int32_t>(cells.size()));
    texts_[field] = text;
  }
  AttributedText* fieldText(int field) override {
    // Looking up with find avoids adding a null entry, on which the destructor would call release.
    auto found = texts_.find(field);
    return found != texts_.end() ? found->second : nullptr;
  }
  void beep(std::uint32_t) override {}

 private:
  std::map<int, AttributedText*> texts_;
};

}  // namespace

int ShowValidationWindowSample(WindowHandle owner, const char* pngFile, void (*settle)(int)) {
  const std::vector<std::uint8_t> blob = probe::CardFormatFileBlob(
      {"title", "colour", "code"}, {}, {{"colour", 0, "red green blue"}, {"code", 6, "2:4"}});
  formats::FormatFile* file = formats::FormatFile::create();
  if (file == nullptr || formats::ReadFormatFileBlob(blob.data(), blob.size(), file) != kStatusOk) {
    std::fprintf(stderr, "ui-gallery: the sample's format file cannot be read\n");
    return 2;
  }
  file->selectTermRules();
  SampleHost host;
  // Numbers follow the order of the names in the blob, from 1. "purple" is not in the word list,
  // and "AB-12345" has 8 characters against a range of 2 to 4.
  host.setText(1, "Garden chair");
  host.setText(2, "purple");
  host.setText(3, "AB-12345");
  // Stays 2 unless the window is shown.
  int status = 2;
  {
    // The inner block ends the window first and then the validator, before the format file they
    // work from is released.
    windows::RecordValidator validator;
    validator.setHost(&host);
    validator.build(file);
    validator.resetAll(true);
    validator.checkBeforeSave(0, false);
    windows::ValidationWindow window(&validator, owner);
    if (window.show(validator.shownBySave())) {
      settle(500);
      const QPixmap picture = WidgetOfWindow(window.window)->grab();
      // 3 marks a picture that was grabbed but could not be saved.
      status = picture.save(QString::fromLocal8Bit(pngFile), "PNG") ? 0 : 3;
      std::printf("the Validation window of a refused save: %dx%d pixels -> %s\n", picture.width(),
                  picture.height(), pngFile);
    }
  }
  formats::FormatFile::release(file);
  return status;
}

}  // namespace norvane
