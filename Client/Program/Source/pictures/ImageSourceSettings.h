#pragma once
// How the user last treated the pictures of each source (a scanner by
// name, "File\BMP", "Paste", ...): kept in the current user's registry
// below the program key at "Image Sources\<source>". The source key holds
// the scan defaults (its default value the scan kind "Picture", "Document"
// or "Compressed Document"; "Scan Monochrome", "Document Resolution" and
// "Picture Resolution", stored only when they differ from 0, 200 and 150;
// the "Image Type" subkey's default value "Picture" or "Document", the key
// absent when unset); its subkeys "Picture" and "Document" hold
// "Compression", "Rotation", "DpiX", "DpiY" and "OverrideSize" for
// picture-like and document-like images. A number counts only as a
// REG_DWORD of 4 bytes; anything else reads as the default.
//
// One source and kind are cached at a time; asking for another writes
// what changed first. The folder of the last image file opened is the
// default value of "Image Sources\File", the last scanner's name that of
// "Image Sources\Scan".
//
// REQUIRES: the UI thread.

#include <cstddef>

namespace norvane {

// Scan kinds and image types.
inline constexpr int kScanPicture = 0;
inline constexpr int kScanDocument = 1;
inline constexpr int kScanCompressedDocument = 2;
inline constexpr int kImageTypeUnset = -1;
inline constexpr int kImageTypeDocument = 0;
inline constexpr int kImageTypePicture = 1;

// A source name is cut to this many bytes.
inline constexpr std::size_t kMostSourceNameBytes = 43;

class ImageSourceSettings {
 public:
  // The values of the source's Picture (picture set) or Document subkey.
  static int compression(const char* source, bool picture);
  static void setCompression(const char* source, bool picture, int compress);
  static int rotation(const char* source, bool picture);
  static void setRotation(const char* source, bool picture, int degrees);
  static void resolution(const char* source, bool picture, int* x, int* y);
  static void setResolution(const char* source, bool picture, int x, int y);
  static int overrideSize(const char* source, bool picture);
  static void setOverrideSize(const char* source, bool picture, int size);

  // The values of the source key.
  static int scanMonochrome(const char* source);
  static void setScanMonochrome(const char* source, int monochrome);
  static int scanResolution(const char* source, bool picture);
  static void setScanResolution(const char* source, bool picture, int dpi);
  static int scanKind(const char* source);
  static void setScanKind(const char* source, int kind);
  static int imageType(const char* source);
  static void setImageType(const char* source, int type);

  // Makes (source, picture) the cached pair, writing the one cached
  // before when it changed.
  static void select(const char* source, bool picture);
  // Writes what changed of the cached pair and closes its keys; the next
  // call reads the registry again. Also run at program exit.
  static void save();
};

// The last scanner's name (read once), cut to size - 1 bytes and ended
// with a zero; SetLastScannerName writes it when it changed (case counts).
void LastScannerName(char* buffer, std::size_t size);
void SetLastScannerName(const char* name);

// Before the Open dialog for picture files: the remembered folder (read
// once) becomes the current directory; one that cannot be entered is
// forgotten. After it: the current directory is remembered when it
// differs from the remembered one (case not counted).
void RestoreImageFolder();
void SaveImageFolder();

// Tests: saves the cached pair and forgets the scanner's name and the
// folder, so that they are read again.
void ForgetImageSourceSettings();

}  // namespace norvane
