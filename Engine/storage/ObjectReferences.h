#pragma once
// The reference counts of stored objects (StoredObjects.h): every record
// value that names an object holds one reference; an object whose count
// falls below 1 is deleted, at once when no one holds it open, else when
// its last holder releases it. A database written before the counts were
// kept has them raised to what its records show before the first release
// (LoadImageCounts), after which "Properties" / "ImageCounts" = "1" says
// so.
//
// InstallObjectReferenceHooks points record writing and the end of deleted
// records (ReferenceList.h, DbRecord.h) at these counts.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

// Adds delta to the count of the name's key, never storing below 0, and
// logs the change under mask 0x100. 0 with the new count; 17 (or a tree
// failure) with count 0.
Status countImage(DataFile* file, int32_t* count, const char* name, int32_t delta);
// One reference more; an open object of that name is kept from then on.
void AddObjectReference(DataFile* file, const char* name);
// One reference less; at a count below 1 the object is deleted.
void ReleaseObjectReference(DataFile* file, const char* name);
// The same for every word of a terminated text (a word: a run of bytes
// above 32). Words that name no object change nothing.
Status AddTextReferences(DataFile* file, const uint8_t* text);
Status ReleaseTextReferences(DataFile* file, const uint8_t* text);

// Checks the counts once per opening (see above): nothing for a read-only
// file or when "ImageCounts" exists; without an open format file the check
// waits for a later release.
void LoadImageCounts(DataFile* file);
// Raises the count of every image key to the number of words of the field
// that name it in the file's records (counts are never lowered).
Status RecountImages(DataFile* file, int16_t field);

// Record writing and record deletion count references from here on.
void InstallObjectReferenceHooks();
void RemoveObjectReferenceHooks();

}  // namespace norvane
