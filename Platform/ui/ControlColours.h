#pragma once
// Controls ask their parent for their colours before each paint, with the
// colour message of their kind: the parent sets the text colour of the DC
// it is given and answers a brush (0: the control keeps its own colours).

#include <QWidget>
#include <cstdint>

#include "Platform/ui/UiMessages.h"

namespace norvane::ui_internal {

enum class ColourUse {
  kEdit,        // kMsgCtlColorEdit; kMsgCtlColorStatic when read-only or disabled
  kListBox,     // kMsgCtlColorListBox
  kStatic,      // kMsgCtlColorStatic: the background and the text
  kGroupBox,    // kMsgCtlColorStatic: the caption's text only
  kPushButton,  // kMsgCtlColorButton, asked and not used
  kScrollBar,   // kMsgCtlColorScrollBar: the shaft
  kComboBox,    // the field as an edit's; the open list as a list box's
};

// Makes control (the widget of window) ask before it paints from now on.
void AskColoursBeforePainting(QWidget* control, WindowHandle window, ColourUse use);

}  // namespace norvane::ui_internal
