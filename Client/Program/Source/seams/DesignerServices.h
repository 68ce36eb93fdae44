#pragma once
// The format designer as the frame, search, formats and record windows
// reach it: the designer library stands above them all, so they hold this
// interface and never its classes. An operation is added with its first
// caller; until the designer installs its implementation the defaults
// answer.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/core/Window.h"

namespace norvane {

struct FontSet;
struct PrintSpecification;
namespace formats {
class Format;
}  // namespace formats

class DesignerServices : public NeighbourService {
 public:
  // A designer window on an existing format in mode 0 (edit), 1
  // (duplicate), 2 (view only) or 3 (save only under a new name), over the
  // record window whose serial is origin; the window, or 0 when none was
  // opened (the designer showed why).
  virtual WindowHandle openFormatEditor(std::uint32_t origin, formats::Format* format,
                                        FontSet* fontSet, int mode,
                                        const PrintSpecification* printerSettings) {
    (void)origin, (void)format, (void)fontSet, (void)mode, (void)printerSettings;
    called("openFormatEditor");
    return 0;
  }
  // A designer window on a new format made from templateFormat.
  virtual WindowHandle openNewFormatEditor(std::uint32_t origin, formats::Format* templateFormat,
                                           FontSet* fontSet) {
    (void)origin, (void)templateFormat, (void)fontSet;
    called("openNewFormatEditor");
    return 0;
  }
  // At the frame's start: the designer's window classes; 1 registered.
  virtual int registerFormatDesignerClasses() {
    called("registerFormatDesignerClasses");
    return 1;
  }
  // At the frame's end: the designer's menus that nothing shows.
  virtual void freeFormatDesignerMenus(WindowHandle frame) {
    (void)frame;
    called("freeFormatDesignerMenus");
  }
};

inline DesignerServices& Designer() { return Neighbour<DesignerServices>(); }

}  // namespace norvane
