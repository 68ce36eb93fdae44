/*
 * Lets tests hand over an Image object without a real database picture behind it. The base class
 * answers its calls with failure codes, so a test's own class overrides just the members it needs.
 * The derived class does this for the type and for writing to a file, and it records the last
 * write in public fields that the test reads afterwards.
 */
#pragma once
// Tests only: doubles of a picture of the database.

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::testing {

// A picture of the database that refuses every member, for doubles that
// answer only what their test asks.
class RefusingImage : public com_test::StackDispatchDouble<automation::Image> {
 public:
  // Refuses every interface, so a test has to pass the Image pointer itself. The out pointer is
  // cleared, as COM expects of a failed query, and so must not be null.
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The members from here on return without touching their out arguments, so a caller must look at
  // the result before it uses a value.
  HRESULT get_Application(automation::_Application**) override { return E_NOTIMPL; }
  HRESULT get_Picture(automation::SharedPicture**) override { return E_NOTIMPL; }
  HRESULT get_Width(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Height(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Preload() override { return E_NOTIMPL; }
  HRESULT CopyToClipboard() override { return E_NOTIMPL; }
  HRESULT WriteToFile(BSTR, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetE(std::int32_t*, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_IsNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Type(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Type(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_NewWidth(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewWidth(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_NewHeight(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewHeight(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Rotate(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Rotate(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Compress(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Compress(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_ResolutionX(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ResolutionY(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_NewResolutionX(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewResolutionX(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_NewResolutionY(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewResolutionY(std::int32_t) override { return E_NOTIMPL; }
  HRESULT UpdateDisplay() override { return E_NOTIMPL; }
  HRESULT getpSImage(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Exif(std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IsFractal(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Exif(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT WriteToBytes(std::int32_t, std::int32_t, std::int32_t, std::int32_t, VARIANT*) override {
    return E_NOTIMPL;
  }
};

// A picture of the database that answers its Type and writes fixed bytes
// to the file WriteToFile names.
class WritingImage : public RefusingImage {
 public:
  WritingImage(std::int32_t type, std::string bytes) : type_(type), bytes_(std::move(bytes)) {}

  HRESULT get_Type(std::int32_t* value) override {
    *value = type_;
    return S_OK;
  }
  // Uses only the name and the options. A second call overwrites what the first one recorded.
  HRESULT WriteToFile(BSTR filename, std::int32_t options, std::int32_t, std::int32_t,
                      std::int32_t) override {
    writtenTo = Utf16ToUtf8(filename);
    writeOptions = options;
    struct stat st {};
    // Has to run before the file is opened, since opening creates a missing file and the mode
    // would then be that of the new one. The mask keeps the permission bits only, so 0100600
    // becomes 0600; a failed stat, as for a missing file, gives 0.
    modeBefore = ::stat(writtenTo.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // call returns. Binary mode writes the bytes unchanged, zero bytes included.
    std::ofstream(writtenTo, std::ios::binary | std::ios::trunc) << bytes_;
    return S_OK;
  }

  std::string writtenTo;
  std::int32_t writeOptions = 0;
  unsigned modeBefore = 0;  // of the file it was asked to overwrite

 private:
  std::int32_t type_;
  std::string bytes_;
};

}  // namespace norvane::testing
