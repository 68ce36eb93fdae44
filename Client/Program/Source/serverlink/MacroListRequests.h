#pragma once
// The macros kept on the server with a database: the two lists of a format
// file (MacroListHolder, the database's own and the group's), the request
// that loads a list, and the items that fetch a macro's description and
// text, lock it for editing, save, create, rename and delete it. The
// server's notices (S_MACRO_FLUSH_CACHE, S_CHANGED) and the contents
// (S_MACRO_GET) arrive on the format-file conversation.
//
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/MacroListBase.h"

namespace norvane {

// The safety level of a database's macros (1 to 5), by the host of its
// server (empty for the local engine) and the format file's name:
// installed by the frame at start-up. Until then no level is known (0).
using MacroTrustLookup = int (*)(const char* host, const char* database);
void InstallMacroTrustLookup(MacroTrustLookup lookup);

// A plain conversation of the macro requests: 1 sent, 2 on its reply (or,
// for the contents waiter, once the contents are in), (error << 16) | 3 on
// S_FAIL.
class MacroRequestConv final : public IRConv {
 public:
  MacroRequestConv(IRServer* server, const char* traceName, std::uint16_t doneCode)
      : IRConv(server, traceName), traceName_(traceName), doneCode_(doneCode) {}
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return traceName_; }

 private:
  const char* traceName_;
  std::uint16_t doneCode_;  // 0: completed by its owner
};

class MacroListItemDatabase final : public MacroListItem {
 public:
  // Item flags.
  static constexpr std::uint32_t kDescriptionRequested = 0x1;
  static constexpr std::uint32_t kTextRequested = 0x2;
  static constexpr std::uint32_t kStale = 0x4;
  static constexpr std::uint32_t kGroupItem = 0x8;

  // Null when memory runs out.
  static MacroListItemDatabase* make(MacroListHolder* list, RFORMATFILE* formatFile,
                                     bool groupItem);

  // S_OK with what was asked for copied out; E_FAIL when something had to
  // be asked for and no waiter was wanted; with a waiter, the contents
  // waiter (referenced) and S_OK. E_OUTOFMEMORY.
  [[nodiscard]] HRESULT getContents(char** description, char** text, IRConv** waiter) override;
  [[nodiscard]] HRESULT openForEdit(IRConv** out, bool flagA, bool flagB, bool deleteFlag) override;
  [[nodiscard]] HRESULT rename(IRConv** out, const char* newName) override;
  [[nodiscard]] HRESULT create(IRConv** out, const char* name) override;
  void closeEdit() override;
  // E_UNEXPECTED without an open lock.
  [[nodiscard]] HRESULT save(const char* description, const char* text) override;
  void setContents(const char* description, const char* text) override;
  const char* language() const override { return "VBScript"; }
  ~MacroListItemDatabase() override;
  void flush(std::uint8_t hash) override;
  char* fullName(const char* name) const override;

  // The contents of an S_MACRO_GET for this item.
  void receive(std::uint8_t flags, const char* description, std::size_t descriptionLength,
               const char* text, std::size_t textLength);

  // A contents request that cannot be answered: its waiter fails with the
  // status and the item asks again next time. Nothing without a request.
  void failRequest(std::uint32_t status);

  std::uint32_t itemFlags() const { return itemFlags_; }
  const char* text() const { return text_; }
  IRConv* contentsWaiter() const { return waiter_; }
  IRConv* lockRequest() const { return lock_; }

 private:
  MacroListItemDatabase(MacroListHolder* list, RFORMATFILE* formatFile, bool groupItem);

  MacroRequestConv* waiter_ = nullptr;
  char* text_ = nullptr;
  RFORMATFILE* formatFile_;
  std::uint32_t itemFlags_ = 0;
  MacroRequestConv* lock_ = nullptr;
};

// C_MACRO_RENAME from one full name to another: an empty old name creates
// a macro, an empty new name deletes one. S_OK, E_POINTER, E_OUTOFMEMORY or
// E_FAIL.
[[nodiscard]] HRESULT MacroRenameRequest(RFORMATFILE* formatFile, IRConv** out, const char* oldName,
                                         const char* newName);

// The load of one list: S_LIST entries become items (folders walked with
// entries ending in "/" and a lone "/"), S_END marks the list loaded.
class RListMacros final : public IRConv {
 public:
  static constexpr std::size_t kPathBytes = 300;

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RListMacros"; }
  void clearPath() { path_[0] = '\0'; }

 private:
  friend class RFORMATFILE;
  RListMacros(RFORMATFILE* formatFile, std::uint32_t which);
  void onEntry(const char* entry, std::size_t length);

  RFORMATFILE* formatFile_;  // not referenced: the file holds the request
  std::uint32_t which_;
  char path_[kPathBytes] = {};
};

}  // namespace norvane
