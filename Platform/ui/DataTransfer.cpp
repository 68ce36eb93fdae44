#include "Platform/ui/DataTransfer.h"

#include <QUrl>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/com/ComObject.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Fonts.h"

namespace norvane {
namespace {

// Registered names in the order of their numbers from kFirstRegisteredFormat.
std::vector<std::string>& registeredNames() {
  static std::vector<std::string> names;
  return names;
}

// A registered name as a MIME subtype: lower case, characters other than
// letters, digits, '-' and '.' written as %XX, so that the spellings of one
// name in any case give one type.
QString mimeOfName(std::string_view name) {
  QString type = QStringLiteral("application/x-norvane-");
  for (char c : name) {
    const char lower = ToLowerAscii(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' ||
        lower == '.') {
      type += QChar(lower);
    } else {
      type += QString::asprintf("%%%02X", static_cast<unsigned char>(c));
    }
  }
  return type;
}

HGLOBAL blockOfText(const std::u16string& text) {
  return GlobalFromBytes(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

HGLOBAL dropFilesBlock(const QList<QUrl>& urls) {
  std::u16string names;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    names += url.toLocalFile().toStdU16String();
    names.push_back(u'\0');
  }
  names.push_back(u'\0');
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
  std::memcpy(&header, bytes, sizeof header);
  std::size_t at = header.pFiles;
  const std::size_t unit = header.fWide != 0 ? 2 : 1;
  while (true) {
    std::u16string name;
    while (true) {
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
    if (name.empty()) return true;
    const QString text =
        unit == 2
            ? QString::fromStdU16String(name)
            : QString::fromStdU16String(Windows1252ToUtf16(std::string(name.begin(), name.end())));
    urls->append(QUrl::fromLocalFile(text));
  }
}

class MimeDataObject final : public SingleInterfaceObject<IDataObject> {
 public:
  explicit MimeDataObject(const QMimeData& data) {
    for (const QString& type : data.formats()) data_.setData(type, data.data(type));
  }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
    if ((format->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) return DV_E_TYMED;
    HGLOBAL block = BlockFromMimeData(data_, format->cfFormat, format->lindex);
    if (block == nullptr) return DV_E_FORMATETC;
    if ((format->tymed & TYMED_HGLOBAL) != 0) {
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = block;
      return S_OK;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    std::vector<std::uint8_t> copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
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
    const QString type = MimeTypeOfFormat(format->cfFormat, format->lindex);
    return !type.isEmpty() && data_.hasFormat(type) ? S_OK : DV_E_FORMATETC;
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
    if (EqualsIgnoringAsciiCase(names[i], name))
      return kFirstRegisteredFormat + static_cast<std::uint32_t>(i);
  }
  if (names.size() >= 0x3FFF) return 0;
  names.emplace_back(name);
  return kFirstRegisteredFormat + static_cast<std::uint32_t>(names.size() - 1);
}

int GetClipboardFormatNameA(std::uint32_t format, char* buffer, int size) {
  const auto& names = registeredNames();
  if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= names.size()) return 0;
  if (buffer == nullptr || size <= 0) return 0;
  const std::string& name = names[format - kFirstRegisteredFormat];
  const std::size_t length = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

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
  if (index > 0) type += QStringLiteral("-%1").arg(index);
  return type;
}

HGLOBAL BlockFromMimeData(const QMimeData& data, std::uint32_t format, std::int32_t index) {
  const QString type = MimeTypeOfFormat(format, index);
  if (type.isEmpty() || !data.hasFormat(type)) return nullptr;
  if (format == CF_UNICODETEXT) return blockOfText(data.text().toStdU16String());
  if (format == CF_TEXT) {
    const std::string ansi = Utf16ToWindows1252(data.text().toStdU16String());
    return GlobalFromBytes(ansi.c_str(), ansi.size() + 1);
  }
  if (format == CF_HDROP) return dropFilesBlock(data.urls());
  const QByteArray bytes = data.data(type);
  return GlobalFromBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool PutBlockIntoMimeData(QMimeData* data, std::uint32_t format, HGLOBAL block) {
  const QString type = MimeTypeOfFormat(format);
  if (data == nullptr || block == nullptr || type.isEmpty()) return false;
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
  const std::size_t size = GlobalSize(block);
  bool put = true;
  if (format == CF_UNICODETEXT) {
    std::u16string text;
    for (std::size_t at = 0; at + 2 <= size; at += 2) {
      char16_t c = 0;
      std::memcpy(&c, bytes + at, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    data->setText(QString::fromStdU16String(text));
  } else if (format == CF_TEXT) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    data->setText(
        QString::fromStdU16String(Windows1252ToUtf16(std::string_view(text, strnlen(text, size)))));
  } else if (format == CF_HDROP) {
    QList<QUrl> urls;
    put = namesOfDropFiles(bytes, size, &urls);
    if (put) data->setUrls(urls);
  } else {
    data->setData(type,
                  QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
  }
  GlobalUnlock(block);
  return put;
}

IDataObject* CreateMimeDataObject(const QMimeData& data) { return new MimeDataObject(data); }

}  // namespace norvane
