/*
 * Registers the toolkit's window classes, at once or as a start step of the utility library.
 */
#include "Client/Program/Source/ui/ControlClasses.h"

#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/FormatPicker.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/QorvBar.h"
#include "Client/Program/Source/ui/StatusProgress.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"

namespace norvane {

int RegisterToolkitControlClasses() {
  // The results are collected before they are tested, so one failing class does not keep the later
  // ones from being registered.
  const int bar = RegisterQorvBarClass();
  const int strip = RegisterStatusProgressClass();
  const int picker = RegisterFormatPickerClass();
  const int appearance = RegisterAppearanceClasses();
  const int sheets = RegisterSheetClasses();
  return bar != 0 && strip != 0 && picker != 0 && appearance != 0 && sheets != 0 ? 1 : 0;
}

void AddToolkitControlsStartStep() {
  static bool added = false;
  if (added) return;
  added = true;
  // The step drops the result; call RegisterToolkitControlClasses directly to learn of a failure.
  AddUiLibraryStep(UiLibraryStep{[] { RegisterToolkitControlClasses(); }, nullptr});
}

}  // namespace norvane
