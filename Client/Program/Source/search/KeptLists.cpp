/*
 * Stores sets of records under terms, either in a tree of the local file or by sending them to the
 * server. A term is first turned into an index key, and that check comes before anything is stored
 * or sent. The root of the private tree lives in the database's conversation and changes as terms
 * come and go. Listing, clearing, copying and pruning first gather the terms with
 * CollectKeptEntries and then work through that list, so they can change trees without disturbing
 * a walk.
 */
#include "Client/Program/Source/search/KeptLists.h"

#include <cstring>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/KeptTermTree.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane::selection {

namespace {

// Owns its copy of the key; records is just the address of the term's record tree, whose blocks
// stay in the file.
struct KeptEntry {
  std::vector<uint8_t> key;  // 0x00 and the term's key
  TreeAddress records;
};

// The kept terms of the tree at root, in key order, up to the first key
// that does not start with 0x00 (keys of 1 to 65 bytes; longer ones are
// passed over). They are gathered first because the work done with each
// reads and writes other trees of the file.
Status CollectKeptEntries(LLFCB* file, TreeAddress root, std::vector<KeptEntry>* entries) {
  entries->clear();
  if (root.offsetByte == kAddressNone) return kStatusOk;
  BlockFileTreeItems items(*file);
  IndexCursor cursor(&items, kCursorBorrowed);
  // The data of an entry are a packed tree address, so their length must be the address width of
  // this file.
  cursor.dataLength_ = items.addressWidth();
  cursor.root_ = root;
  for (;;) {
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    const uint8_t* data = nullptr;
    const Status st = cursor.step(&key, &keyLength, &data, nullptr, 1, nullptr);
    if (st == kStatusNoFurtherIndexEntry) return kStatusOk;
    // The entries gathered so far stay in the list; the callers return the status without using
    // them.
    if (st != kStatusOk) return st;
    // Kept keys start with 0x00 and so sort before all others, which lets the first different key
    // end the walk. The length test comes first because an empty key has no byte to look at.
    if (keyLength == 0 || key[0] != kKeptTermByte) return kStatusOk;
    if (keyLength > kMaxKeptTermKey) continue;
    entries->push_back(
        {std::vector<uint8_t>(key, key + keyLength), UnpackTreeAddress(cursor.dataLength_, data)});
  }
}

ROpenDataFile* ConversationOf(LFCB* database) {
  return database != nullptr ? database->conversation : nullptr;
}

}  // namespace

Status KeepTerm(LFCB* database, LLFCB* privateFile, TermRules* rules, BMCB* bitmap,
                const char16_t* text, size_t length, bool append) {
  size_t count = length;
  const char32_t* points = nullptr;
  const size_t n = text != nullptr ? Utf16ToUtf32(&points, text, &count) : 0;
  // Null text or a failed conversion becomes an empty string, which KeepTermCodepoints refuses
  // with kStatusDamagedFormat.
  const std::u32string copy(points != nullptr ? points : U"", points != nullptr ? n : 0);
  return KeepTermCodepoints(database, privateFile, rules, bitmap, copy.data(), copy.size(), append);
}

// The checks run in a fixed order: the term, then the database, then its conversation. An unusable
// term is therefore reported even when there is no database, and a good term without a database
// ends in kStatusOk with nothing kept.
Status KeepTermCodepoints(LFCB* database, LLFCB* privateFile, TermRules* rules, BMCB* bitmap,
                          const char32_t* text, size_t count, bool append) {
  if (text == nullptr || count == 0) return kStatusDamagedFormat;
  uint8_t key[kMaxKeptTermKey];
  uint32_t keyLength = 0;
  const Status made = KeptTermKey(rules, text, count, key, &keyLength);
  if (made != kStatusOk) return made;
  if (database == nullptr) return kStatusOk;
  ROpenDataFile* conversation = ConversationOf(database);
  if (conversation == nullptr) return kStatusNotQueued;
  if (privateFile != nullptr) {
    // Passes the address of the conversation's own root, because adding the first term or removing
    // the last one changes it.
    return AddKeptRecords(privateFile, &conversation->keepRoot, bitmap, key, keyLength,
                          kKeptListKind, append, nullptr);
  }
  BMCB::tieToDatabase(bitmap, conversation);
  const char16_t* wide = nullptr;
  const size_t units = Utf32ToUtf16(&wide, text, count);
  if (wide == nullptr) return kStatusOutOfMemory;
  const std::u16string copy(wide, units);
  const char* stored = WideToTextStatic(copy.data(), static_cast<std::int64_t>(copy.size()));
  // The term has at least one codepoint here, so an empty result is treated as a failed
  // conversion.
  if (stored == nullptr || stored[0] == '\0') return kStatusOutOfMemory;
  return conversation->sendKeep(bitmap != nullptr ? bitmap->serverCopy() : nullptr, stored,
                                append ? 1 : 0);
}

Status AddKeptRecords(LLFCB* file, TreeAddress* keepRoot, const BMCB* bitmap, const uint8_t* key,
                      uint32_t keyLength, uint32_t listKind, bool append,
                      const TreeAddress* explicitRoot) {
  if (file == nullptr || keepRoot == nullptr) return kStatusOutOfMemory;
  BlockFileTreeItems items(*file);
  // A null bitmap is passed on as null and stands for no records; without append that removes the
  // term.
  return SetKeptTermRecords(&items, keepRoot, bitmap != nullptr ? &bitmap->bits() : nullptr, key,
                            keyLength, listKind, append, explicitRoot);
}

Status ListKeptTerms(LFCB* database, LLFCB* file, TermRules* rules, WindowHandle window,
                     uint32_t message, WParam parameter) {
  ROpenDataFile* conversation = ConversationOf(database);
  if (conversation == nullptr) return kStatusNothingToDo;
  // A missing file counts as a failure only if there is a window waiting for the terms.
  if (file == nullptr) return window != 0 ? kStatusNotQueued : kStatusOk;
  std::vector<KeptEntry> entries;
  const Status st = CollectKeptEntries(file, conversation->keepRoot, &entries);
  if (st != kStatusOk) return st;
  if (entries.empty()) return kStatusNothingToDo;
  for (const KeptEntry& entry : entries) {
    // Without rules the key cannot be turned back into text, and the window gets an empty string
    // for each term.
    const char16_t* text = u"";
    if (rules != nullptr) {
      // Skips the leading 0x00, which is not part of the term's own key. The size is at least 1,
      // since empty keys are never gathered.
      rules->keyToTextUtf16(&text, entry.key.data() + 1, entry.key.size() - 1, nullptr, nullptr);
    }
    SendMessage(window, message, parameter, reinterpret_cast<LParam>(text));
  }
  return kStatusOk;
}

Status ClearKeptTerms(TreeAddress* keepRoot, LLFCB* file) {
  if (keepRoot == nullptr || file == nullptr) return kStatusOk;
  std::vector<KeptEntry> entries;
  Status st = CollectKeptEntries(file, *keepRoot, &entries);
  if (st != kStatusOk) return st;
  BlockFileTreeItems items(*file);
  // The record trees go first: their roots are stored in the keep tree and could not be found once
  // it is deleted.
  for (const KeptEntry& entry : entries) {
    IndexCursor records(&items, kCursorBorrowed);
    // Record trees have 3-byte keys and no data, unlike the keep tree below, whose data are
    // addresses.
    records.keyLength_ = kKeptListKind;
    records.root_ = entry.records;
    st = records.deleteTree();
    if (st != kStatusOk) return st;
  }
  IndexCursor terms(&items, kCursorBorrowed);
  terms.dataLength_ = items.addressWidth();
  terms.root_ = *keepRoot;
  st = terms.deleteTree();
  // The caller's root is emptied only after the tree has been deleted, so on an error it still
  // names the tree.
  if (st == kStatusOk) *keepRoot = TreeAddress{};
  return st;
}

Status CopyKeptTerms(LLFCB* destination, TreeAddress* destinationRoot, LLFCB* source,
                     TreeAddress sourceRoot, uint32_t listKind) {
  *destinationRoot = TreeAddress{};
  // The destination root is already empty at this point, so a missing file on either side gives an
  // empty copy and no error.
  if (destination == nullptr || source == nullptr) return kStatusOk;
  std::vector<KeptEntry> entries;
  Status st = CollectKeptEntries(source, sourceRoot, &entries);
  if (st != kStatusOk) return st;
  BMCB* records = BMCB::create();
  if (records == nullptr) return kStatusOutOfMemory;
  for (const KeptEntry& entry : entries) {
    // One bitmap serves all terms, so it must be emptied or a term would also get the records of
    // those before it.
    BMCB::clear(records, true);
    st = BMCB::readKeys(records, nullptr, source, entry.records, listKind, 0, nullptr, false);
    if (st == kStatusOk) {
      st = AddKeptRecords(destination, destinationRoot, records, entry.key.data(),
                          static_cast<uint32_t>(entry.key.size()), listKind, false, nullptr);
    }
    // Breaks instead of returning so that the bitmap is released. Terms copied before the error
    // stay in the destination.
    if (st != kStatusOk) break;
  }
  BMCB::release(records);
  return st;
}

}  // namespace norvane::selection

namespace norvane {

Status ROpenDataFile::pruneKeptAndTags(LLFCB* file, const selection::BMCB* existing) {
  if (file == nullptr) return kStatusOk;
  std::vector<selection::KeptEntry> entries;
  Status st = selection::CollectKeptEntries(file, keepRoot, &entries);
  if (st != kStatusOk) return st;
  selection::BMCB* work = selection::BMCB::create();
  if (work == nullptr) return kStatusOutOfMemory;
  // Each pass may change the tree at keepRoot, even remove a term from it, which is possible
  // because the entries were gathered beforehand.
  for (const selection::KeptEntry& entry : entries) {
    selection::BMCB::clear(work, true);
    // A term whose records cannot be read is left as it is.
    if (selection::BMCB::readKeys(work, nullptr, file, entry.records, selection::kKeptListKind, 0,
                                  nullptr, false) != kStatusOk) {
      continue;
    }
    // Leaves the records found in both bitmaps. With 1 and 3 existing, a list of 1, 2, 3 becomes
    // 1, 3; a list of just 4 becomes empty, and storing it without append removes the term.
    st = selection::BMCB::maskWith(work, existing, false);
    if (st == kStatusOk) {
      st = selection::AddKeptRecords(file, &keepRoot, work, entry.key.data(),
                                     static_cast<uint32_t>(entry.key.size()),
                                     selection::kKeptListKind, false, nullptr);
    }
    if (st != kStatusOk) break;
  }
  selection::BMCB::release(work);
  if (st != kStatusOk) return st;
  // The tags are pruned also when no term was kept: a tag of a record that
  // is gone would otherwise stay.
  return keepTagsInBoth(existing);
}

}  // namespace norvane
