// Reads stored merge texts of any form (a loaded format's bytes) back into
// the editable form, and compiles that and the raw bytes as editable text:
// whatever the compiler accepts must be a stored form the engine's and the
// renderer's reader walk to its end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Engine/storage/shared/FormatBlobItems.h"

using namespace norvane;
using namespace norvane::designer;

namespace {

// An editor with fields 1 ("A") and 200 ("Town") and a usable extra text.
FormatEditor& Editor() {
  static FormatEditor* editor = [] {
    auto* made = new FormatEditor;
    made->flags = kEditorExtraTextUsable;
    for (const auto& [number, name] : {std::pair<int16_t, const char*>{1, "A"}, {200, "Town"}}) {
      auto* field = static_cast<FEDField*>(CreateLinkedObject(made, kKindField));
      field->identifier = number;
      field->name = new char[std::char_traits<char>::length(name) + 1];
      std::char_traits<char>::copy(field->name, name, std::char_traits<char>::length(name) + 1);
    }
    return made;
  }();
  return *editor;
}

void CompileAndWalk(std::string text) {
  std::vector<uint8_t> stored;
  const int32_t size = CompileMergeText(&Editor(), &text, &stored);
  if (size < 0) return;
  if (static_cast<size_t>(size) != stored.size() || size > kMostStoredMergeBytes) std::abort();
  MergeTextWalk walk(stored.data(), stored.size());
  MergeRun run;
  while (walk.next(&run)) {
  }
  if (!walk.ended() || walk.damaged() || walk.consumed() != stored.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string editable = StoredToEditable(&Editor(), data, size);
  CompileAndWalk(editable);
  CompileAndWalk(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
