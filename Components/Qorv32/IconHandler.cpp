#include "Components/Qorv32/IconHandler.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "Components/Qorv32/Module.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/Utf16Text.h"

namespace qorv32 {
namespace {

enum class FileKind { kNeither, kDatabase, kFormatFile };

constexpr std::size_t kExtensionLength = 4;  // ".fil", ".fmt"

FileKind kindOf(const std::string& name) {
  if (name.size() <= kExtensionLength) return FileKind::kNeither;
  std::string_view extension = std::string_view(name).substr(name.size() - kExtensionLength);
  if (norvane::EqualsIgnoringAsciiCase(extension, ".fil")) return FileKind::kDatabase;
  if (norvane::EqualsIgnoringAsciiCase(extension, ".fmt")) return FileKind::kFormatFile;
  return FileKind::kNeither;
}

// The partner's name: the last three letters replaced by the partner's
// extension, each in the case of the letter it replaces, since file names
// compare exactly (".FIL" beside ".FMT").
std::string partnerOf(const std::string& name, FileKind kind) {
  const char* extension = kind == FileKind::kDatabase ? "fmt" : "fil";
  std::string partner = name;
  std::size_t at = partner.size() - 3;
  for (std::size_t i = 0; i < 3; ++i) {
    char given = partner[at + i];
    partner[at + i] =
        given >= 'A' && given <= 'Z' ? static_cast<char>(extension[i] - 'a' + 'A') : extension[i];
  }
  return partner;
}

// The name is taken as it stands: no pattern characters are expanded.
bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// Index by kind and partner:
//   database, format file beside it     0
//   database alone                      1
//   format file, database beside it     1
//   format file alone                   0
int IconIndexOf(const std::u16string& fileName) {
  // The kind is judged on the characters as given, so that a name of
  // exactly four characters is neither whatever its encoding.
  if (fileName.size() <= kExtensionLength) return -1;
  std::string name = norvane::Utf16ToUtf8(fileName);
  FileKind kind = kindOf(name);
  if (kind == FileKind::kNeither) return -1;
  bool partnerExists = fileExists(partnerOf(name, kind));
  if (kind == FileKind::kDatabase) return partnerExists ? 0 : 1;
  return partnerExists ? 1 : 0;
}

IconHandler::IconHandler() { ObjectCreated(); }

IconHandler::~IconHandler() {
  SysFreeString(fileName_);
  ObjectDestroyed();
}

HRESULT IconHandler::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IExtractIconA) {
    *object = static_cast<IExtractIconA*>(this);
  } else if (iid == IID_IPersistFile) {
    *object = static_cast<IPersistFile*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG IconHandler::AddRef() { return ++references_; }

ULONG IconHandler::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT IconHandler::GetIconLocation(UINT, char* iconFile, UINT size, int* index, UINT* outFlags) {
  if (index == nullptr) return E_POINTER;
  int found =
      IconIndexOf(std::u16string(fileName_ != nullptr ? fileName_ : u"", SysStringLen(fileName_)));
  if (found < 0) {
    *index = 0;
    return S_FALSE;
  }
  if (iconFile != nullptr && size > 0) {
    const std::string& path = ModulePath();
    std::size_t length = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(iconFile, path.data(), length);
    iconFile[length] = '\0';
  }
  *index = found;
  if (outFlags != nullptr) *outFlags = GIL_PERINSTANCE | GIL_DONTCACHE;
  return S_OK;
}

HRESULT IconHandler::Extract(const char*, UINT, IconHandle* large, IconHandle* small, UINT) {
  // The shell takes the icon from the location itself.
  if (large != nullptr) *large = nullptr;
  if (small != nullptr) *small = nullptr;
  return S_FALSE;
}

HRESULT IconHandler::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT IconHandler::IsDirty() { return S_FALSE; }

HRESULT IconHandler::Load(const OLECHAR* fileName, DWORD) {
  SysFreeString(fileName_);
  fileName_ = nullptr;
  if (fileName == nullptr) return S_OK;
  fileName_ = SysAllocString(fileName);
  return fileName_ != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT IconHandler::Save(const OLECHAR*, bool) { return E_NOTIMPL; }
HRESULT IconHandler::SaveCompleted(const OLECHAR*) { return S_OK; }

HRESULT IconHandler::GetCurFile(OLECHAR** fileName) {
  if (fileName != nullptr) *fileName = nullptr;
  return E_NOTIMPL;
}

}  // namespace qorv32
