#pragma once
// Twips (1,440 an inch), points and device pixels of a device context (null
// for the screen), rounded to the nearest unit; negative values keep their
// sign.
//
// REQUIRES: the UI thread.

#include "Platform/ui/DeviceContext.h"

namespace norvane {

int TwipsToPixelsY(int twips, DcHandle dc);
int TwipsToPixelsX(int twips, DcHandle dc);
int PixelsToTwipsY(int pixels, DcHandle dc);
int PixelsToTwipsX(int pixels, DcHandle dc);
int PointsToPixels(DcHandle dc, int points);
int PixelsToPoints(DcHandle dc, int pixels);

}  // namespace norvane
