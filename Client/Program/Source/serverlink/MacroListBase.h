#pragma once
// The scripting subsystem's abstract macro list and macro item, as the
// macro lists and menus see them. The file-based lists of the scripting
// subsystem and the server's lists (MacroListRequests.h) derive from them.
// Only what the lists share lives here: the items, their names, states and
// descriptions; how an item is read, edited and saved is the derived
// class's.
//
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "Platform/com/HResult.h"

namespace norvane {

class IRConv;
class MacroList;

class MacroListItem {
 public:
  static constexpr std::uint32_t kVisible = 0x1;
  static constexpr std::uint32_t kFolder = 0x2;
  static constexpr std::uint32_t kAttributeListed = 0x1;
  static constexpr std::uint32_t kAttributeReadOnly = 0x2;
  static constexpr std::uint32_t kStateGone = 0;
  static constexpr std::uint32_t kStateUnknown = 1;
  static constexpr std::uint32_t kStatePresent = 2;

  MacroListItem(const MacroListItem&) = delete;
  MacroListItem& operator=(const MacroListItem&) = delete;

  // Copies of the parts asked for (private heap; the caller frees them),
  // or a waiter told when they have arrived.
  [[nodiscard]] virtual HRESULT getContents(char** description, char** text, IRConv** waiter) = 0;
  [[nodiscard]] virtual HRESULT openForEdit(IRConv** out, bool flagA, bool flagB,
                                            bool deleteFlag) = 0;
  [[nodiscard]] virtual HRESULT rename(IRConv** out, const char* newName) = 0;
  [[nodiscard]] virtual HRESULT create(IRConv** out, const char* name) = 0;
  virtual void closeEdit() = 0;
  [[nodiscard]] virtual HRESULT save(const char* description, const char* text) = 0;
  virtual void setContents(const char* description, const char* text) = 0;
  virtual const char* language() const = 0;
  virtual ~MacroListItem();
  // A change notice with this name hash: the item's contents go stale.
  virtual void flush(std::uint8_t hash) = 0;
  // The name as the store knows it, in a private-heap text (null when
  // memory runs out).
  virtual char* fullName(const char* name) const = 0;

  MacroListItem* next() const { return next_; }
  MacroList* list() const { return list_; }
  std::uint32_t flags() const { return flags_; }
  bool isFolder() const { return (flags_ & kFolder) != 0; }
  int kind() const { return kind_; }
  const char* name() const { return name_ != nullptr ? name_ : ""; }
  std::uint32_t attributes() const { return attributes_; }
  std::uint32_t state() const { return state_; }
  const char* description() const { return description_; }
  std::uint8_t nameHash() const { return nameHash_; }

  // The name and the hash of its full name; false when memory runs out.
  bool setName(const char* name);
  // The description (length bytes and a zero; null: none) and the state.
  void setDescription(const char* text, std::size_t length, std::uint32_t state);
  void setState(std::uint32_t state) { state_ = state; }
  void setFlags(std::uint32_t flags) { flags_ = flags; }
  void setAttributes(std::uint32_t attributes) { attributes_ = attributes; }

 protected:
  MacroListItem(MacroList* list, int kind) : list_(list), kind_(kind) {}

 private:
  friend class MacroList;

  MacroListItem* next_ = nullptr;
  MacroList* list_;
  std::uint32_t flags_ = 0;
  int kind_;
  char* name_ = nullptr;
  std::uint32_t attributes_ = 0;
  std::uint32_t state_ = kStateUnknown;
  char* description_ = nullptr;
  std::uint8_t nameHash_ = 0;
};

class MacroList {
 public:
  static constexpr int kKindGroup = 2;
  static constexpr int kKindDatabase = 3;

  MacroList(const MacroList&) = delete;
  MacroList& operator=(const MacroList&) = delete;

  virtual MacroListItem* findItem(const char* name) = 0;
  virtual ~MacroList();
  virtual MacroListItem* addItem(const char* name) = 0;
  virtual MacroListItem* addFolder(const char* name) = 0;

  void deleteAllItems();
  MacroListItem* firstItem() const { return items_; }
  std::uint32_t changeCounter() const { return changeCounter_; }
  void countChange() { ++changeCounter_; }
  bool stale() const { return stale_; }
  void setStale(bool stale) { stale_ = stale; }
  const char* filePath() const { return filePath_; }
  int kind() const { return kind_; }

 protected:
  explicit MacroList(int kind) : kind_(kind) {}
  // Puts the item at the end of the list, which owns it from then on.
  void link(MacroListItem* item);

 private:
  std::uint32_t changeCounter_ = 0;
  bool stale_ = false;
  const char* filePath_ = nullptr;  // null for lists kept on a server
  MacroListItem* items_ = nullptr;
  int kind_;
};

}  // namespace norvane
