/*
 * Converts clipboard and drag data between three forms: memory blocks named by a format number,
 * Qt's QMimeData, and IDataObject. MimeTypeOfFormat is the hinge, since the other conversions find
 * their data by the MIME type it gives for a number. BlockFromMimeData and PutBlockIntoMimeData
 * translate the contents in the two directions, and the two adapter classes build on them:
 * MimeDataObject presents MIME data as a data object, DataObjectMimeData does the reverse and
 * fetches data only when asked. Registered formats live in one process-wide list, so a name has to
 * be registered before its data can be recognised by number.
 */
#include "Platform/ui/DataTransfer.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/com/ComObject.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Fonts.h"

namespace norvane {
namespace {

// Registered names in the order of their numbers from kFirstRegisteredFormat.
std::vector<std::string>& registeredNames() {
  // Names are only ever appended, because a format's number is its position here; removing or
  // reordering one would change the meaning of numbers already handed out.
  static std::vector<std::string> names;
  return names;
}

// A registered name as a MIME subtype: lower case, characters other than
// letters, digits, '-' and '.' written as %XX, so that the spellings of one
// name in any case give one type.
QString mimeOfName(std::string_view name) {
  // Other programs offer and read RTF under its standard type.
  if (EqualsIgnoringAsciiCase(name, "Rich Text Format")) return QStringLiteral("text/rtf");
  QString type = QStringLiteral("application/x-norvane-");
  for (char c : name) {
    const char lower = ToLowerAscii(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' ||
        lower == '.') {
      type += QChar(lower);
    } else {
      // "My Format" ends in "my%20format". A '%' in the name is itself written as %25, so an
      // escaped name cannot collide with one that contains the escape literally.
      type += QString::asprintf("%%%02X", static_cast<unsigned char>(c));
    }
  }
  return type;
}

HGLOBAL blockOfText(const std::u16string& text) {
  // The size counts the terminating zero, which readers of CF_UNICODETEXT rely on to find the end:
  // "ab" takes 6 bytes.
  return GlobalFromBytes(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

HGLOBAL dropFilesBlock(const QList<QUrl>& urls) {
  std::u16string names;
  for (const QUrl& url : urls) {
    // A DROPFILES list can hold only file paths, so web addresses and other URLs are left out. If
    // none remains, the block holds an empty list.
    if (!url.isLocalFile()) continue;
    names += url.toLocalFile().toStdU16String();
    names.push_back(u'\0');
  }
  // Each name ends in a zero and one more zero ends the list: "a" and "b" become a, 0, b, 0, 0,
  // which is 10 bytes after the header.
  names.push_back(u'\0');
  // The names start right after the header, and the final 1 marks them as UTF-16, matching the
  // units copied below.
  DROPFILES header{sizeof(DROPFILES), 0, 0, 0, 1};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof header + names.size() * sizeof(char16_t));
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, names.data(), names.size() * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

// The file names of a DROPFILES block; false when an offset or a name runs
// past the block.
bool namesOfDropFiles(const unsigned char* bytes, std::size_t size, QList<QUrl>* urls) {
  DROPFILES header{};
  if (size < sizeof header) return false;
  // Copied out instead of read through a cast pointer, so the block needs no particular alignment.
  std::memcpy(&header, bytes, sizeof header);
  std::size_t at = header.pFiles;
  const std::size_t unit = header.fWide != 0 ? 2 : 1;
  while (true) {
    std::u16string name;
    while (true) {
      // Tested before each character, so a list without its closing zeros ends in false and not in
      // a read past the block. Names found up to then stay in urls; the caller uses them only on
      // true.
      if (at + unit > size) return false;
      char16_t c = 0;
      if (unit == 2) {
        std::memcpy(&c, bytes + at, 2);
      } else {
        c = bytes[at];
      }
      at += unit;
      if (c == 0) break;
      name.push_back(c);
    }
    // An empty name is the second of two zeros in a row, or the first character of an empty list;
    // both end the list successfully.
    if (name.empty()) return true;
    const QString text =
        unit == 2
            ? QString::fromStdU16String(name)
            : QString::fromStdU16String(Windows1252ToUtf16(std::string(name.begin(), name.end())));
    urls->append(QUrl::fromLocalFile(text));
  }
}

const QString& PngType() {
  static const QString type = QStringLiteral("image/png");
  return type;
}
const QString& BmpType() {
  static const QString type = QStringLiteral("image/bmp");
  return type;
}

// A packed DIB as a PNG or BMP file; empty when the DIB is refused.
QByteArray encodedPicture(std::string_view dib, const QString& type) {
  QImage image;
  // ReadPackedDib decides whether the header and size are acceptable; a refusal comes back as an
  // empty array, which callers take to mean that no picture can be offered.
  if (ReadPackedDib(dib, &image) != kPlatformOk) return {};
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, type == PngType() ? "PNG" : "BMP")) return {};
  return encoded;
}

// Another program's picture file. A bitmap of this process (Qt's image)
// stays CF_BITMAP alone.
bool holdsPicture(const QMimeData& data) {
  return data.hasFormat(PngType()) || data.hasFormat(BmpType());
}

// Another program's picture as a packed 32-bit DIB, rows bottom up.
HGLOBAL dibOfPicture(const QMimeData& data) {
  QImage image;
  // PNG is tried first; BMP serves when there is no PNG or when it does not decode.
  if (data.hasFormat(PngType())) image.loadFromData(data.data(PngType()), "PNG");
  if (image.isNull() && data.hasFormat(BmpType())) image.loadFromData(data.data(BmpType()), "BMP");
  if (image.isNull()) return nullptr;
  image = image.convertToFormat(QImage::Format_RGB32);
  // With 4 bytes a pixel the rows need no padding to reach the 4-byte boundary that a DIB
  // requires.
  const std::size_t stride = static_cast<std::size_t>(image.width()) * 4;
  const std::size_t header = 40;
  HGLOBAL block =
      GlobalAlloc(GMEM_MOVEABLE, header + stride * static_cast<std::size_t>(image.height()));
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  // Header fields not written below must be zero; among them is the compression field at offset
  // 16, where zero means plain uncompressed pixels.
  std::memset(bytes, 0, header);
  const auto put32 = [bytes](std::size_t at, std::uint32_t value) {
    // Writes the low byte first, the order of a DIB header, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(image.width()));
  // A positive height declares the rows bottom up, so it has to agree with the copy loop below.
  put32(8, static_cast<std::uint32_t>(image.height()));
  bytes[12] = 1;   // planes
  bytes[14] = 32;  // bits
  put32(20, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(image.height())));
  for (int y = 0; y < image.height(); ++y) {
    // Flips the picture, as Qt stores the top row first. For 2 x 3 pixels the stride is 8 and the
    // block 64 bytes; row 0 goes to 40 + 2 * 8 = 56, the last row of the block.
    std::memcpy(bytes + header + static_cast<std::size_t>(image.height() - 1 - y) * stride,
                image.constScanLine(y), stride);
  }
  GlobalUnlock(block);
  return block;
}

// The standard formats a data object is asked for when it goes on the
// clipboard; the registered ones follow.
constexpr CLIPFORMAT kOfferedFormats[] = {CF_UNICODETEXT, CF_TEXT, CF_HDROP, CF_DIB};

// Presents a data object to Qt as MIME data. The list of types is settled in the constructor,
// while the contents are requested from the object on each retrieval, so the object is kept alive
// by a reference until the destructor.
class DataObjectMimeData final : public QMimeData {
 public:
  explicit DataObjectMimeData(IDataObject* object) : object_(object) {
    object_->AddRef();
    std::vector<CLIPFORMAT> formats(std::begin(kOfferedFormats), std::end(kOfferedFormats));
    // Takes the names registered so far; a format registered later is not offered by this
    // instance.
    for (std::size_t i = 0; i < registeredNames().size(); ++i) {
      formats.push_back(static_cast<CLIPFORMAT>(kFirstRegisteredFormat + i));
    }
    for (const CLIPFORMAT format : formats) {
      FORMATETC asked{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      // Only asks whether the format is available; no data is produced yet.
      if (object_->QueryGetData(&asked) != S_OK) continue;
      const QString type = MimeTypeOfFormat(format);
      // CF_UNICODETEXT and CF_TEXT share text/plain. Unicode is asked first and wins when both are
      // available, so characters outside Windows-1252 survive; CF_TEXT is used only when Unicode
      // is refused.
      if (type.isEmpty() || types_.contains(type)) continue;
      types_.append(type);
      formats_.push_back(format);
      if (format == CF_DIB) {
        // The picture types are made from the DIB on request. CF_DIB is added once for each of
        // them, because types_ and formats_ are matched by index: the entries dib, png, bmp need
        // three times CF_DIB.
        types_.append(PngType());
        types_.append(BmpType());
        formats_.push_back(CF_DIB);
        formats_.push_back(CF_DIB);
      }
    }
  }
  ~DataObjectMimeData() override { object_->Release(); }
  DataObjectMimeData(const DataObjectMimeData&) = delete;
  DataObjectMimeData& operator=(const DataObjectMimeData&) = delete;

  QStringList formats() const override { return types_; }
  bool hasFormat(const QString& type) const override { return types_.contains(type); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    const qsizetype at = types_.indexOf(type);
    if (at < 0) return {};
    FORMATETC asked{formats_[static_cast<std::size_t>(at)], nullptr, DVASPECT_CONTENT, -1,
                    TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (object_->GetData(&asked, &medium) != S_OK) return {};
    // The object may answer with another medium than the one requested. It still has to be
    // released, though its contents are not used.
    if (medium.tymed != TYMED_HGLOBAL || medium.hGlobal == nullptr) {
      ReleaseStgMedium(&medium);
      return {};
    }
    const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
    // A deep copy, since the block may be gone once the medium is released.
    QByteArray data(bytes, static_cast<qsizetype>(GlobalSize(medium.hGlobal)));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    const std::uint32_t format = asked.cfFormat;
    if (format == CF_UNICODETEXT || format == CF_TEXT || format == CF_HDROP) {
      // Text and file names in the forms other programs read.
      QMimeData converted;
      // The bytes go back into a block so that PutBlockIntoMimeData can do the conversion; a
      // CF_HDROP block, for example, comes out as text/uri-list. That function does not free the
      // block, hence the GlobalFree after it.
      HGLOBAL block = GlobalFromBytes(data.constData(), static_cast<std::size_t>(data.size()));
      const bool put = PutBlockIntoMimeData(&converted, format, block);
      GlobalFree(block);
      return put ? QVariant(converted.data(type)) : QVariant();
    }
    if (type == PngType() || type == BmpType()) {
      const QByteArray encoded = encodedPicture(
          std::string_view(data.constData(), static_cast<std::size_t>(data.size())), type);
      return encoded.isEmpty() ? QVariant() : QVariant(encoded);
    }
    // What remains is passed on byte for byte: registered formats and the DIB under its own type.
    return data;
  }

 private:
  IDataObject* object_;
  QStringList types_;
  std::vector<CLIPFORMAT> formats_;  // the format behind each type
};

// Presents MIME data as a data object that can hand out either a memory block or a stream.
class MimeDataObject final : public SingleInterfaceObject<IDataObject> {
 public:
  explicit MimeDataObject(const QMimeData& data) {
    // Copies the bytes of each type, so the object does not depend on the source after
    // construction. QMimeData itself cannot be copied.
    for (const QString& type : data.formats()) data_.setData(type, data.data(type));
  }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    // The medium is set to empty first, so that a caller who releases it after a failure has
    // nothing to free.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
    if ((format->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) return DV_E_TYMED;
    HGLOBAL block = BlockFromMimeData(data_, format->cfFormat, format->lindex);
    if (block == nullptr) return DV_E_FORMATETC;
    // A caller that accepts both kinds gets the block, which needs no further copy and becomes the
    // caller's to release.
    if ((format->tymed & TYMED_HGLOBAL) != 0) {
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = block;
      return S_OK;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    std::vector<std::uint8_t> copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    // The stream is built on the copy, so the block is finished with here, before the stream
    // creation that may fail.
    GlobalFree(block);
    IStream* stream = nullptr;
    HRESULT hr = CreateMemoryStream(std::move(copy), &stream);
    if (FAILED(hr)) return hr;
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = stream;
    return S_OK;
  }

  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    if ((format->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) return DV_E_TYMED;
    // Applies the same index rules as GetData but builds no block, so a picture that does not
    // decode can be accepted here and still fail there.
    return MimeDataHasFormat(data_, format->cfFormat, format->lindex) ? S_OK : DV_E_FORMATETC;
  }

  // The formats in the order of the MIME data's types; a bitmap of this
  // process is no block and is left out.
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Only formats that can be read are listed; the data object offers no way to store data.
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const std::uint32_t format : FormatsOfMimeData(data_)) {
      if (format == CF_BITMAP) continue;
      formats.push_back({static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                         TYMED_HGLOBAL | TYMED_ISTREAM});
    }
    return CreateFormatEnumerator(formats.data(), static_cast<ULONG>(formats.size()), out);
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IDataObject; }

  QMimeData data_;
};

}  // namespace

std::uint32_t RegisterClipboardFormatA(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  auto& names = registeredNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Names match in any ASCII case and keep the spelling of the first registration: "foo" after
    // "Foo" gives the number of "Foo".
    if (EqualsIgnoringAsciiCase(names[i], name))
      return kFirstRegisteredFormat + static_cast<std::uint32_t>(i);
  }
  // Tested after the search, so a known name still gets its number when the list is full.
  if (names.size() >= 0x3FFF) return 0;
  names.emplace_back(name);
  return kFirstRegisteredFormat + static_cast<std::uint32_t>(names.size() - 1);
}

int GetClipboardFormatNameA(std::uint32_t format, char* buffer, int size) {
  const auto& names = registeredNames();
  // The first test has to come first: the subtraction is unsigned, and a smaller format would wrap
  // round to a huge index.
  if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= names.size()) return 0;
  if (buffer == nullptr || size <= 0) return 0;
  const std::string& name = names[format - kFirstRegisteredFormat];
  // Leaves room for the terminating zero: "Rich" in a buffer of 3 gives "Ri" and returns 2.
  const std::size_t length = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

// Maps a format number to its MIME type; an empty string means there is none, which callers treat
// as an unsupported format. CF_BITMAP gets none.
QString MimeTypeOfFormat(std::uint32_t format, std::int32_t index) {
  QString type;
  if (format == CF_TEXT || format == CF_UNICODETEXT) {
    type = QStringLiteral("text/plain");
  } else if (format == CF_HDROP) {
    type = QStringLiteral("text/uri-list");
  } else if (format == CF_DIB) {
    type = QStringLiteral("application/x-norvane-dib");
  } else if (format >= kFirstRegisteredFormat &&
             format - kFirstRegisteredFormat < registeredNames().size()) {
    type = mimeOfName(registeredNames()[format - kFirstRegisteredFormat]);
  } else {
    return QString();
  }
  // Index -1 (all the data) and 0 share the plain type; index 2 of a format appends "-2", so
  // several items of one format can sit side by side.
  if (index > 0) type += QStringLiteral("-%1").arg(index);
  return type;
}

bool MimeDataHasFormat(const QMimeData& data, std::uint32_t format, std::int32_t index) {
  const QString type = MimeTypeOfFormat(format, index);
  if (type.isEmpty()) return false;
  if (data.hasFormat(type)) return true;
  // A PNG or BMP counts as a DIB because BlockFromMimeData can convert it; an index above 0 asks
  // for a separate item, which a picture file does not supply.
  return format == CF_DIB && index <= 0 && holdsPicture(data);
}

// Builds a new block that the caller has to free, or returns null when the data has no such format
// or cannot be converted.
HGLOBAL BlockFromMimeData(const QMimeData& data, std::uint32_t format, std::int32_t index) {
  const QString type = MimeTypeOfFormat(format, index);
  if (type.isEmpty()) return nullptr;
  if (!data.hasFormat(type)) {
    // Reached only without our own DIB type, which is preferred because its bytes pass through
    // unchanged.
    return format == CF_DIB && index <= 0 && holdsPicture(data) ? dibOfPicture(data) : nullptr;
  }
  if (format == CF_UNICODETEXT) return blockOfText(data.text().toStdU16String());
  if (format == CF_TEXT) {
    // Qt holds the text as UTF-16, so the narrow format is converted on demand, and its size again
    // includes the terminating zero.
    const std::string ansi = Utf16ToWindows1252(data.text().toStdU16String());
    return GlobalFromBytes(ansi.c_str(), ansi.size() + 1);
  }
  if (format == CF_HDROP) return dropFilesBlock(data.urls());
  const QByteArray bytes = data.data(type);
  return GlobalFromBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Adds the block's contents to data under the types that other programs read. The block is only
// locked and read; it stays the caller's on success and on failure.
bool PutBlockIntoMimeData(QMimeData* data, std::uint32_t format, HGLOBAL block) {
  const QString type = MimeTypeOfFormat(format);
  if (data == nullptr || block == nullptr || type.isEmpty()) return false;
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
  const std::size_t size = GlobalSize(block);
  bool put = true;
  if (format == CF_UNICODETEXT) {
    std::u16string text;
    // Stops at the first zero or at the end of the block, since a block can be larger than its
    // text and may lack a terminator. An odd last byte is ignored.
    for (std::size_t at = 0; at + 2 <= size; at += 2) {
      char16_t c = 0;
      std::memcpy(&c, bytes + at, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    data->setText(QString::fromStdU16String(text));
  } else if (format == CF_TEXT) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    // strnlen keeps the search for the terminator inside the block.
    data->setText(
        QString::fromStdU16String(Windows1252ToUtf16(std::string_view(text, strnlen(text, size)))));
  } else if (format == CF_HDROP) {
    QList<QUrl> urls;
    put = namesOfDropFiles(bytes, size, &urls);
    // A damaged file list adds nothing to data, and false is returned after the unlock below.
    if (put) data->setUrls(urls);
  } else {
    data->setData(type,
                  QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
    if (format == CF_DIB) {
      // Other programs read pictures as PNG or BMP files.
      for (const QString& picture : {PngType(), BmpType()}) {
        const QByteArray encoded =
            encodedPicture(std::string_view(reinterpret_cast<const char*>(bytes), size), picture);
        // A DIB that cannot be encoded is still offered under its own type, so the result stays
        // true.
        if (!encoded.isEmpty()) data->setData(picture, encoded);
      }
    }
  }
  GlobalUnlock(block);
  return put;
}

// Lists format numbers in the order of the MIME types, each number once: data with both a PNG and
// a BMP gives a single CF_DIB.
std::vector<std::uint32_t> FormatsOfMimeData(const QMimeData& data) {
  std::vector<std::uint32_t> formats;
  const auto add = [&formats](std::uint32_t format) {
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
      formats.push_back(format);
  };
  const std::size_t registered = registeredNames().size();
  for (const QString& type : data.formats()) {
    if (type == QStringLiteral("text/plain")) {
      // One text type stands for two formats, since BlockFromMimeData can produce either; Unicode
      // comes first as the fuller one.
      add(CF_UNICODETEXT);
      add(CF_TEXT);
    } else if (type == QStringLiteral("text/uri-list")) {
      add(CF_HDROP);
    } else if (type == PngType() || type == BmpType() || type == MimeTypeOfFormat(CF_DIB)) {
      add(CF_DIB);
    } else if (type == QStringLiteral("application/x-qt-image")) {
      add(CF_BITMAP);
    } else {
      for (std::size_t i = 0; i < registered; ++i) {
        const auto format = static_cast<std::uint32_t>(kFirstRegisteredFormat + i);
        // The MIME spelling cannot be turned back into a name, as the case is lost, so the type of
        // each registered name is computed and compared. Types that match no registered name are
        // left out.
        if (MimeTypeOfFormat(format) == type) add(format);
      }
    }
  }
  return formats;
}

IDataObject* CreateMimeDataObject(const QMimeData& data) { return new MimeDataObject(data); }

QMimeData* CreateDataObjectMimeData(IDataObject* object) {
  // The new object takes its own reference, so the caller's reference is unaffected and still has
  // to be released by the caller.
  return object != nullptr ? new DataObjectMimeData(object) : nullptr;
}

}  // namespace norvane
