#pragma once
// The record operations on the objects of picture and object fields as the
// frame, the record windows and the record-saving command reach them
// (seams/PictureServices.h), and the field-object count of face measuring.

namespace norvane {

class FormatFile;

namespace fieldobjects {

// Which fields of a format file hold objects, and of which kind: -1 none.
int FieldObjectKind(FormatFile* file, int field);

}  // namespace fieldobjects

// Installs the services and the count at start-up.
void InstallFieldObjectServices();

}  // namespace norvane
