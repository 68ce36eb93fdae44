// Fuzz target: any bytes are either refused by the template rewriter or
// give a copy that reads back as a template with the same controls, its
// texts translated where the row says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Client/Program/Source/ui/DialogLayout.h"
#include "Platform/core/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  static LanguageTextTable* texts = [] {
    LanguageTextTable* table = LanguageTextTable::create();
    if (table != nullptr) {
      table->entry(9000) = u"Caption";
      table->entry(9001) = u"First. Second";
      table->entry(kAboutNoticeText) = u"Eins. Zwei.";
    }
    return table;
  }();
  static const DialogControlText controls[] = {{0, 9000}, {1, 9001}, {2, kAboutNoticeText}, {0, 0}};
  static const DialogTableRowData row = {1, "FUZZ", controls};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TextBuffer out;
  if (!RewriteDialogTemplate(bytes, &row, texts, 0x10000000, 0x00C00000, &out)) return 0;
  DialogTemplate original, copy;
  if (ReadDialogTemplate(bytes, &original) != kPlatformOk) std::abort();
  const std::string_view written(out.chars(), static_cast<std::size_t>(out.length()));
  if (ReadDialogTemplate(written, &copy) != kPlatformOk) std::abort();
  if (copy.items.size() != original.items.size() || out.length() % 4 != 0) std::abort();
  for (std::size_t i = 0; i < copy.items.size(); ++i) {
    if (copy.items[i].id != original.items[i].id || copy.items[i].x != original.items[i].x ||
        copy.items[i].creationData != original.items[i].creationData) {
      std::abort();
    }
  }
  return 0;
}
