/*
 * Holds the editor's definitions twice: an owning list in edit-list order, and plain pointers to
 * the same objects in the order shown. Sorting moves only the pointers, so store() can write the
 * list back in its own order whatever the user sorted by. load() must come first, and add() and
 * remove() have to change both together. Since each definition is allocated separately, pointers
 * to it stay valid until it is removed or the list is loaded again.
 */
#include "Client/Program/Source/frame/customise/KeystrokeRows.h"

#include <algorithm>
#include <tuple>

namespace norvane {
namespace {

constexpr std::uint16_t kTabKey = 0x09;
constexpr std::uint16_t kEnterKey = 0x0D;

// For example 0x0B and 0x09 both give 0x09, Ctrl with a virtual key.
std::uint8_t Compared(std::uint8_t modifiers) {
  return static_cast<std::uint8_t>(modifiers & ~kKeyIgnoredBit);
}

}  // namespace

bool SameKeystroke(const KeystrokeDefinition& a, const KeystrokeDefinition& b) {
  return a.edit.entry.key == b.edit.entry.key &&
         Compared(a.edit.entry.modifiers) == Compared(b.edit.entry.modifiers);
}

bool EditingContextAllowed(std::uint8_t modifiers, std::uint16_t key) {
  // Without the virtual bit the key is a character. Shift+Tab, 0x05, passes this line but has
  // neither Ctrl nor Alt and is refused below; Ctrl+Enter, 0x09, is allowed.
  if ((modifiers & kKeyVirtual) == 0) return false;
  const bool shiftAtMost = (modifiers & (kKeyCtrl | kKeyAlt)) == 0;
  return !(shiftAtMost && (key == kTabKey || key == kEnterKey));
}

void KeystrokeRows::load(const std::vector<ShortcutEdit>& list) {
  definitions_.clear();
  rows_.clear();
  sortColumn_ = -1;
  for (const ShortcutEdit& edit : list) {
    auto definition = std::make_unique<KeystrokeDefinition>();
    definition->edit = edit;
    definition->macro = !edit.macroName.empty();
    rows_.push_back(definition.get());
    definitions_.push_back(std::move(definition));
  }
}

void KeystrokeRows::store(std::vector<ShortcutEdit>* list) const {
  list->clear();
  for (const auto& definition : definitions_) {
    // Works on a copy, so the clearing below does not reach the definition still held here.
    ShortcutEdit edit = definition->edit;
    if (!definition->macro) {
      edit.macroName.clear();
    } else if (edit.macroName.empty()) {
      // A macro never named does nothing.
      edit.entry.command = 0;
    }
    list->push_back(std::move(edit));
  }
}

// Callers may pass -1 for no selection, or an index past the end, and get null.
KeystrokeDefinition* KeystrokeRows::row(int index) const {
  return index >= 0 && index < count() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

int KeystrokeRows::rowOf(const KeystrokeDefinition* definition) const {
  const auto at = std::find(rows_.begin(), rows_.end(), definition);
  return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

void KeystrokeRows::sortBy(int column) {
  auto keystroke = [](const KeystrokeDefinition* d) {
    return std::make_tuple(d->edit.entry.key, Compared(d->edit.entry.modifiers), d->level());
  };
  auto level = [](const KeystrokeDefinition* d) {
    return std::make_tuple(d->level(), d->edit.entry.key, Compared(d->edit.entry.modifiers));
  };
  std::uint32_t context = 0;
  switch (column) {
    case kSortKeystroke:
      std::stable_sort(rows_.begin(), rows_.end(),
                       [&](auto* a, auto* b) { return keystroke(a) < keystroke(b); });
      break;
    case kSortLevel:
      std::stable_sort(rows_.begin(), rows_.end(),
                       [&](auto* a, auto* b) { return level(a) < level(b); });
      break;
    case kSortViewing:
      context = kKeyContextViewing;
      break;
    case kSortEditing:
      context = kKeyContextEditing;
      break;
    case kSortNoDatabase:
      context = kKeyContextNoDatabase;
      break;
    default:
      // Any other column, such as Action, leaves both the order and the remembered sort column
      // alone.
      return;
  }
  if (context != 0) {
    // Those without the context first.
    std::stable_sort(rows_.begin(), rows_.end(), [context](auto* a, auto* b) {
      return (a->contexts() & context) == 0 && (b->contexts() & context) != 0;
    });
  }
  sortColumn_ = column;
}

// Looks only at the other definitions, not at whether the row itself has the context.
CheckShade KeystrokeRows::shade(int index, std::uint32_t context) const {
  const KeystrokeDefinition* definition = row(index);
  if (definition == nullptr) return CheckShade::kNormal;
  bool clash = false;
  for (const auto& other : definitions_) {
    if (other.get() == definition || (other->contexts() & context) == 0 ||
        !SameKeystroke(*other, *definition))
      continue;
    // Returns at once, so being shadowed outranks a clash found earlier. A lower definition that
    // may be overridden counts as neither: with Ctrl+J at levels 0 and 2, the built-in row clashes
    // and the workspace's is normal.
    if (other->level() < definition->level() && !other->overridable()) return CheckShade::kShadowed;
    if (other->level() >= definition->level()) clash = true;
  }
  return clash ? CheckShade::kClash : CheckShade::kNormal;
}

int KeystrokeRows::add(int afterRow, int level) {
  auto definition = std::make_unique<KeystrokeDefinition>();
  definition->edit.entry.kind = level;
  if (const KeystrokeDefinition* from = row(afterRow); from != nullptr) {
    definition->edit.entry.contexts = from->contexts();
    // Only the override bit is taken over; key, modifiers and command stay at their defaults.
    definition->edit.entry.flags = from->edit.entry.flags & kShortcutDefault;
    definition->edit.macroLocation = from->edit.macroLocation;
  }
  KeystrokeDefinition* made = definition.get();
  // In list order after the definition it was added after.
  const KeystrokeDefinition* after = row(afterRow);
  // Stays at the end when no row was given, since no owned pointer equals null.
  auto place = definitions_.end();
  for (auto at = definitions_.begin(); at != definitions_.end(); ++at) {
    if (at->get() == after) {
      place = at + 1;
      break;
    }
  }
  definitions_.insert(place, std::move(definition));
  // The place shown can differ from the place in the list. The rows are not sorted again here.
  const int shownAt = afterRow >= 0 && afterRow < count() ? afterRow + 1 : count();
  rows_.insert(rows_.begin() + shownAt, made);
  return shownAt;
}

bool KeystrokeRows::remove(int index) {
  KeystrokeDefinition* definition = row(index);
  if (definition == nullptr) return false;
  rows_.erase(rows_.begin() + index);
  // Destroys the definition, so its row pointer has to be out of the shown order before this.
  std::erase_if(definitions_,
                [definition](const auto& owned) { return owned.get() == definition; });
  return true;
}

}  // namespace norvane
