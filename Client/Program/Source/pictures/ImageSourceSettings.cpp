/*
 * Keeps scan and picture settings for each image source in the registry of the current user, with
 * a single pair of source and kind cached at a time. Getters and setters first select their pair;
 * moving to another pair writes back what changed, closes the keys and loads the new values. A
 * changed setting therefore reaches the registry only at such a switch or at save. The last
 * scanner name and image folder are held apart from this cache, read once and written at once. The
 * RIMAGE methods carry values between a picture and the settings of its source.
 */
#include "Client/Program/Source/pictures/ImageSourceSettings.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/Registry.h"

namespace norvane {
namespace {

using registry::Key;

// The position is the scan kind itself: Load takes the index of the matching name, and SaveCached
// uses the kind as the index. Changing the order or the texts would change the meaning of stored
// settings.
constexpr const char* kScanKindNames[] = {"Picture", "Document", "Compressed Document"};
constexpr std::uint32_t kDefaultMonochrome = 0;
constexpr std::uint32_t kDefaultDocumentResolution = 200;
constexpr std::uint32_t kDefaultPictureResolution = 150;
// Both limits count bytes without a closing NUL.
constexpr std::size_t kMostScannerNameBytes = 33;
constexpr std::size_t kMostFolderBytes = 1023;

// The one cached (source, kind).
struct CachedSettings {
  std::string source;  // empty: nothing cached
  bool picture = false;
  // The kind's subkey.
  std::uint32_t compression = 0;
  std::uint32_t rotation = 0;
  std::uint32_t dpiX = 0;
  std::uint32_t dpiY = 0;
  std::uint32_t overrideSize = 0;
  // The source key.
  std::uint32_t monochrome = kDefaultMonochrome;
  std::uint32_t documentResolution = kDefaultDocumentResolution;
  std::uint32_t pictureResolution = kDefaultPictureResolution;
  int scanKind = kScanPicture;
  int imageType = kImageTypeUnset;
  // There are two flags because the values live under two keys; only the group that changed is
  // written.
  bool kindDirty = false;
  bool sourceDirty = false;
  // 0 stands for no open key. Load opens both keys and they stay open until SaveCached closes
  // them.
  Key kindKey = 0;
  Key sourceKey = 0;
};

// Selected hands out references to this object, so what they show changes when another source or
// kind is selected.
CachedSettings g_settings;

// The key of a source below the current user.
std::string SourcePath(const std::string& source) {
  return std::string(kProgramKeyPath) + "\\Image Sources\\" + source;
}

// A REG_DWORD of exactly 4 bytes, else the default.
std::uint32_t ReadDwordValue(Key key, const char* name, std::uint32_t defaultValue) {
  std::uint32_t type = 0;
  std::uint32_t value = 0;
  // Goes in as the room available and comes back as the stored length, which is why it is compared
  // again below.
  std::uint32_t size = sizeof value;
  if (registry::QueryValue(key, name, &type, &value, &size) != registry::kSuccess ||
      type != registry::kRegDword || size != sizeof value) {
    return defaultValue;
  }
  return value;
}

void WriteDwordValue(Key key, const char* name, std::uint32_t value) {
  registry::SetValue(key, name, registry::kRegDword, &value, sizeof value);
}

// Written when it differs from the default, else deleted.
void WriteOrDeleteDword(Key key, const char* name, std::uint32_t value,
                        std::uint32_t defaultValue) {
  // Deleting loses nothing, since ReadDwordValue gives the same default for a missing value.
  if (value == defaultValue) {
    registry::DeleteValue(key, name);
  } else {
    WriteDwordValue(key, name, value);
  }
}

// Reads the unnamed default value of the key at path, or of key itself when path is empty. A
// failed read gives an empty text.
std::string DefaultText(Key key, const char* path) {
  std::string text;
  if (registry::ReadString(key, path, "", &text) != registry::kSuccess) text.clear();
  return text;
}

void CloseKeys() {
  if (g_settings.kindKey != 0) registry::CloseKey(g_settings.kindKey);
  if (g_settings.sourceKey != 0) registry::CloseKey(g_settings.sourceKey);
  // Zeroed so that a second call does not close the same keys again.
  g_settings.kindKey = 0;
  g_settings.sourceKey = 0;
}

void SaveCached() {
  CachedSettings& s = g_settings;
  // Values set for no source end here and are dropped.
  if (s.source.empty()) return;
  // One changed value writes all five, and zeros are written too; only the values of the source
  // key are deleted at their default.
  if (s.kindDirty && s.kindKey != 0) {
    WriteDwordValue(s.kindKey, "Compression", s.compression);
    WriteDwordValue(s.kindKey, "Rotation", s.rotation);
    WriteDwordValue(s.kindKey, "DpiX", s.dpiX);
    WriteDwordValue(s.kindKey, "DpiY", s.dpiY);
    WriteDwordValue(s.kindKey, "OverrideSize", s.overrideSize);
  }
  if (s.sourceDirty && s.sourceKey != 0) {
    WriteOrDeleteDword(s.sourceKey, "Scan Monochrome", s.monochrome, kDefaultMonochrome);
    WriteOrDeleteDword(s.sourceKey, "Document Resolution", s.documentResolution,
                       kDefaultDocumentResolution);
    WriteOrDeleteDword(s.sourceKey, "Picture Resolution", s.pictureResolution,
                       kDefaultPictureResolution);
    // Scan kind and image type are stored as texts in default values, the first of the source key
    // itself, the second of its subkey "Image Type".
    registry::WriteString(s.sourceKey, "", "", kScanKindNames[s.scanKind]);
    // Unset has no text of its own. With the subkey gone, Load finds neither name and leaves the
    // type unset.
    if (s.imageType == kImageTypeUnset) {
      registry::DeleteTree(s.sourceKey, "Image Type");
    } else {
      registry::WriteString(s.sourceKey, "Image Type", "",
                            s.imageType == kImageTypePicture ? "Picture" : "Document");
    }
  }
  // The source name is still set here although its keys are about to be closed. Whoever calls this
  // must replace the cache or clear the name afterwards, as select and save do; otherwise the pair
  // would pass for cached and later changes would have no key to go to.
  s.kindDirty = false;
  s.sourceDirty = false;
  CloseKeys();
}

void Load(const std::string& source, bool picture) {
  CachedSettings& s = g_settings;
  // Overwrites the key handles, so SaveCached must have closed the old ones before.
  s = CachedSettings{};
  s.source = source;
  s.picture = picture;
  const std::string path = SourcePath(source);
  // Creates the key if it is missing, so merely asking for a setting can leave a key behind. On
  // failure the defaults stay in use and SaveCached has nothing to write to.
  if (registry::CreateKey(registry::kCurrentUser, path, &s.sourceKey) != registry::kSuccess) {
    s.sourceKey = 0;
  }
  if (s.sourceKey != 0) {
    s.monochrome = ReadDwordValue(s.sourceKey, "Scan Monochrome", kDefaultMonochrome) != 0 ? 1 : 0;
    s.documentResolution =
        ReadDwordValue(s.sourceKey, "Document Resolution", kDefaultDocumentResolution);
    s.pictureResolution =
        ReadDwordValue(s.sourceKey, "Picture Resolution", kDefaultPictureResolution);
    const std::string kind = DefaultText(s.sourceKey, "");
    // A text that matches no name leaves the initial kScanPicture.
    for (int i = 0; i < 3; ++i) {
      if (EqualsIgnoringAsciiCase(kind, kScanKindNames[i])) s.scanKind = i;
    }
    const std::string type = DefaultText(s.sourceKey, "Image Type");
    // The case of the letters counts here, unlike for the scan kind above; another text leaves the
    // type unset.
    if (type == "Picture") s.imageType = kImageTypePicture;
    if (type == "Document") s.imageType = kImageTypeDocument;
  }
  // Each kind has its own subkey, so one source keeps separate compression, rotation, resolution
  // and size for pictures and for documents.
  if (registry::CreateKey(registry::kCurrentUser, path + (picture ? "\\Picture" : "\\Document"),
                          &s.kindKey) != registry::kSuccess) {
    s.kindKey = 0;
  }
  if (s.kindKey != 0) {
    s.compression = ReadDwordValue(s.kindKey, "Compression", 0) != 0 ? 1 : 0;
    s.rotation = ReadDwordValue(s.kindKey, "Rotation", 0);
    s.dpiX = ReadDwordValue(s.kindKey, "DpiX", 0);
    s.dpiY = ReadDwordValue(s.kindKey, "DpiY", 0);
    s.overrideSize = ReadDwordValue(s.kindKey, "OverrideSize", 0);
  }
}

CachedSettings& Selected(const char* source, bool picture) {
  ImageSourceSettings::select(source, picture);
  return g_settings;
}

// Source values keep the kind that is cached.
CachedSettings& SelectedSource(const char* source) {
  // Source values are the same for both kinds, so keeping the cached kind avoids a needless save
  // and reload when only they are wanted. With nothing cached, the document kind is loaded.
  return Selected(source, g_settings.source.empty() ? false : g_settings.picture);
}

void SetKindValue(std::uint32_t* field, std::uint32_t value) {
  // Setting the value already held does not mark the group, so it causes no write.
  if (*field == value) return;
  *field = value;
  g_settings.kindDirty = true;
}

// A template because the source values are partly std::uint32_t and partly int.
template <class T>
void SetSourceValue(T* field, T value) {
  if (*field == value) return;
  *field = value;
  g_settings.sourceDirty = true;
}

}  // namespace

void ImageSourceSettings::select(const char* source, bool picture) {
  std::string name = source != nullptr ? source : "";
  // Cut before the comparison, so that an overlong name matches its own shortened form in the
  // cache. Otherwise each call with it would save and load again.
  if (name.size() > kMostSourceNameBytes) name.resize(kMostSourceNameBytes);
  if (!g_settings.source.empty() && g_settings.source == name && g_settings.picture == picture) {
    return;
  }
  // Has to come before the cache is replaced, as it writes the changes of the old pair and closes
  // its keys.
  SaveCached();
  if (name.empty()) {
    // A picture of no source has defaults only and keeps nothing.
    g_settings = CachedSettings{};
    return;
  }
  Load(name, picture);
}

void ImageSourceSettings::save() {
  SaveCached();
  // An empty name makes the next select load afresh, which also opens the keys closed just now.
  g_settings.source.clear();
}

int ImageSourceSettings::compression(const char* source, bool picture) {
  return static_cast<int>(Selected(source, picture).compression);
}
void ImageSourceSettings::setCompression(const char* source, bool picture, int compress) {
  SetKindValue(&Selected(source, picture).compression, compress != 0 ? 1 : 0);
}
int ImageSourceSettings::rotation(const char* source, bool picture) {
  return static_cast<int>(Selected(source, picture).rotation);
}
void ImageSourceSettings::setRotation(const char* source, bool picture, int degrees) {
  // A negative angle survives the unsigned storage: -90 is kept as 4294967206 and becomes -90
  // again in rotation().
  SetKindValue(&Selected(source, picture).rotation, static_cast<std::uint32_t>(degrees));
}
void ImageSourceSettings::resolution(const char* source, bool picture, int* x, int* y) {
  const CachedSettings& s = Selected(source, picture);
  if (x != nullptr) *x = static_cast<int>(s.dpiX);
  if (y != nullptr) *y = static_cast<int>(s.dpiY);
}
void ImageSourceSettings::setResolution(const char* source, bool picture, int x, int y) {
  // Selected once for both values; each marks the kind as changed only if it differs.
  CachedSettings& s = Selected(source, picture);
  SetKindValue(&s.dpiX, static_cast<std::uint32_t>(x));
  SetKindValue(&s.dpiY, static_cast<std::uint32_t>(y));
}
int ImageSourceSettings::overrideSize(const char* source, bool picture) {
  return static_cast<int>(Selected(source, picture).overrideSize);
}
void ImageSourceSettings::setOverrideSize(const char* source, bool picture, int size) {
  SetKindValue(&Selected(source, picture).overrideSize, static_cast<std::uint32_t>(size));
}

int ImageSourceSettings::scanMonochrome(const char* source) {
  return static_cast<int>(SelectedSource(source).monochrome);
}
void ImageSourceSettings::setScanMonochrome(const char* source, int monochrome) {
  SetSourceValue(&SelectedSource(source).monochrome, std::uint32_t{monochrome != 0 ? 1u : 0u});
}
int ImageSourceSettings::scanResolution(const char* source, bool picture) {
  const CachedSettings& s = SelectedSource(source);
  // Here picture chooses between two values of the source key and does not change the cached kind.
  return static_cast<int>(picture ? s.pictureResolution : s.documentResolution);
}
void ImageSourceSettings::setScanResolution(const char* source, bool picture, int dpi) {
  CachedSettings& s = SelectedSource(source);
  SetSourceValue(picture ? &s.pictureResolution : &s.documentResolution,
                 static_cast<std::uint32_t>(dpi));
}
int ImageSourceSettings::scanKind(const char* source) { return SelectedSource(source).scanKind; }
void ImageSourceSettings::setScanKind(const char* source, int kind) {
  // An unknown kind is ignored before anything is selected. The range matters because SaveCached
  // uses the kind as an index into the three names.
  if (kind < kScanPicture || kind > kScanCompressedDocument) return;
  SetSourceValue(&SelectedSource(source).scanKind, kind);
}
int ImageSourceSettings::imageType(const char* source) { return SelectedSource(source).imageType; }
void ImageSourceSettings::setImageType(const char* source, int type) {
  // Other values must not get in, since SaveCached would write them as "Document".
  if (type != kImageTypeUnset && type != kImageTypeDocument && type != kImageTypePicture) return;
  SetSourceValue(&SelectedSource(source).imageType, type);
}

// --- The last scanner and the last image folder -----------------------------

namespace {

struct KeptText {
  // Tells a text not asked for yet from one that was read and is empty.
  bool read = false;
  std::string text;
};

KeptText g_scanner;
KeptText g_folder;

const std::string& Kept(KeptText* kept, const char* source, std::size_t most) {
  if (!kept->read) {
    // Set whatever the read gives, so a missing entry counts as empty and the registry is not
    // asked again.
    kept->read = true;
    kept->text = DefaultText(registry::kCurrentUser, SourcePath(source).c_str());
    if (kept->text.size() > most) kept->text.resize(most);
  }
  return kept->text;
}

// Writes to the registry at once, without waiting for save, and makes the new text count as read.
void Remember(KeptText* kept, const char* source, const std::string& text) {
  kept->read = true;
  kept->text = text;
  registry::WriteString(registry::kCurrentUser, SourcePath(source), "", text);
}

}  // namespace

void LastScannerName(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  const std::string& name = Kept(&g_scanner, "Scan", kMostScannerNameBytes);
  // One byte is reserved for the NUL: with a buffer of 8 and a name of 10 bytes, 7 bytes are
  // copied and the NUL goes to index 7.
  const std::size_t length = name.size() < size - 1 ? name.size() : size - 1;
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
}

void SetLastScannerName(const char* name) {
  std::string text = name != nullptr ? name : "";
  // Cut to the stored length first, so that the same long name compares equal the next time and is
  // not written again.
  if (text.size() > kMostScannerNameBytes) text.resize(kMostScannerNameBytes);
  if (Kept(&g_scanner, "Scan", kMostScannerNameBytes) == text) return;
  Remember(&g_scanner, "Scan", text);
}

void RestoreImageFolder() {
  const std::string& folder = Kept(&g_folder, "File", kMostFolderBytes);
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::current_path(folder, error);
  // A folder that cannot be entered is forgotten only in memory; the registry keeps it until
  // SaveImageFolder stores another.
  if (error) g_folder.text.clear();
}

void SaveImageFolder() {
  std::error_code error;
  const std::string current = std::filesystem::current_path(error).string();
  // A path that is too long is not kept at all, because a shortened one would name a different
  // folder.
  if (error || current.empty() || current.size() > kMostFolderBytes) return;
  if (EqualsIgnoringAsciiCase(Kept(&g_folder, "File", kMostFolderBytes), current)) return;
  Remember(&g_folder, "File", current);
}

void ForgetImageSourceSettings() {
  // Saved before the rest is dropped, so pending changes reach the registry and later questions
  // read it anew.
  ImageSourceSettings::save();
  g_scanner = KeptText{};
  g_folder = KeptText{};
}

// --- A new picture and the settings of its source ---------------------------

namespace {

// Decides which subkey of the source applies: these two classes use "Picture", the others
// "Document".
bool IsPictureLike(const RIMAGE* picture) {
  return picture->imageClass() == 2 || picture->imageClass() == 3;
}

// A picture whose newImageState is 1 neither takes its compression from the source nor passes it
// on.
bool CompressionCounts(const RIMAGE* picture, bool skipCompression) {
  return !skipCompression && picture->newImageState() != 1;
}

}  // namespace

int RIMAGE::applySourceSettings(bool skipCompression) {
  const bool picture = IsPictureLike(this);
  const char* source = sourceName();
  if (CompressionCounts(this, skipCompression)) {
    setCompress(ImageSourceSettings::compression(source, picture) != 0);
  }
  setRotation(ImageSourceSettings::rotation(source, picture));
  int x = 0;
  int y = 0;
  ImageSourceSettings::resolution(source, picture, &x, &y);
  setResolution(x, y);
  // The result is that of setting the size; the steps before it report nothing to the caller.
  return setNewSize(ImageSourceSettings::overrideSize(source, picture));
}

// The values go into the cache only, as all the setters name the same pair, and are written at the
// next switch or save.
void RIMAGE::rememberSourceSettings(bool skipCompression) {
  const bool picture = IsPictureLike(this);
  const char* source = sourceName();
  if (CompressionCounts(this, skipCompression)) {
    ImageSourceSettings::setCompression(source, picture, compressFlag() ? 1 : 0);
  }
  ImageSourceSettings::setRotation(source, picture, getRotation());
  int x = 0;
  int y = 0;
  getResolution(&x, &y);
  ImageSourceSettings::setResolution(source, picture, x, y);
  ImageSourceSettings::setOverrideSize(source, picture, getNewSize());
}

int RIMAGE::matchesSourceSettings(bool skipCompression) const {
  const bool picture = IsPictureLike(this);
  const char* source = sourceName();
  if (!skipCompression &&
      (ImageSourceSettings::compression(source, picture) != 0) != compressFlag()) {
    return 0;
  }
  int x = 0;
  int y = 0;
  getResolution(&x, &y);
  int storedX = 0;
  int storedY = 0;
  ImageSourceSettings::resolution(source, picture, &storedX, &storedY);
  // Rotation, both resolutions and size must all agree; one difference gives 0.
  return ImageSourceSettings::rotation(source, picture) == getRotation() && storedX == x &&
                 storedY == y && ImageSourceSettings::overrideSize(source, picture) == getNewSize()
             ? 1
             : 0;
}

}  // namespace norvane
