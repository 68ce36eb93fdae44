#pragma once
// The window classes of the toolkit's own controls that dialog templates
// and the frame name: "QorvBar", "QorvStatusProgressBar",
// "NorvanePlusFormat", the appearance page's "QorvHue", "QorvApp" and
// "QorvDiffMarker", and the property sheets' "NorvaneSheet" and
// "NorvaneTabControl". They are registered when the utility library starts.
//
// REQUIRES: the UI thread.

namespace norvane {

// 1 when all are registered, else 0.
int RegisterToolkitControlClasses();
// Adds their registration to the start of the utility library (once;
// before its first start).
void AddToolkitControlsStartStep();

}  // namespace norvane
