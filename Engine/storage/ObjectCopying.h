#pragma once
// Copying stored objects between databases (records copied from one
// database into another) and converting an older database's objects from
// its image file into stored objects (the image upgrade, and record saves
// while or after it runs). Every copy adds one reference in the target for
// the name it hands out. The same legacy image converted twice into one
// file becomes one image: the file remembers which addresses it converted.
//
// In a field text, object addresses are separated by bytes 2 to 7; an
// address is a maximal run of other bytes.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <vector>

#include "Engine/storage/StoredObjects.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class DbRecord;
class FmtFile;

// The copy's name goes to outName (33 characters and a terminator).
// 0; 34 the object cannot be read; the target's failures.
Status CopyLockBytes(DataFile* source, DataFile* target, const char* name,
                     char outName[kObjectNameBytes]);
Status CopyLegacyLockBytes(DataFile* source, DataFile* target, const char* name,
                           char outName[kObjectNameBytes]);
Status CopyStoredLockBytes(DataFile* source, DataFile* target, const char* name,
                           char outName[kObjectNameBytes]);
Status CopyImage(DataFile* source, DataFile* target, const char* name,
                 char outName[kObjectNameBytes]);
Status CopyStoredImage(DataFile* source, DataFile* target, const char* name,
                       char outName[kObjectNameBytes]);
// An "H" name is kept (one reference more); a legacy address becomes a
// stored image whose identifier is the SHA-1 of its header and tiles, or
// the image an identical picture or an earlier conversion of the address
// made.
Status ConvertLegacyImage(DataFile* source, DataFile* target, const char* address,
                          char outName[kObjectNameBytes]);

uint32_t CountObjectAddresses(const uint8_t* text, uint32_t length);

// The text with every address replaced by its copy's name: one 34-byte
// slot {separator, 33 characters} per address, unused slots all separator
// bytes. 600 for a text without addresses; an object that cannot be read
// counts in *missing and leaves its slot to the next address; any other
// failure ends the copy with it.
Status CopyFieldObjects(DataFile* source, DataFile* target, const uint8_t* text, uint32_t length,
                        std::vector<uint8_t>* out, bool images, uint8_t separator,
                        uint32_t* missing);
// The same within one database for legacy addresses (separator 2).
Status UpgradeFieldObjects(DataFile* file, const uint8_t* text, uint32_t length,
                           std::vector<uint8_t>* out, bool images);
// Converts the legacy addresses of every image field (kFieldKey) and
// lockbytes field (exists and picture) of the record and writes the record
// for each field that changed. 0 also for a record whose last read failed.
Status UpgradeRecordObjects(FmtFile* formatFile, DataFile* file, DbRecord* record);
// For the copy of a record into a rebuilt database: copies the objects of
// every image and lockbytes field of the record (its header read) from
// source into target and gives the field the new text as a pending edit,
// so that the record's copy is written naming the copies. Each new text is
// appended to *references after a space (a copy holds the reference
// CopyFieldObjects gave it until the caller has written the record, which
// counts its own). Unreadable objects count in *missing. 0, or the first
// failure.
Status CarryRecordObjects(FmtFile* formatFile, DataFile* source, DataFile* target, DbRecord* record,
                          std::vector<uint8_t>* references, uint32_t* missing);

}  // namespace norvane
