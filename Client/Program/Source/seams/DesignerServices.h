#pragma once
// The format designer as the frame uses it: its window classes and menus,
// two of its settings, and the print specification of a window's own
// workspace item. The defaults register and write nothing.

#include <string>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/com/Stream.h"

namespace norvane {

class DesignerServices : public NeighbourService {
 public:
  virtual void registerFormatDesignerClasses() { called("RegisterFormatDesignerClasses"); }
  virtual void freeFormatDesignerMenus() { called("FreeFormatDesignerMenus"); }
  virtual void setShowPrintableArea(bool flag) {
    (void)flag;
    called("SetShowPrintableArea");
  }
  virtual void setDefaultCollatingSequence(const std::string& name) {
    (void)name;
    called("SetDefaultCollatingSequence");
  }
  virtual HRESULT writePrintSpecification(PrintSpecification* specification, IStream* stream) {
    (void)specification, (void)stream;
    called("WritePrintSpecification");
    return E_NOTIMPL;
  }
};

inline DesignerServices& Designer() { return Neighbour<DesignerServices>(); }

}  // namespace norvane
