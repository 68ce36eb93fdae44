#pragma once
// The password table of a block file of format version 4 or later: a
// B-tree in record slot 3 with 8-byte keys (compared as unsigned bytes) and
// 24-byte data. The database password is the key of the entry whose data
// is the marker (FF FF, then 22 zero bytes); the key is the password's
// 8-byte digest. The no-password digest stands for a database open to
// everyone, and is what a reader reports when there is no marker entry.
// Writers keep exactly one marker entry.
//
// A client proves the password without sending the digest: for a 32-bit
// challenge c the answer to a digest D is D XOR H, H being the 8-byte
// shift-register hash of c's 4 little-endian bytes. Digests and answers
// are never logged.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/shared/PasswordDigest.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

inline constexpr uint32_t kPasswordEntryDataBytes = 24;

// The key of the marker entry: 0; 18 below format version 4; 17 when the
// table or the marker entry is missing. On every failure out holds the
// no-password digest.
Status ReadPasswordDigest(DataFile* file, uint8_t out[kPasswordDigestBytes]);
// Makes digest (null: the no-password digest) the database password: 0,
// also without doing anything below format version 4; 4 for a read-only
// file; tree failures; the status of storing the table's root.
Status WritePasswordDigest(DataFile* file, const uint8_t* digest);
// True when the table has a marker entry with that key (null: the
// no-password digest); also true below format version 4 or without table.
bool HasPasswordEntry(DataFile* file, const uint8_t* digest);
// With answer null: whether the database is open to everyone. Otherwise
// whether answer proves the database password for the challenge. Every
// check passes below format version 4 or without a table.
bool CheckDatabasePassword(DataFile* file, const uint8_t* answer, uint32_t challenge);
// True when a has no marker entry (or no table), or b has a marker entry
// with a's digest.
bool SamePassword(DataFile* a, DataFile* b);
// Copies every entry of source's table into destination's, whose marker
// entry then is the source's (when the source has one). 0 also when either
// is below format version 4 or the source has no table; tree failures.
Status CopyPasswordTable(DataFile* destination, DataFile* source);
// Whether answer equals digest XOR the hash of challenge. Overwrites the
// caller's digest with that expected answer.
bool VerifyPasswordDigest(uint8_t digest[kPasswordDigestBytes],
                          const uint8_t answer[kPasswordDigestBytes], uint32_t challenge);

}  // namespace norvane
