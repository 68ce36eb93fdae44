/*
 * Finds the format of a picture by its content and lets the matching handler load it. The handlers
 * form one linked list, filled with the program's own on first access and searched from the head,
 * so one added later is asked earlier. Files are mapped and take the same route as bytes in
 * memory; only bytes without a file may need a temporary copy. The command that inserts a file
 * adds the error messages and the macro statement on top.
 */
#include "Client/Program/Source/pictures/ImageFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Client/Program/Source/pictures/BmpFiles.h"
#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/GifReader.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/PdfFiles.h"
#include "Client/Program/Source/pictures/PhotoCdFiles.h"
#include "Client/Program/Source/pictures/PngFiles.h"
#include "Client/Program/Source/pictures/SketchFiles.h"
#include "Client/Program/Source/pictures/TiffFiles.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/storage/shared/OsError.h"
#include "Platform/core/MappedFile.h"
#include "Platform/core/SystemError.h"
#include "Platform/core/TemporaryFolder.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

constexpr std::uint32_t kReadImageTitle = 26100;
constexpr std::uint32_t kCannotOpenImageText = 26101;
constexpr std::uint32_t kUnknownImageText = 26102;

ImageFormatHandler* g_firstHandler = nullptr;

// The link is a field of the handler itself, so the list owns nothing: a handler has to outlive
// its stay on the list and can be on it only once.
void PushHandler(ImageFormatHandler* handler) {
  handler->nextHandler = g_firstHandler;
  g_firstHandler = handler;
}

// The program's handlers, each put at the head in turn, so that the last
// put is asked first: BMP, DiddleBug, JPEG, PhotoCD, TIFF, GIF, PDF, PNG.
void AddOwnHandlers() {
  static BmpFileHandler bmp;
  static SketchFileHandler sketch;
  static JpegFileHandler jpeg;
  static PhotoCdFileHandler photoCd;
  static TiffFileHandler tiff;
  static GifFileHandler gif;
  static PngFileHandler png;
  PushHandler(&bmp);
  PushHandler(&sketch);
  PushHandler(&jpeg);
  PushHandler(&photoCd);
  PushHandler(&tiff);
  PushHandler(&gif);
  PushHandler(&ThePdfFormat());
  PushHandler(&png);
}

// The static's initialiser fills the list exactly once, so the head has to be reached through
// here. The result is a reference to let RemoveImageFormatHandler replace the head in place.
ImageFormatHandler*& Head() {
  static const bool added = [] {
    AddOwnHandlers();
    return true;
  }();
  (void)added;
  return g_firstHandler;
}

int SafeDetect(ImageFormatHandler* handler, const std::uint8_t* bytes, std::size_t count) {
  try {
    return handler->detect(bytes, count);
  } catch (...) {
    return kImageNotRecognised;
  }
}

// The extension of a file name: after the last '.' behind the last '/' or
// '\'.
std::string ExtensionOfName(const char* fileName) {
  if (fileName == nullptr) return {};
  const char* name = fileName;
  // Looking for the dot only behind the last separator keeps a dot in a folder name out: "a.b/c"
  // has no extension, while "C:\scans\..\report.pdf" gives "pdf".
  for (const char* at = fileName; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? std::string(dot + 1) : std::string();
}

}  // namespace

bool FilePictureBudget::take(std::int64_t width, std::int64_t height) {
  // The product is formed only once the size is allowed, and it is compared with what is left
  // instead of being added first. With 1,000,000 pixels taken, 1,073,741,824 - 1,000,000 =
  // 1,072,741,824 remain. A refused picture leaves both counts as they were.
  if (!IsDibSizeAllowed(width, height) || pictures_ >= kMostFilePictures ||
      width * height > kMostFilePixels - pixels_) {
    return false;
  }
  ++pictures_;
  pixels_ += width * height;
  return true;
}

HGLOBAL NewFileDib(std::int64_t width, std::int64_t height, std::uint32_t bits,
                   std::uint32_t colours) {
  if (!IsDibSizeAllowed(width, height) || colours > 256) return nullptr;
  // Computed in 64 bits throughout. A picture of 10 x 4 at 8 bits with 256 colours takes 40 + 4 *
  // 256 + 12 * 4 = 1112 bytes, each row of 10 bytes being padded to 12.
  const std::uint64_t size =
      kDibInfoHeaderSize + std::uint64_t{kDibEntrySize} * colours +
      DibStride(static_cast<std::uint64_t>(width), bits) * static_cast<std::uint64_t>(height);
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<std::size_t>(size));
  if (dib == nullptr) return nullptr;
  // A movable block has a usable address only while it is locked; the caller receives the handle
  // unlocked and has to free it.
  WriteDibInfoHeader(static_cast<std::uint8_t*>(GlobalLock(dib)), width, height, bits, colours);
  GlobalUnlock(dib);
  return dib;
}

ImageFormatHandler* FirstImageFormatHandler() { return Head(); }

void AddImageFormatHandler(ImageFormatHandler* handler) {
  Head();  // the program's own first
  PushHandler(handler);
}

void RemoveImageFormatHandler(ImageFormatHandler* handler) {
  // Walks the links and not the handlers, so the head and a later handler are taken out by the
  // same assignment. A handler that is not on the list changes nothing.
  for (ImageFormatHandler** link = &Head(); *link != nullptr; link = &(*link)->nextHandler) {
    if (*link == handler) {
      *link = handler->nextHandler;
      handler->nextHandler = nullptr;
      return;
    }
  }
}

HRESULT OpenImageFromMemory(const std::uint8_t* bytes, std::size_t count, const char* fileName,
                            PictureSink* sink, bool fileExists) {
  ImageFormatHandler* handler = Head();
  int answer = kImageNotRecognised;
  // The answer is kept beyond the loop, since it also tells whether the chosen handler needs a
  // file.
  for (; handler != nullptr; handler = handler->nextHandler) {
    answer = SafeDetect(handler, bytes, count);
    if (answer != kImageNotRecognised) break;
  }
  if (handler == nullptr) return kUnknownImageFormat;
  // Both live until the function returns: fileName may point into copy, and the folder must still
  // exist while the handler loads.
  platform::TemporaryFolder folder;
  std::string copy;
  if (answer == kImageNeedsFile && !fileExists) {
    if (!folder.create()) return SystemErrorToHResult(platform::systemErrorFromErrno(errno));
    const int error = folder.writeFile(ExtensionOfName(fileName), bytes, count, &copy);
    if (error == ENOSPC) return kImageDiskFull;
    if (error != 0) return SystemErrorToHResult(platform::systemErrorFromErrno(error));
    fileName = copy.c_str();
  }
  try {
    // A handler gets an empty name in place of null, so it can use the name as a string without a
    // check.
    handler->load(bytes, count, fileName != nullptr ? fileName : "", sink);
  } catch (...) {
    // A handler that fails half way gives what it gave.
  }
  return S_OK;
}

namespace {

// S_OK alone cannot tell a file that was read from one that could not be mapped, so the stage
// reached is reported beside the result.
enum class FileRead { kNotOpened, kNotMapped, kHandled };

HRESULT ReadWholeFile(const char* fileName, PictureSink* sink, FileRead* how) {
  *how = FileRead::kNotOpened;
  if (fileName == nullptr) return E_POINTER;
  const int file =
      CreateDiskFile(fileName, kOsAccessRead, kOsShareRead, OsCreation::kOpenExisting, 0);
  if (file < 0) return SystemErrorToHResult(OsLastError());
  platform::MappedFile view;
  // The descriptor is closed right after this attempt, whether it worked or not; a mapping does
  // not need it any longer.
  const int error = view.map(file);
  ::close(file);
  *how = FileRead::kNotMapped;
  if (error != 0) return S_OK;
  *how = FileRead::kHandled;
  return OpenImageFromMemory(view.bytes(), view.size(), fileName, sink, true);
}

}  // namespace

HRESULT ReadImageFile(const char* fileName, PictureSink* sink) {
  FileRead how = FileRead::kNotOpened;
  return ReadWholeFile(fileName, sink, &how);
}

int InsertImageFile(const char* fileName, PictureSink* sink) {
  FileRead how = FileRead::kNotOpened;
  const HRESULT hr = ReadWholeFile(fileName, sink, &how);
  const std::u16string name = Utf8ToUtf16(fileName != nullptr ? fileName : "");
  if (how == FileRead::kNotOpened || hr == kUnknownImageFormat) {
    MessageBoxResW(0, how == FileRead::kNotOpened ? kCannotOpenImageText : kUnknownImageText,
                   kReadImageTitle, kMbIconHand | kMbTaskModal, name.c_str());
    return 0;
  }
  // A file that could not be mapped ends here: its result is S_OK, yet nothing was read.
  if (how != FileRead::kHandled || hr != S_OK) return 0;
  MacroRecorder& recorder = TheMacroRecorder();
  // Recorded only after a handler was called. That does not prove that a picture came out, because
  // an exception during the load is swallowed.
  if (recorder.notRecording() == 0) {
    recorder.appendText("ActiveRecord.Images.ReadFromFile ");
    recorder.appendQuoted(name.c_str());
    recorder.endStatement(0);
  }
  return 1;
}

}  // namespace norvane
