#pragma once
// The printer library between the printing code and the printers: it opens
// one printer by name (falling back to the default printer), keeps its
// description, validates DEVMODE blocks against its driver and caches the
// driver's lists of papers and paper sources. One shared instance serves
// the dialogs and the print commands (closed when each ends); a command
// that needs a printer of its own makes a private one.
//
// Every step near a printer call is traced in the print category under the
// module name "Krelmode" with the line that traced it.
//
// REQUIRES: the frame thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/storage/shared/SimpleString.h"
#include "Platform/ui/Printing.h"

namespace norvane {

// A DEVMODE block: the public 156 bytes and the driver's private data.
using DevModeBlock = std::vector<uint8_t>;

// Where the name a printer is loaded by comes from: a format's stored
// printer falls back to the default quietly; a printer the user chose this
// session tells the user when it has gone.
enum class PrinterOrigin { kStored, kChosenThisSession };

class PrinterLibrary {
 public:
  PrinterLibrary() = default;
  ~PrinterLibrary();
  PrinterLibrary(const PrinterLibrary&) = delete;
  PrinterLibrary& operator=(const PrinterLibrary&) = delete;

  // The default printer's name ("" when none), kept in a static buffer.
  static const char* defaultPrinterName();
  // name when it is not empty, else the default printer's.
  static std::string nameOrDefault(const char* name);

  // Opens the printer of name (cut at its first comma; empty: the default
  // printer) unless it is open already; a missing printer falls back to
  // the default. Returns 1 when a printer is open.
  int load(const char* name, PrinterOrigin origin = PrinterOrigin::kStored);
  // Closes the open printer; 0 when none was open.
  int closePrinter();
  bool isOpen() const { return printer_ != 0; }
  const SimpleString& printerName() const { return printerName_; }

  // The open printer's description ("" when missing).
  std::string port();
  std::string driverName();
  std::string comment();
  std::string location();

  int deviceCapabilities(int capability, void* output, const uint8_t* devMode);
  // Each revalidates block first, then answers from its cache (filled on
  // first use): the count, with out set to the entries; 0 for none.
  int getBinIDs(const uint16_t** out, DevModeBlock* block);
  int getPaperIDs(const uint16_t** out, DevModeBlock* block);
  int getBinNames(const std::array<char, kBinNameLength>** out, DevModeBlock* block);
  int getPaperNames(const std::array<char, kPaperNameLength>** out, DevModeBlock* block);

  // The driver's DocumentProperties on the open printer (-1 without one).
  // out is grown to the driver's size first; in is corrected in place (a
  // dmSize from 71 to 101 is lowered to 70, a form name it does not claim
  // is emptied).
  int documentProperties(WindowHandle window, DevModeBlock* out, DevModeBlock* in, uint32_t mode);
  // Fills block with the driver's defaults, grown to the driver's size; a
  // driver whose size is over kDevModeSizeLimit gets the public defaults.
  void loadDevMode(DevModeBlock* block);
  // Makes block a valid block of the open printer (below); remembers it.
  void revalidateDevMode(DevModeBlock* block, bool force);
  // The driver's settings dialog on block: 1 when accepted, 2 when the
  // block could not be sized (or the user cancelled).
  int propertiesDialog(WindowHandle owner, DevModeBlock* block);

  // Where the notice of a missing printer chosen this session goes (the
  // frame's status line); none: only the trace.
  static void setNoticeSink(std::function<void(const std::string& text)> sink);

 private:
  bool readInfo();
  void freeCaches();
  // The driver's DEVMODE size, 0 when it gives none or one past the limit.
  int driverSize();
  void publicDefaults(DevModeBlock* block) const;

  DevModeBlock validatedDevMode_;
  std::vector<uint16_t> binIds_;
  std::vector<std::array<char, kBinNameLength>> binNames_;
  std::vector<uint16_t> paperIds_;
  std::vector<std::array<char, kPaperNameLength>> paperNames_;
  PrinterHandle printer_ = 0;
  SimpleString printerName_;
  bool haveInfo2_ = false;
  PrinterInfo info2_;
  std::string infoPort_;  // the second description: the printer list's port
};

// The one instance the dialogs and the print commands share, made on first
// use and ended with the program.
PrinterLibrary& SharedPrinterLibrary();

// Traces one line of the printer code: "Krelmode(line): text".
void TracePrinterLine(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define NORVANE_PRINTER_TRACE(...) ::norvane::TracePrinterLine(__LINE__, __VA_ARGS__)
// The same for the print job and its dialogs: "Krelprt(line): text".
void TracePrintJobLine(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define NORVANE_PRINT_JOB_TRACE(...) ::norvane::TracePrintJobLine(__LINE__, __VA_ARGS__)

}  // namespace norvane
