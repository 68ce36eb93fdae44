#pragma once
// The record operations on the objects of picture and object fields as the
// frame, the record windows and the record-saving command reach them
// (seams/PictureServices.h), the field-object count of face measuring and
// the loading of a field's picture before it is printed.

#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class FormatFile;
class IRConv;

namespace fieldobjects {

// Which fields of a format file hold objects, and of which kind: -1 none.
int FieldObjectKind(FormatFile* file, int field);

// The picture the field shows first, loaded whole for printing: 0 when it
// is whole or there is none (a removed one counts as none), 238 with
// *load done once it is whole, or the load's failure.
Status LoadShownPictureWhole(selection::RECHDR* record, int field, IRConv** load);

// The saving of a record's objects, in order: begin storing, write the
// references once every store is done, save the record, commit the edits.
// The fields concerned are the picture and object fields with changes.

// Starts storing their objects (those marked removed are dropped at the
// commit and not stored) without waiting; each store still under way adds
// its request, with one reference, to requests. 0, or the first failure to
// start (the stores begun keep running).
Status BeginStoreFieldObjects(FormatFile* file, selection::RECHDR* record,
                              FieldObjectStorageList* requests);
// Their references become the record's new field values: 0; the status of
// an object's store that is not done (242 while one is under way), and no
// field of it written; 255.
Status WriteFieldObjectTexts(FormatFile* file, selection::RECHDR* record);

}  // namespace fieldobjects

// The image strip's refresh after a record's pictures changed: the strip
// fills again when it shows that record (0), -1 when there is no strip.
using ImageStripRefresher = int (*)(selection::RECHDR* record);
void InstallImageStripRefresher(ImageStripRefresher refresher);

// The image-file Open dialog's single picture as a packed DIB, which the
// services give for readPictureFile (the commands' layer, above this one,
// installs it); null, without a reader, when none is chosen or read.
using PictureFileReader = HGLOBAL (*)(WindowHandle owner);
void InstallPictureFileReader(PictureFileReader reader);

// Installs the services and the count at start-up, and the image window's
// handler of its workspace item.
void InstallFieldObjectServices();

}  // namespace norvane
