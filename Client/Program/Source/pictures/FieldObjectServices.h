#pragma once
// The record operations on the objects of picture and object fields as the
// frame, the record windows and the record-saving command reach them
// (seams/PictureServices.h), the field-object count of face measuring and
// the loading of a field's picture before it is printed.

#include "Engine/storage/shared/Status.h"

namespace norvane {

class FormatFile;
class IRConv;
namespace selection {
class RECHDR;
}

namespace fieldobjects {

// Which fields of a format file hold objects, and of which kind: -1 none.
int FieldObjectKind(FormatFile* file, int field);

// The picture the field shows first, loaded whole for printing: 0 when it
// is whole or there is none (a removed one counts as none), 238 with
// *load done once it is whole, or the load's failure.
Status LoadShownPictureWhole(selection::RECHDR* record, int field, IRConv** load);

}  // namespace fieldobjects

// Installs the services and the count at start-up.
void InstallFieldObjectServices();

}  // namespace norvane
