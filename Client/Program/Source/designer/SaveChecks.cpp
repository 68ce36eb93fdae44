/*
 * Checks an edited layout and repairs it before a format is built from it. BuildFormatForSave runs
 * CheckLayoutForSave and then BuildFormat, and returns null if either fails. The check puts the
 * body's top left cell at 0,0, looks for conflicts, lets the headings, footings and page grow over
 * objects outside, and prepares the merge blocks last. The Find functions return the first
 * offending live object in list order with the cells to show. Changes are made in the editor
 * itself and stay there when a later step refuses or the user cancels.
 */
#include "Client/Program/Source/designer/SaveChecks.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/GrowthDependencies.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// The band rows of the page: where the page heading ends, the body starts,
// the footings start and the page footing starts.
struct BandRows {
  // Rows are absolute. With the page from -3 to 20, two heading rows, one continuation heading row
  // and one row in each footing, these are -1, 0, 18 and 19.
  int32_t headingEnd, bodyTop, footingTop, pageFootingTop;
};

BandRows bandRowsOf(const FormatEditor* e) {
  return {e->pageTop + e->pageHeadingRows,
          e->pageTop + e->pageHeadingRows + e->continuationHeadingRows,
          e->pageBottom - e->pageFootingRows - e->continuationFootingRows,
          e->pageBottom - e->pageFootingRows};
}

CellRect pageOf(const FormatEditor* e) {
  return {e->pageLeft, e->pageTop, e->pageRight, e->pageBottom};
}

CellRect unionOf(const CellRect& a, const CellRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// The page widened to every live object.
CellRect layoutUnion(const FormatEditor* e) {
  CellRect all = pageOf(e);
  for (FEDObject* o = e->objects; o != nullptr; o = o->next)
    if (o->isLive()) all = unionOf(all, EffectiveRect(e, o));
  return all;
}

// Tests for a place wholly on one side: the bottom at or above the body's top, or the top at or
// below the footings' start. A rectangle that crosses into the body does not count.
bool inHeadingOrFooting(const FormatEditor* e, const CellRect& r) {
  const BandRows rows = bandRowsOf(e);
  return r.top >= rows.footingTop || r.bottom <= rows.bodyTop;
}

// Tells a page whose right and bottom edges are still at 1; growing it needs no consent unless, in
// the last step, it has bands.
bool isFirstBlankRect(const FormatEditor* e) { return e->pageRight == 1 && e->pageBottom == 1; }

bool anyBand(const FormatEditor* e) {
  return e->pageHeadingRows != 0 || e->continuationHeadingRows != 0 ||
         e->continuationFootingRows != 0 || e->pageFootingRows != 0;
}

// The rulers are redrawn with the canvas because both a new origin and a new page size affect
// them; windows not yet created are skipped.
void invalidateCanvasAndRulers(const FormatEditor* e) {
  for (WindowHandle w : {e->canvasWindow, e->verticalRuler, e->horizontalRuler})
    if (w != 0) InvalidateRect(w, nullptr, true);
}

int ask(uint32_t text, uint32_t style, int a = 0, int b = 0, int c = 0, int d = 0) {
  return MessageBoxRes(GetFrameMainWindow(), text, kSaveCaption, style, a, b, c, d);
}

// Shows the rectangle, then refuses with a stop sign.
bool refuse(FormatEditor* e, const CellRect& shown, uint32_t text) {
  BringIntoView(e, shown);
  ask(text, kMbOk | kMbIconHand);
  return false;
}

// The page heading takes the growth when it has rows, otherwise the continuation heading. Null
// means there is no heading, and objects above are left to the growth of the whole page.
int16_t* headingToGrow(FormatEditor* e) {
  if (e->pageHeadingRows != 0) return &e->pageHeadingRows;
  if (e->continuationHeadingRows != 0) return &e->continuationHeadingRows;
  return nullptr;
}

int16_t* footingToGrow(FormatEditor* e) {
  if (e->pageFootingRows != 0) return &e->pageFootingRows;
  if (e->continuationFootingRows != 0) return &e->continuationFootingRows;
  return nullptr;
}

// Steps 6 to 8: the headings, the footings and the whole page grow over
// what lies outside the page. False when the user cancels.
bool growOverOutside(FormatEditor* e) {
  CellRect outside;
  if (int16_t* heading = headingToGrow(e); heading != nullptr && FindAbovePage(e, &outside)) {
    BringIntoView(e, outside);
    const int32_t top = layoutUnion(e).top;
    // Pulls the page's top up and adds the same rows to the heading, so the body does not move.
    // With two heading rows, a page top of -3 and an object at -5, the heading becomes 2 - 3 + 5 =
    // 4 rows and the page top -5.
    const int32_t grown = *heading + e->pageTop - top;
    if (!isFirstBlankRect(e) &&
        ask(kTextHeadingOverflow, kMbOkCancel | kMbIconExclamation, *heading, grown) != kIdOk)
      return false;
    *heading = static_cast<int16_t>(grown);
    e->pageTop = top;
    invalidateCanvasAndRulers(e);
    NormaliseLayout(e);
  }
  if (int16_t* footing = footingToGrow(e); footing != nullptr && FindBelowPage(e, &outside)) {
    BringIntoView(e, outside);
    const int32_t bottom = layoutUnion(e).bottom;
    // The mirror case: one footing row, a page bottom of 20 and an object ending at 23 give four
    // rows, and the footings still start on the same row.
    const int32_t grown = *footing + bottom - e->pageBottom;
    if (!isFirstBlankRect(e) &&
        ask(kTextFootingOverflow, kMbOkCancel | kMbIconExclamation, *footing, grown) != kIdOk)
      return false;
    *footing = static_cast<int16_t>(grown);
    e->pageBottom = bottom;
    invalidateCanvasAndRulers(e);
    NormaliseLayout(e);
  }
  // What remains lies beside the page, or above or below it where no heading or footing could take
  // it.
  if (FindOutsidePage(e, &outside)) {
    BringIntoView(e, outside);
    CellRect all = layoutUnion(e);
    // An edge that has a band stays put, since that band has already grown over what lay beyond
    // it; only edges without bands follow the objects.
    if (e->pageHeadingRows != 0 || e->continuationHeadingRows != 0) all.top = e->pageTop;
    if (e->continuationFootingRows != 0 || e->pageFootingRows != 0) all.bottom = e->pageBottom;
    const int32_t bands = e->pageHeadingRows + e->continuationHeadingRows +
                          e->continuationFootingRows + e->pageFootingRows;
    // The question gives body rows and columns, before and after; the band rows are subtracted
    // from both heights.
    if ((!isFirstBlankRect(e) || anyBand(e)) &&
        ask(kTextFormatOverflow, kMbOkCancel | kMbIconExclamation,
            e->pageBottom - e->pageTop - bands, e->pageRight - e->pageLeft,
            all.bottom - all.top - bands, all.right - all.left) != kIdOk)
      return false;
    e->pageLeft = all.left;
    e->pageTop = all.top;
    e->pageRight = all.right;
    e->pageBottom = all.bottom;
    invalidateCanvasAndRulers(e);
    // A page widened to the left starts at a negative column, which this moves back to 0. An
    // object at -2 beside a page of 0 to 10 ends at column 0 of a page of 0 to 12.
    NormaliseLayout(e);
  }
  return true;
}

}  // namespace

// Returns -1 when nothing counts, which CheckLayoutForSave takes as a layout without fields. When
// the file may change, fields no longer live still count unless they are new, so a live field 3
// and a dead older field 5 give 5. When it may not, only live objects count, and merges count
// along with fields.
int32_t HighestFieldNumber(const FormatEditor* editor, bool mayChangeFile) {
  const uint32_t extraText = kEditorExtraTextUsable | kEditorShowsExtraText;
  int32_t highest = (editor->flags & extraText) == extraText ||
                            (mayChangeFile && (editor->flags & kEditorFileFieldUsable) != 0)
                        ? 0
                        : -1;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField) {
      const bool counts = o->isLive() || (mayChangeFile && (o->flags & kObjectNew) == 0);
      if (counts) highest = std::max<int32_t>(highest, o->identifier);
    } else if (o->kind() == kKindMerge && !mayChangeFile && o->isLive()) {
      highest = std::max<int32_t>(highest, o->identifier);
    }
  }
  return highest;
}

// Moves everything so that the page starts at column 0 and the body at row 0, leaving headings on
// negative rows. A page at column 2, row 1 with three heading rows in all moves by -2 and -4.
// Objects that are not live move too, and so do the anchor, the current cell, the view origin and
// the extent, which keeps their relative places.
void NormaliseLayout(FormatEditor* editor) {
  const int32_t dx = -editor->pageLeft;
  const int32_t dy = -(editor->pageTop + editor->pageHeadingRows + editor->continuationHeadingRows);
  if (dx == 0 && dy == 0) return;
  auto move = [&](CellRect* r) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
  };
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) move(&o->position);
  editor->anchorColumn += dx;
  editor->anchorRow += dy;
  editor->currentColumn += dx;
  editor->currentRow += dy;
  editor->originColumn += dx;
  editor->originRow += dy;
  editor->pageLeft += dx;
  editor->pageRight += dx;
  editor->pageTop += dy;
  editor->pageBottom += dy;
  editor->extentLeft += dx;
  editor->extentRight += dx;
  editor->extentTop += dy;
  editor->extentBottom += dy;
}

bool FindBandStraddler(const FormatEditor* editor, CellRect* out) {
  const BandRows rows = bandRowsOf(editor);
  const struct {
    int16_t height;
    int32_t row;
  } boundaries[] = {{editor->pageHeadingRows, rows.headingEnd},
                    {editor->continuationHeadingRows, rows.bodyTop},
                    {editor->continuationFootingRows, rows.footingTop},
                    {editor->pageFootingRows, rows.pageFootingTop}};
  for (const auto& boundary : boundaries) {
    // A band without rows has no boundary of its own: its row falls on a neighbouring boundary or
    // on the page's edge, and crossing that edge is a matter for the growth step.
    if (boundary.height == 0) continue;
    for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
      if (!o->isLive()) continue;
      const CellRect r = EffectiveRect(editor, o);
      // Touching is allowed. At a boundary on row 2, rows 1 to 3 straddle it, while 0 to 2 and 2
      // to 4 do not.
      if (r.top < boundary.row && boundary.row < r.bottom) {
        *out = r;
        return true;
      }
    }
  }
  return false;
}

// Compares each live field with the other live objects whose kinds lie in the tested range.
// Background graphics may lie under a field, and lines are tested by their edges rather than their
// whole rectangle.
bool FindFieldOverlap(const FormatEditor* editor, CellRect* out) {
  for (FEDObject* f = editor->objects; f != nullptr; f = f->next) {
    if (!f->isLive() || f->kind() != kKindField) continue;
    const CellRect field = EffectiveRect(editor, f);
    for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
      if (o == f || !o->isLive() || o->kind() < kKindText || o->kind() > kKindButton) continue;
      if (o->kind() == kKindGraphic && static_cast<const FEDGraphic*>(o)->isBackground()) continue;
      const CellRect other = EffectiveRect(editor, o);
      if (o->kind() == kKindLine ? LineEdgesMeet(other, field, out) : CellsMeet(other, field, out))
        return true;
    }
  }
  return false;
}

// Reports only the part above the page: with the page top at 0, an object on rows -2 to 3 gives -2
// to 0. The minimum keeps an object wholly above at its own bottom.
bool FindAbovePage(const FormatEditor* editor, CellRect* out) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive()) continue;
    const CellRect r = EffectiveRect(editor, o);
    if (r.top < editor->pageTop) {
      *out = {r.left, r.top, r.right, std::min(r.bottom, editor->pageTop)};
      return true;
    }
  }
  return false;
}

bool FindBelowPage(const FormatEditor* editor, CellRect* out) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive()) continue;
    const CellRect r = EffectiveRect(editor, o);
    if (r.bottom > editor->pageBottom) {
      *out = {r.left, std::max(r.top, editor->pageBottom), r.right, r.bottom};
      return true;
    }
  }
  return false;
}

// Tests left, right, top and bottom in that order and reports one side, even if the object sticks
// out on several. On a page 10 columns wide, an object over columns 8 to 13 gives 10 to 13.
bool FindOutsidePage(const FormatEditor* editor, CellRect* out) {
  const CellRect page = pageOf(editor);
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive()) continue;
    const CellRect r = EffectiveRect(editor, o);
    if (r.left < page.left) {
      *out = {r.left, r.top, std::min(r.right, page.left), r.bottom};
    } else if (r.right > page.right) {
      *out = {std::max(r.left, page.right), r.top, r.right, r.bottom};
    } else if (r.top < page.top) {
      *out = {r.left, r.top, r.right, std::min(r.bottom, page.top)};
    } else if (r.bottom > page.bottom) {
      *out = {r.left, std::max(r.top, page.bottom), r.right, r.bottom};
    } else {
      continue;
    }
    return true;
  }
  return false;
}

bool FindFieldInHeadingOrFooting(const FormatEditor* editor, CellRect* out) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || o->kind() != kKindField) continue;
    const CellRect r = EffectiveRect(editor, o);
    if (inHeadingOrFooting(editor, r)) {
      *out = r;
      return true;
    }
  }
  return false;
}

// Turns off automatic height in the merges themselves; the result tells the caller whether the
// user needs to hear of it.
bool CancelGrowInHeadingOrFooting(FormatEditor* editor) {
  bool cancelled = false;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || o->kind() != kKindMerge) continue;
    auto* merge = static_cast<FEDMerge*>(o);
    if ((merge->mergeFlags & kMergeAutomaticHeight) == 0 ||
        !inHeadingOrFooting(editor, EffectiveRect(editor, o)))
      continue;
    merge->mergeFlags &= ~kMergeAutomaticHeight;
    cancelled = true;
  }
  return cancelled;
}

// Gives the page a margin of one cell on each side and widens that to the live objects: a page of
// 0 to 10 with an object ending at 15 gives -1 to 15.
void RecomputeExtent(FormatEditor* editor) {
  CellRect all = pageOf(editor);
  all = {all.left - 1, all.top - 1, all.right + 1, all.bottom + 1};
  all = unionOf(all, layoutUnion(editor));
  editor->extentLeft = all.left;
  editor->extentTop = all.top;
  editor->extentRight = all.right;
  editor->extentBottom = all.bottom;
}

void BringIntoView(FormatEditor* editor, const CellRect& cells) {
  Rect client;
  if (editor->canvasWindow != 0) GetClientRect(editor->canvasWindow, &client);
  const int32_t columns = client.width() / std::max(editor->columnWidth, 1);
  const int32_t rows = client.height() / std::max(editor->rowHeight, 1);
  auto shown = [](int32_t at, int32_t origin, int32_t count) {
    return at >= origin && at < origin + count;
  };
  // If the top left cell is already visible the view stays, even when the rest of the rectangle is
  // cut off.
  if (shown(cells.left, editor->originColumn, columns) && shown(cells.top, editor->originRow, rows))
    return;
  int32_t column = editor->originColumn;
  int32_t row = editor->originRow;
  // The far edges are brought in first and the near ones last, so the top left wins when the
  // rectangle does not fit. With ten columns from 0, cells 12 to 15 move the origin to 5; cells 12
  // to 30 would give 20, then 12.
  if (!shown(cells.right - 1, column, columns)) column = cells.right - columns;
  if (!shown(cells.bottom - 1, row, rows)) row = cells.bottom - rows;
  if (!shown(cells.left, column, columns)) column = cells.left;
  if (!shown(cells.top, row, rows)) row = cells.top;
  editor->originColumn = column;
  editor->originRow = row;
  invalidateCanvasAndRulers(editor);
}

int AskWithHelp(uint32_t helpContext, uint32_t text, uint32_t caption, uint32_t style) {
  // Both buffers start as zeros, so they hold valid strings even if nothing is loaded into them.
  char message[1000] = {};
  char title[200] = {};
  LoadInstalledUiString(text, message, sizeof message);
  LoadInstalledUiString(caption, title, sizeof title);
  return ShowInstalledMessageBox(GetFrameMainWindow(), helpContext, message, title,
                                 style | kMbHelp);
}

bool CheckLayoutForSave(FormatEditor* editor) {
  if (HighestFieldNumber(editor, MayChangeFormatFile(editor)) < 0) {
    ask(kTextNoFields, kMbOk | kMbIconHand);
    return false;
  }
  // Comes before the geometric checks because isFirstBlankRect compares the page's edges with
  // fixed cells.
  NormaliseLayout(editor);
  CellRect found;
  if (FindBandStraddler(editor, &found)) return refuse(editor, found, kTextBandStraddled);
  if (FindFieldOverlap(editor, &found)) {
    BringIntoView(editor, found);
    // The second button, No, is the default, so pressing Enter does not accept the overlap.
    if (ask(kTextFieldOverlap, kMbYesNo | kMbIconExclamation | kMbDefButton2) != kIdYes)
      return false;
  }
  RecomputeExtent(editor);
  if (!growOverOutside(editor)) return false;
  // Has to follow the growth: without a heading, a field wholly above the page would pass for one
  // in a heading until the page has taken it in.
  if (FindFieldInHeadingOrFooting(editor, &found)) return refuse(editor, found, kTextFieldInBand);
  // This notice and the next one inform the user but do not stop the save.
  if (CancelGrowInHeadingOrFooting(editor)) ask(kTextAutoHeightInBand, kMbOk | kMbIconAsterisk);
  if (PageFootingHasFieldRefs(editor)) ask(kTextFootingFieldRefs, kMbOk | kMbIconAsterisk);
  FEDMerge* failed = nullptr;
  if (!PrepareMergeBlocks(editor, &failed)) {
    // A failure need not name a merge, so the view moves only when one is given.
    if (failed != nullptr) BringIntoView(editor, EffectiveRect(editor, failed));
    const MergeTextError& error = LastMergeTextError();
    MessageBoxRes(GetFrameMainWindow(), kTextMergeError, kSaveCaption, kMbOk | kMbIconHand,
                  error.excerpt.c_str(), error.text.c_str());
    return false;
  }
  return true;
}

formats::Format* BuildFormatForSave(FormatEditor* editor, formats::FormatFile* file) {
  if (!CheckLayoutForSave(editor)) return nullptr;
  formats::Format* made = nullptr;
  FEDObject* failed = nullptr;
  const Status built = BuildFormat(editor, file, &made, &failed);
  // Only this failure is explained with a box here; other failures of BuildFormat just yield null.
  if (built == kStatusItemTooLong && failed != nullptr) {
    BringIntoView(editor, EffectiveRect(editor, failed));
    // The item is named by the start of its text (a caption, a merge text).
    std::u16string excerpt;
    if (failed->text != nullptr) excerpt = std::u16string(failed->text).substr(0, 40);
    MessageBoxResW(GetFrameMainWindow(), kTextItemTooLong, kSaveCaption, kMbOk | kMbIconHand,
                   excerpt.c_str());
  }
  return built == kStatusOk ? made : nullptr;
}

}  // namespace norvane::designer
