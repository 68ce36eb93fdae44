/*
 * Builds, shares and destroys font sets and answers measuring and drawing questions from them.
 * CreateFontSet copies the description, records the device's resolution and has mapSlots assign
 * the slots before it measures the four base styles through getFont, which needs both. getFont
 * fills a slot when one of its combinations is first asked for, and the slot keeps that cache
 * entry until destroy gives it back. Ownership is by count: CreateFontSet starts at 1,
 * GetDefaultFontSet adds a reference to a living default set, and release undoes one. The serial
 * counter, default set and listener list are plain globals, hence the UI-thread rule.
 */
#include "Client/Program/Source/formats/FontSet.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

constexpr int32_t kSlotFilled = 0x7FFFFFFF;
// Groups are numbered 0 and 1; the value 2 itself serves as the index of the third word, which
// holds the maximum over both.
constexpr int kGroups = 2;

uint32_t g_nextSerial = 1;
// Not a counted reference: the default set goes when its last user releases it, and destroy then
// clears this pointer.
FontSet* g_defaultSet = nullptr;

// The list is constructed on the first call, so a listener can be registered even while another
// source file's statics are being initialised.
std::vector<FontSetDestroyListener>& destroyListeners() {
  static std::vector<FontSetDestroyListener> listeners;
  return listeners;
}

// Any weight above normal counts, so a stored 600 makes the added bold bit redundant in mapSlots.
bool isBold(const StoredFont& font) { return font.weight > kFwNormal; }

// The metrics of one base style raise its group's maxima and the overall
// ones: nominal width, descent with leading, and ascent.
void accumulateMetrics(FontSet* set, DcHandle dc, int style) {
  FontCacheEntry* entry = nullptr;
  FontSet::getFont(set, dc, static_cast<uint8_t>(style), &entry);
  TextMetrics m;
  if (!FontCache::entryMetrics(entry, dc, &m)) return;
  int average = m.aveCharWidth;
  if (set->description.fonts[style].italic == 0) average -= m.overhang;
  // At widthPercentage 0 this is the average width, at 100 the maximum; with average 16, maximum
  // 24 and 50 percent it gives 16 + 4 = 20.
  const int nominal =
      average + MulDiv(m.maxCharWidth - average, set->description.widthPercentage, 100);
  const int group = style == kStyleExtraText ? 1 : 0;
  for (int at : {group, kGroups}) {
    int32_t* words = set->words;
    words[kWordNominalWidth + at] = std::max(words[kWordNominalWidth + at], nominal);
    // Only descent and leading go in here. CreateFontSet adds the ascent once all styles are in,
    // because the largest ascent and the largest descent may come from different fonts.
    words[kWordLineHeight + at] =
        std::max(words[kWordLineHeight + at], m.descent + m.externalLeading);
    words[kWordAscent + at] = std::max(words[kWordAscent + at], m.ascent);
  }
}

// Slot numbers of all 32 combinations. Equal base fonts share: a style
// whose font equals an earlier one's takes that style's slots. Within a
// style, a combination asking for what the base font already has (bold of
// a bold font) shares the plainer combination's slot.
void mapSlots(FontSet* set) {
  const FontSetDescription& d = set->description;
  int representative[kFontSetStyles];
  int next = 0;
  for (int i = 0; i < kFontSetStyles; ++i) {
    representative[i] = i;
    for (int j = 0; j < i && representative[i] == i; ++j) {
      // The search stops at the first equal style, so a representative always represents itself
      // and already has its slot when a later style copies it.
      if (StoredFontsEqual(d.fonts[j], d.fonts[i])) representative[i] = j;
    }
    set->styleMap[i] =
        static_cast<uint8_t>(representative[i] == i ? next++ : set->styleMap[representative[i]]);
  }
  for (int k = kFontSetStyles; k < kStyleCombinations; ++k) {
    const int base = k & kStyleBitsMask;
    if (representative[base] != base) {
      // The same look bits with the representative's style form a smaller number, so that entry of
      // the map is already filled.
      set->styleMap[k] = set->styleMap[(k & ~kStyleBitsMask) | representative[base]];
      continue;
    }
    const StoredFont& font = d.fonts[base];
    // Only bits are cleared, so e is either k or a smaller combination that is already mapped. For
    // a bold style 1, k = 9 (bold) becomes e = 1 and k = 13 (bold italic) becomes e = 5.
    int e = k;
    if (font.underline != 0) e &= ~kStyleUnderline;
    if (font.italic != 0) e &= ~kStyleItalic;
    if (isBold(font)) e &= ~kStyleBold;
    set->styleMap[k] = static_cast<uint8_t>(e < k ? set->styleMap[e] : next++);
  }
  set->slotCount = next;
}

}  // namespace

FontSet* CreateFontSet(DcHandle dc, const FontSetDescription& description,
                       bool underscoresAsBlanks) {
  auto* set = static_cast<FontSet*>(PrivateHeapAlloc(sizeof(FontSet)));
  if (set == nullptr) return nullptr;
  set->description = description;
  set->underscoresAsBlanks = underscoresAsBlanks;
  set->serial = g_nextSerial++;
  // The screen DC made for dc 0 is needed only while measuring and is deleted below; a DC passed
  // in remains the caller's.
  const DcHandle device = dc != 0 ? dc : CreateScreenDc();
  set->words[kWordResolutionX] = GetDeviceCaps(device, kLogPixelsX);
  set->words[kWordResolutionY] = GetDeviceCaps(device, kLogPixelsY);
  // Style 2 gets no brush, since its background is not used for painting.
  for (int style : {kStyleCaptions, kStyleNormal, kStyleExtraText}) {
    set->words[kWordBrushes + style] =
        static_cast<int32_t>(CreateColorBrush(device, description.backgrounds[style]));
  }
  set->lineBrush = CreateSolidBrush(description.textColours[kStyleCaptions]);
  set->linkColour = ChooseLinkColour(description.textColours[kStyleNormal],
                                     description.textColours[kStyleIndexed],
                                     description.backgrounds[kStyleNormal]);
  // Has to come before the measuring loop: getFont finds its slot through styleMap.
  mapSlots(set);
  // A line is as high as the highest ascent and the deepest descent with
  // its leading.
  for (int style = 0; style < kFontSetStyles; ++style) accumulateMetrics(set, device, style);
  // Turns the collected descents into line heights for group 0, group 1 and both: a descent of 6
  // and an ascent of 26 give 32.
  for (int i = 0; i <= kGroups; ++i) set->words[kWordLineHeight + i] += set->words[kWordAscent + i];
  if (dc == 0) DeleteDC(device);
  set->refCount = 1;
  return set;
}

FontSet* GetDefaultFontSet() {
  if (g_defaultSet == nullptr) {
    // The count of 1 from CreateFontSet is the first caller's reference. If creation fails, the
    // pointer stays null and the next call tries again.
    g_defaultSet = CreateFontSet(0, DefaultFontSetDescription(), false);
    return g_defaultSet;
  }
  g_defaultSet->addRef();
  return g_defaultSet;
}

void AddFontSetDestroyListener(FontSetDestroyListener listener) {
  destroyListeners().push_back(listener);
}

void FontSet::release(FontSet* set) {
  if (set == nullptr) return;
  if (set->refCount <= 1) {
    destroy(set);
  } else {
    --set->refCount;
  }
}

void FontSet::destroy(FontSet* set) {
  if (set == nullptr) return;
  // Listeners run first, while the set's fonts, brushes and description are still intact.
  for (FontSetDestroyListener listener : destroyListeners()) listener(set);
  for (int style = 0; style < kFontSetStyles; ++style) {
    DeleteColorBrush(static_cast<GdiHandle>(set->words[kWordBrushes + style]));
  }
  if (set->lineBrush != 0) DeleteObject(set->lineBrush);
  for (int i = 0; i < set->slotCount; ++i) FontCache::releaseEntry(set->fontSlots[i].entry);
  // Without this, the next GetDefaultFontSet would hand out freed memory.
  if (g_defaultSet == set) g_defaultSet = nullptr;
  PrivateHeapFree(set);
}

void FontSet::getDescription(const FontSet* set, FontSetDescription* out) {
  if (set != nullptr && out != nullptr) *out = set->description;
}

GdiHandle FontSet::getFont(FontSet* set, DcHandle dc, uint8_t attribute, FontCacheEntry** entry) {
  if (entry != nullptr) *entry = nullptr;
  if (set == nullptr) return 0;
  // Drops bits 5-7, so link, selected and wavy marks do not lead to a different font.
  const int combination = attribute & (kStyleCombinations - 1);
  FontSlot& slot = set->fontSlots[set->styleMap[combination]];
  // Once filled, a slot ignores dc: later calls get the same font and the metrics read the first
  // time.
  if (slot.entry == nullptr) {
    LogFont font;
    const StoredFont& stored = set->description.fonts[combination & kStyleBitsMask];
    UnpackLogFont(stored, &font);
    if (combination & kStyleBold) font.weight = kFwBold;
    if (combination & kStyleItalic) font.italic = 1;
    if (combination & kStyleUnderline) font.underline = 1;
    // Twips to pixels, 1440 to the inch: 150 twips at 96 dpi become 10 pixels. A width of 0 stays
    // 0 and leaves the choice to the font mapper.
    font.width = MulDiv(font.width, set->words[kWordResolutionX], 1440);
    const int height = MulDiv(std::abs(font.height), set->words[kWordResolutionY], 1440);
    // The sign tells character height from cell height, so only the magnitude is scaled: -240
    // twips at 96 dpi become -16.
    font.height = font.height < 0 ? -height : height;
    CreateFontIndirectCached(font, &slot.entry);
    slot.filled = kSlotFilled;
    TextMetrics m;
    if (FontCache::entryMetrics(slot.entry, dc, &m)) {
      // In Windows text metrics this pitch bit is set for variable-pitch fonts, so a clear bit
      // means fixed pitch.
      slot.fixedWidth = (m.pitchAndFamily & kFixedPitch) == 0 ? m.aveCharWidth : 0;
      slot.overhang = m.overhang;
      slot.underlined = m.underlined != 0;
    }
  }
  if (entry != nullptr) *entry = slot.entry;
  return slot.entry != nullptr ? slot.entry->font : 0;
}

void FontSet::unrealize(FontSet* set) {
  (void)set;  // brushes here carry no realised origin: nothing to reset
}

int FontSet::metric(const FontSet* set, int index) {
  if (set == nullptr || index < 0 || index > kGroups) return 0;
  return set->words[kWordLineHeight + index];
}

Size FontSet::lineWidth(const FontSet* set) {
  if (set == nullptr) return Size{};
  return Size{MulDiv(set->description.lineWidth, set->words[kWordResolutionX], 1440),
              MulDiv(set->description.lineWidth, set->words[kWordResolutionY], 1440)};
}

void FontSet::drawLine(DrawingSurface* surface, const FontSet* set, int left, int top, int right,
                       int bottom, bool inside) {
  if (set == nullptr || surface == nullptr) return;
  const Size width = lineWidth(set);
  if (inside) {
    // Takes off in advance what the rectangle below adds. With width 3, top 10 and bottom 20
    // become 12 and 19, and the fill covers 10 to 20 again; left and right are still pushed out.
    top += width.cy - width.cy / 2;
    bottom -= width.cy / 2;
  }
  surface->fillRect({left - (width.cx - width.cx / 2), top - (width.cy - width.cy / 2),
                     right + width.cx / 2, bottom + width.cy / 2},
                    set->lineBrush);
}

int FontSet::charLeftBearing(FontSet* set, DcHandle dc, char character, uint8_t attribute) {
  if (set == nullptr || dc == 0 || (GetDeviceCaps(dc, kTextCaps) & kTcCpStroke) == 0) return 0;
  const GdiHandle font = getFont(set, dc, attribute, nullptr);
  if (font == 0) return 0;
  // The cast keeps characters from 0x80 up positive: 0xE9 is looked up as 233.
  const unsigned code = character == '\n' ? ' ' : static_cast<unsigned char>(character);
  const GdiHandle previous = SelectObject(dc, font);
  AbcWidths abc;
  const bool measured = GetCharABCWidths(dc, code, code, &abc);
  // The old font goes back whether or not measuring worked, so the set's font does not stay
  // selected in the caller's DC.
  SelectObject(dc, previous);
  return measured ? abc.a : 0;
}

}  // namespace norvane
