#pragma once
// The Windows automation collection: the open record windows of this
// client (the MDI client's children that are record windows, top first),
// counted and found by number or by title. A collection made for one
// database holds only that database's windows, and only while the database
// stays open: one opened again is another database. A collection made for
// a macro names the macro's context by its number; a number that names no
// live context counts as none.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/Window.h"

namespace norvane::selection {
class LFCB;
}  // namespace norvane::selection

namespace norvane::windows {

class SWindow;

inline constexpr HRESULT kHresultNoWindowNamed = hresultFrom(0x8004124Eu);

// The frame's commands that arrange the record windows.
inline constexpr WParam kCommandTileWindows = 155;
inline constexpr WParam kCommandCascadeWindows = 40096;

class SWindows final : public automation::CountedFrameDispatch<automation::Windows> {
 public:
  // The whole client's windows, for a macro's context (0 for none); one
  // reference.
  static SWindows* create(std::int32_t macroContext);
  // The windows of one database, which is not held: the collection keeps
  // its serial number and finds no window once it has closed.
  static SWindows* createForDatabase(selection::LFCB* database, std::int32_t macroContext);

  HRESULT get_Application(automation::_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(VARIANT Index, automation::Window** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT OpenFile(BSTR filename, std::int32_t options, BSTR initProfile, BSTR initPassword,
                   BSTR differentDatabasePassword, BSTR encryptionKey, double Seconds,
                   automation::Window** pRet) override;
  HRESULT InternalOpenFile(std::int32_t macrocontext, BSTR filename, std::int32_t options,
                           BSTR initProfile, BSTR initPassword, BSTR differentDatabasePassword,
                           BSTR encryptionKey, double Seconds, automation::Window** pRetWindow,
                           std::int32_t evid,
                           automation::ICommandContext** pRetCommandContext) override;
  HRESULT putS(automation::Windows* p) override;
  HRESULT Tile() override;
  HRESULT Cascade() override;

  // Whether the record window belongs to the collection.
  bool holds(WindowHandle window) const;
  // The n-th (1-based) window of the collection by number or by order; 0
  // when none.
  WindowHandle byNumber(std::int32_t index) const;

 private:
  SWindows(selection::LFCB* database, std::uint32_t serial, std::int32_t macroContext);
  ~SWindows() override = default;

  selection::LFCB* database_;
  std::uint32_t serial_;
  std::int32_t macroContext_;
};

// The collection of one database's windows, as the Database object hands
// it out; E_OUTOFMEMORY when it cannot be made.
HRESULT MakeDatabaseWindows(selection::LFCB* database, std::int32_t macroContext,
                            automation::Windows** out);

// Item(name) for a wide name: E_OUTOFMEMORY for a null name.
HRESULT WindowByName(SWindows* windows, const char16_t* name, automation::Window** out);

}  // namespace norvane::windows
