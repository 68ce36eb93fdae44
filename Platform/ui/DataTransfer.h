#pragma once
// Data objects over Qt's MIME data, for the clipboard and for drops: the
// formats of Clipboard.h as MIME types and the conversions between a
// format's global-memory block and the MIME data's bytes. REQUIRES: the UI
// thread.

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <cstdint>
#include <vector>

#include "Platform/com/DataObject.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

// The MIME type that carries a format; index > 0 selects one item of an
// indexed format (the contents of the n-th virtual file). Empty for a
// number that is neither standard nor registered.
QString MimeTypeOfFormat(std::uint32_t format, std::int32_t index = -1);

// The block of the format that the MIME data holds; null when it lacks it.
HGLOBAL BlockFromMimeData(const QMimeData& data, std::uint32_t format, std::int32_t index = -1);
// Puts a block's bytes into the MIME data as the format; false for a format
// that cannot be carried or a damaged CF_HDROP record.
bool PutBlockIntoMimeData(QMimeData* data, std::uint32_t format, HGLOBAL block);

// True when the MIME data holds the format: CF_DIB also as another
// program's picture (image/png, image/bmp, Qt's image).
bool MimeDataHasFormat(const QMimeData& data, std::uint32_t format, std::int32_t index = -1);

// The formats the MIME data holds, in the order of its types: plain text
// as CF_UNICODETEXT and CF_TEXT, a URI list as CF_HDROP, another
// program's picture as CF_DIB, Qt's image as CF_BITMAP, the registered
// formats by their types; types of no format are passed over.
std::vector<std::uint32_t> FormatsOfMimeData(const QMimeData& data);

// MIME data over a data object (one reference held while it lives): the
// carried formats that the object answers, each asked of it only when
// somebody reads it; CF_DIB is also offered to other programs as
// image/png and image/bmp.
QMimeData* CreateDataObjectMimeData(IDataObject* object);

// A data object over a copy of the MIME data: GetData gives TYMED_HGLOBAL
// or, where only that is asked, TYMED_ISTREAM (a memory stream over the
// block's bytes).
IDataObject* CreateMimeDataObject(const QMimeData& data);

}  // namespace norvane
