#pragma once
// One printer device context or information context, made with fallbacks
// to the default printer and then to its defaults, reference counted and
// kept in one list so that information contexts of the same printer and
// settings are shared.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane {

class PrinterDC {
 public:
  // A new device context (never shared); its hdc() is 0 when every
  // fallback failed.
  static PrinterDC* createPrinterDC(const char* name, const DevModeBlock& devMode);
  // An information context of exactly this name and these DEVMODE bytes,
  // shared when one lives already.
  static PrinterDC* getSharedPrinterIC(const char* name, const DevModeBlock& devMode);

  // The context for name (cut at its first comma), else the default
  // printer's with devMode, else with its defaults; 0 with the last
  // printing error set (kErrorUnknownPrinterDriver when none was given)
  // when all fail.
  static DcHandle createDC(const char* name, const uint8_t* devMode);
  static DcHandle createIC(const char* name, const uint8_t* devMode);

  void addRef() { ++refCount_; }
  void release();

  DcHandle hdc() const { return hdc_; }
  const SimpleString& printerName() const { return printerName_; }
  const DevModeBlock& devMode() const { return devMode_; }
  bool isInformationContext() const { return isInformationContext_; }
  // 1 when the context prints in colour, 0 otherwise or without one.
  int isColour() const;

 private:
  PrinterDC(bool informationContext, const char* name, const DevModeBlock& devMode);
  ~PrinterDC();
  PrinterDC(const PrinterDC&) = delete;
  PrinterDC& operator=(const PrinterDC&) = delete;

  PrinterDC* next_ = nullptr;
  int refCount_ = 1;
  DcHandle hdc_ = 0;
  SimpleString printerName_;
  DevModeBlock devMode_;
  bool isInformationContext_ = false;
};

}  // namespace norvane
