#include "Client/Program/Source/pictures/PdfFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Client/Program/Source/pictures/BmpFiles.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MappedFile.h"
#include "Platform/core/TemporaryFolder.h"

namespace norvane {
namespace {

constexpr std::uint32_t kPictureTrace = 1;
constexpr std::uint32_t kLibraryPathSize = 260;
constexpr const char* kPdfSource = "File\\PDF";

// The interpreter's interface, as its library exports it.
using StdinFunction = int (*)(void* caller, char* buffer, int length);
using OutputFunction = int (*)(void* caller, const char* text, int length);
using NewInstanceFunction = int (*)(void** instance, void* caller);
using SetStdioFunction = int (*)(void* instance, StdinFunction in, OutputFunction out,
                                 OutputFunction err);
using InitWithArgsFunction = int (*)(void* instance, int count, char** arguments);
using ExitFunction = int (*)(void* instance);
using DeleteInstanceFunction = void (*)(void* instance);

// The interpreter's code for a normal end asked for by the input (quit).
constexpr int kGhostscriptQuit = -101;
constexpr int kMissingEntry = -1;

std::string GhostscriptPath() {
  char path[kLibraryPathSize] = {};
  ReadIniString("PDF", "Ghostscript", "", path, kLibraryPathSize, GetPrivateIniPath());
  return path;
}

int NoInput(void*, char*, int) { return 0; }

int CaptureOutput(void* caller, const char* text, int length) {
  if (length <= 0) return 0;
  static_cast<std::string*>(caller)->append(text, static_cast<std::size_t>(length));
  return length;
}

// One interpreter instance for one conversion, ended and deleted with the
// object.
class GhostscriptRun {
 public:
  GhostscriptRun(platform::LoadableModule module, std::string* output) : module_(module) {
    auto create = reinterpret_cast<NewInstanceFunction>(
        platform::ModuleEntryPoint(module, "gsapi_new_instance"));
    made_ = create != nullptr ? create(&instance_, output) : kMissingEntry;
    if (made_ != 0) instance_ = nullptr;
  }
  ~GhostscriptRun() {
    if (instance_ == nullptr) return;
    // The interpreter is ended only once it was started.
    if (auto end = !started_ ? nullptr
                             : reinterpret_cast<ExitFunction>(
                                   platform::ModuleEntryPoint(module_, "gsapi_exit")))
      end(instance_);
    if (auto remove = reinterpret_cast<DeleteInstanceFunction>(
            platform::ModuleEntryPoint(module_, "gsapi_delete_instance")))
      remove(instance_);
  }
  GhostscriptRun(const GhostscriptRun&) = delete;
  GhostscriptRun& operator=(const GhostscriptRun&) = delete;

  // 0 when the instance was made, else the interpreter's code.
  int made() const { return made_; }

  // Input that ends at once; output and errors into the captured text.
  int setStdio() {
    auto set =
        reinterpret_cast<SetStdioFunction>(platform::ModuleEntryPoint(module_, "gsapi_set_stdio"));
    return set != nullptr ? set(instance_, NoInput, CaptureOutput, CaptureOutput) : kMissingEntry;
  }

  int run(std::vector<std::string> arguments) {
    auto init = reinterpret_cast<InitWithArgsFunction>(
        platform::ModuleEntryPoint(module_, "gsapi_init_with_args"));
    if (init == nullptr) return kMissingEntry;
    started_ = true;
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return init(instance_, static_cast<int>(arguments.size()), pointers.data());
  }

 private:
  platform::LoadableModule module_;
  void* instance_ = nullptr;
  int made_ = kMissingEntry;
  bool started_ = false;
};

// The page number of a page file's name "qorvNNNN.bmp", else -1.
int PageNumberOf(const std::string& name) {
  if (name.size() != 12 || name.compare(0, 4, "qorv") != 0 || name.compare(8, 4, ".bmp") != 0) {
    return -1;
  }
  int number = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The page files of the folder, in the order of their numbers.
std::vector<std::string> PageFiles(const std::string& folder) {
  std::vector<std::pair<int, std::string>> pages;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const int number = PageNumberOf(entry->d_name);
      if (number >= 0) pages.emplace_back(number, folder + "/" + entry->d_name);
    }
    ::closedir(listing);
  }
  std::sort(pages.begin(), pages.end());
  std::vector<std::string> paths;
  for (auto& page : pages) paths.push_back(std::move(page.second));
  return paths;
}

// The page file's picture to the sink when it fits the budget; the file is
// removed either way.
void ReadPage(const std::string& path, FilePictureBudget* budget, PictureSink* sink) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  ::unlink(path.c_str());
  if (file < 0) return;
  platform::MappedFile view;
  const int error = view.map(file);
  ::close(file);
  if (error != 0) return;
  HGLOBAL dib = ReadBmpDib(view.bytes(), view.size());
  if (dib == nullptr) return;
  const std::uint8_t* header = static_cast<const std::uint8_t*>(GlobalLock(dib));
  const std::int64_t width = static_cast<std::int32_t>(DibU32(header + kDibWidthAt));
  const std::int64_t height = static_cast<std::int32_t>(DibU32(header + kDibHeightAt));
  GlobalUnlock(dib);
  if (!budget->take(width, height)) {
    GlobalFree(dib);
    return;
  }
  RIMAGE* picture = NewPictureFromDib(dib, kPdfSource);
  if (picture != nullptr) sink->takePicture(picture);
}

// A file argument the interpreter takes as a name whatever it begins with
// ('-' would be a switch, '@' a file of arguments).
std::string FileArgument(const char* fileName) {
  std::string name = fileName != nullptr ? fileName : "";
  if (name.empty() || name[0] != '/') name = "./" + name;
  return name;
}

// The output template: '%' in the folder's path doubled, so that only the
// page number is filled in.
std::string OutputArgument(const std::string& folder) {
  std::string argument = "-sOutputFile=";
  for (char c : folder) {
    argument += c;
    if (c == '%') argument += '%';
  }
  return argument + "/qorv%04d.bmp";
}

}  // namespace

bool PdfFormat::loadLibrary() {
  if (triedLoading_) return gsModule_ != nullptr;
  const std::string path = GhostscriptPath();
  if (path.empty()) return false;
  triedLoading_ = true;
  gsModule_ = platform::LoadModuleFile(path.c_str());
  if (gsModule_ == nullptr) {
    TraceLog(kPictureTrace, 0, "PDF ERROR: The specified Ghostscript file %s cannot be loaded.",
             path.c_str());
    return false;
  }
  TraceLog(kPictureTrace, 0, "PDF: The specified Ghostscript file %s has been loaded.",
           path.c_str());
  // One trial instance tells whether the library can run at all; each
  // conversion makes its own.
  std::string ignored;
  const GhostscriptRun trial(gsModule_, &ignored);
  gsReady_ = trial.made() == 0;
  if (gsReady_) {
    TraceLog(kPictureTrace, 0, "PDF: The Ghostscript DLL initialised successfully.");
  } else {
    TraceLog(kPictureTrace, 0,
             "PDF ERROR: The Ghostscript DLL failed to initialise: error code %d.", trial.made());
  }
  return true;
}

int PdfFormat::detect(const std::uint8_t* bytes, std::size_t count) {
  if (count < 5 || std::memcmp(bytes, "%PDF-", 5) != 0) return kImageNotRecognised;
  if (!loadLibrary() || !gsReady_) return kImageNotRecognised;
  return kImageNeedsFile;
}

void PdfFormat::load(const std::uint8_t*, std::size_t, const char* fileName, PictureSink* sink) {
  if (!loadLibrary() || !gsReady_) return;
  output_.clear();
  platform::TemporaryFolder folder;
  if (!folder.create()) return;
  int result = 0;
  {
    GhostscriptRun run(gsModule_, &output_);
    result = run.made();
    if (result == 0) result = run.setStdio();
    if (result == 0) {
      result = run.run({"Ghostscript99", "-dNOPAUSE", "-dBATCH", "-dQUIET", "-dSAFER", "-r200",
                        "-sDEVICE=bmp16m", OutputArgument(folder.path()), FileArgument(fileName)});
    }
  }
  if (result < 0 && result != kGhostscriptQuit) {
    TraceLog(kPictureTrace, 0, "PDF conversion error reported by Ghostscript:");
    TraceLogText(kPictureTrace, 0, output_.c_str());
    return;
  }
  if (result > 0) return;
  FilePictureBudget budget;
  for (const std::string& page : PageFiles(folder.path())) ReadPage(page, &budget, sink);
}

bool PdfFormat::available() {
  if (gsModule_ != nullptr && gsReady_) return true;
  const std::string path = GhostscriptPath();
  // A bare library name is looked for where the loader looks: it exists
  // when it loads.
  struct stat status = {};
  const bool exists =
      !path.empty() && (path.find('/') == std::string::npos ? loadLibrary() && gsReady_
                                                            : ::stat(path.c_str(), &status) == 0);
  if (!availabilityTraced_) {
    availabilityTraced_ = true;
    if (path.empty()) {
      TraceLog(kPictureTrace, 0, "PDF: No Ghostscript file has been specified.");
    } else if (exists) {
      TraceLog(kPictureTrace, 0, "PDF: The specified Ghostscript file %s exists.", path.c_str());
    } else {
      TraceLog(kPictureTrace, 0, "PDF ERROR: The specified Ghostscript file %s does not exist.",
               path.c_str());
    }
  }
  return exists;
}

PdfFormat& ThePdfFormat() {
  static PdfFormat handler;
  return handler;
}

int PdfReaderAvailable() { return ThePdfFormat().available() ? 1 : 0; }

}  // namespace norvane
