#pragma once
// An object's tabbed property sheet: the pages of its kind over the
// object, which they change at once so that the canvas shows the change;
// OK records the change as one undo step, Cancel puts the object back as
// it was.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/designer/FEDObject.h"

namespace norvane::designer {

// Sheet captions: the base plus the kind.
inline constexpr uint32_t kObjectSheetCaptionBase = 28970;

// The General pages.
inline constexpr uint32_t kTextGeneralPage = 10031;
inline constexpr uint32_t kLineGeneralPage = 10032;
inline constexpr uint32_t kFieldGeneralPage = 10033;
inline constexpr uint32_t kGraphicPage = 10034;
inline constexpr uint32_t kMergeGeneralPage = 10035;
inline constexpr uint32_t kButtonGeneralPage = 10242;
inline constexpr uint32_t kButtonActionPage = 28878;

// Controls of the text page.
inline constexpr int kObjectTextEdit = 1120;
inline constexpr int kAlignLeftRadio = 203;
inline constexpr int kAlignCentreRadio = 204;
inline constexpr int kAlignRightRadio = 205;
// Of the merge-block page (besides the text and alignment above).
inline constexpr int kMergeInsertButton = 1268;
inline constexpr int kMergeAutoHeightBox = 200;
inline constexpr int kMergeAutoWidthBox = 201;
inline constexpr int kMergeNewPageBox = 1389;
inline constexpr int kMergeOmitSpacesBox = 210;
inline constexpr int kMergeOmitIfBlankBox = 202;
inline constexpr int kMergePackBox = 112;
// The Insert popup (menu resource 112) and its entries.
inline constexpr uint16_t kMergeInsertMenu = 112;
inline constexpr int kInsertPageNumber = 1183;
inline constexpr int kInsertRecordNumber = 1184;
inline constexpr int kInsertRecordCount = 1185;
inline constexpr int kInsertDate = 1186;
inline constexpr int kInsertId = 1188;
// Of the line page.
inline constexpr int kExtendLinesBox = 209;
inline constexpr uint8_t kLineExtendVertical = 0x01;

// The page the sheet opens on: a horizontal line or a box opens on its
// Appearance page, every other object on its first page.
int ObjectSheetStartPage(const FEDObject* object);

// Runs object's sheet: the object on OK, null when it was cancelled or no
// sheet ran (a deleted object, an unknown kind, no memory for the copy).
FEDObject* EditObjectProperties(FEDObject* object);

}  // namespace norvane::designer
