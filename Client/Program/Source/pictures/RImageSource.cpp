/*
 * Fetches a stored picture over one conversation: the open is sent, the header reply describes the
 * tile grid, and tile replies fill it until the shared load request can be marked done. Each
 * tile's state rises from not requested through requested to present, and the states decide what
 * is still asked for and when the load is whole. Tiles can be requested only after the header, so
 * a load started earlier is remembered in flags that the header handlers act on. Telling observers
 * or waiters may release the picture, so the handlers hold a reference of their own while they do
 * it.
 */
#include "Client/Program/Source/pictures/RImageSource.h"

#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/shared/NumberParsing.h"

namespace norvane {
namespace {

constexpr std::uint32_t kMaskPictureTrace = 1;
// From this level pictures are opened by name with C_IMAGE_OPEN.
constexpr std::uint32_t kImageOpenLevel = 9;

// The differences are taken as int because they can be negative. With channels from 0 to 255 the
// sum is at most 3 * 255 * 255 = 195,075, which fits easily.
std::uint32_t SquaredDistance(const PaletteColour& a, const PaletteColour& b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return static_cast<std::uint32_t>(red * red + green * green + blue * blue);
}

// The first of the entries nearest to colour.
std::uint8_t NearestEntry(const PaletteColour* palette, int count, const PaletteColour& colour) {
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t distance = SquaredDistance(palette[i], colour);
    // The strict comparison keeps the earlier of two equal entries: distances 9, 4, 4 give index
    // 1. With a count of 0 the result stays 0.
    if (distance < best) best = distance, found = i;
  }
  return static_cast<std::uint8_t>(found);
}

}  // namespace

// Takes no reference to the picture: picture_ is a plain pointer, which is why the handlers test
// it for null.
RIMAGE_SOURCE::RIMAGE_SOURCE(RIMAGE* picture)
    : IRConv(nullptr, "RIMAGE_SOURCE"), picture_(picture) {}

// Gives up only this object's reference to the load request; callers of startLoad hold their own.
// Tile requests still queued under this conversation's number are withdrawn, since nobody is left
// to take the replies.
RIMAGE_SOURCE::~RIMAGE_SOURCE() {
  IRConv::SafeRelease(loadRequest_);
  if (server() != nullptr && drawnId() != 0) {
    server()->forgetImageTileRequests(static_cast<std::int32_t>(drawnId()));
  }
}

int RIMAGE_SOURCE::open(IRConv* dataFile, const char* name) {
  if (dataFile == nullptr || dataFile->server() == nullptr || name == nullptr) return 0;
  // The server must be attached before the lines below, which read its level to choose the
  // message.
  attachServer(dataFile->server());
  parentConversation_ = dataFile->convId();
  std::vector<std::uint8_t> message;
  std::uint16_t code = 0;
  if (server()->level() >= kImageOpenLevel) {
    code = wire::C_IMAGE_OPEN;
    message = wire::BuildObjectOpenCommand(code, convId(), {parentConversation_, name});
  } else {
    // The old form needs an address: "1A2B.img" gives 0x1A2B, while "picture.img" gives 0 and is
    // refused before anything is sent. An address of 0 therefore cannot be opened.
    const std::uint64_t address = ParseHex64(name);
    if (address == 0) return 0;
    code = wire::C_IMAGE_GET_HEADER;
    message = wire::BuildImageGetHeaderCommand(
        convId(), {parentConversation_, address, wire::kImageHeaderWithPalette});
  }
  const int sent = sendBlock(code, message.data(), message.size(), 0);
  // Pending only if the open really went out; otherwise the 0 returned tells the caller and no
  // reply is waited for.
  if (sent != 0) setStatus(kStatePending);
  return sent;
}

// A failed conversation returns its error, and a picture whose tiles are all present returns
// success; both leave *request null, meaning there is nothing to wait for. Otherwise the caller
// gets the shared load request with a reference it must release.
Status RIMAGE_SOURCE::startLoad(IRConv** request, bool alsoPreview) {
  *request = nullptr;
  if (StatusState(status()) == kStateFailed) return static_cast<Status>(StatusError(status()));
  if (headerArrived() && loadState() == kTilePresent) return kStatusOk;
  // One request serves all callers, so a second startLoad during a load returns the same object.
  if (loadRequest_ == nullptr) {
    loadRequest_ = new DummyConv();
    if (loadRequest_ == nullptr) return kStatusOutOfMemory;
    loadRequest_->setStatus(kStatePending);
  }
  loadRequest_->addRef();
  *request = loadRequest_;
  if (headerArrived() && loadState() == kTileRequested) return kStatusOk;
  if (alsoPreview) loadFlags_ |= kLoadPreview;
  // Without a header the number of tiles is unknown. The flag leaves the asking to the header
  // handler.
  if (!headerArrived()) {
    loadFlags_ |= kLoadAllTiles;
    return kStatusOk;
  }
  requestAllTiles();
  if (alsoPreview) requestTile(kPreviewTile);
  // A tile whose request could not be sent counts as present, so the load may already be complete
  // here. Without this check no later reply would finish the request.
  tileArrivedAll();
  return kStatusOk;
}

int RIMAGE_SOURCE::tileState(int index) const {
  if (!headerArrived() || picture_ == nullptr) return kTileNotRequested;
  // An index outside the grid reads as present, so that nobody requests it or waits for it.
  if (index < kPreviewTile || index >= picture_->tileCount()) return kTilePresent;
  if (index == kPreviewTile) return previewState_;
  return picture_->tile(index)->state;
}

// The result is the lowest state of the numbered tiles: present, requested, present gives
// requested. The preview is not counted. The loop ends at the first tile not yet requested, since
// nothing is lower.
int RIMAGE_SOURCE::loadState() const {
  if (!headerArrived() || picture_ == nullptr) return kTileNotRequested;
  int lowest = kTilePresent;
  for (int i = 0; i < picture_->tileCount() && lowest != kTileNotRequested; ++i) {
    const int state = picture_->tile(i)->state;
    if (state < lowest) lowest = state < kTileRequested ? kTileNotRequested : state;
  }
  return lowest;
}

void RIMAGE_SOURCE::requestTile(int index) {
  if (!headerArrived() || picture_ == nullptr) return;
  if (index < kPreviewTile || index >= picture_->tileCount()) return;
  // The preview's state is kept in this object, the states of the numbered tiles in the picture.
  int* state = index == kPreviewTile ? &previewState_ : &picture_->tiles_[index].state;
  // A tile already asked for or present is left alone, which makes repeated calls harmless and
  // keeps requestAllTiles to the missing tiles.
  if (*state >= kTileRequested) return;
  const bool asked =
      server() != nullptr && server()->requestImageTile(static_cast<std::int32_t>(convId()),
                                                        static_cast<std::int16_t>(index), 0) != 0;
  // A request that could not go out brings nothing: nothing is waited for.
  *state = asked ? kTileRequested : kTilePresent;
}

void RIMAGE_SOURCE::requestAllTiles() {
  if (picture_ == nullptr) return;
  for (int i = 0; i < picture_->tileCount(); ++i) requestTile(i);
}

void RIMAGE_SOURCE::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // The picture goes first; a reply that comes while it is destroyed is dropped.
  if (picture_ == nullptr) return;
  switch (code) {
    case wire::S_IMAGE_HEADER:
      onHeaderReply(message);
      break;
    case wire::S_IMAGE_OPEN:
      onOpenReply(message);
      break;
    case wire::S_IMAGE_TILE:
      onTileReply(message);
      break;
    case wire::S_FAIL:
      onFail(message);
      break;
    default:
      break;
  }
}

void RIMAGE_SOURCE::refuseHeader() { failLoading(FailedStatus(kStatusDamagedFormat)); }

void RIMAGE_SOURCE::onFail(const wire::MessageReader& message) {
  failLoading(StatusOfFail(message));
}

// Without a picture only the status is left to set. Otherwise the failure takes the same path as
// S_FAIL, so the load request ends as well.
void RIMAGE_SOURCE::onServerFailed(std::uint32_t status) {
  if (picture_ == nullptr) {
    setStatus(status);
    return;
  }
  failLoading(status);
}

void RIMAGE_SOURCE::failLoading(std::uint32_t failed) {
  // Those told may drop the last references to the picture and to this
  // conversation (an export writes the record and lets it go): both are
  // held until everyone has been told.
  addRef();
  RIMAGE* picture = RIMAGE::retainIfAny(picture_);
  // Only a pending request is failed; one that is already done keeps its result. Setting the
  // status can run callbacks that release the picture, so the lines below use the local pointer.
  if (loadRequest_ != nullptr && StatusState(loadRequest_->status()) == kStatePending) {
    loadRequest_->setStatus(failed);
  }
  if (picture != nullptr) picture->failLoad();
  setStatus(failed);
  // Nothing more comes: those who show the picture show its failure.
  if (picture != nullptr) picture->notifyLoadFailed();
  (void)RIMAGE::releaseIfAny(picture);
  // Must stay last: it may drop the final reference to this object.
  Release();
}

void RIMAGE_SOURCE::headerArrivedNow() {
  // Sets the bit that headerArrived tests. Until then requestTile returns without asking, so the
  // header handlers call this before they request tiles.
  headerFlags_ |= 1;
  picture_->previewSize_ = 1;  // a preview is expected
  previewState_ = kTileNotRequested;
  picture_->imageClass_ = picture_->isPhotographic() ? 3 : 0;
  setStatus(kStateDone);
}

void RIMAGE_SOURCE::onHeaderReply(const wire::MessageReader& message) {
  namespace at = image_header_wire;
  if (headerArrived()) return;
  // This length check is what allows the fixed fields below to be read without testing each one.
  if (!message.has(0, wire::kImageHeaderReplyLength)) {
    refuseHeader();
    return;
  }
  const std::uint32_t tiles = *message.u16(at::kTileCount);
  const std::uint32_t cellWidth = *message.u16(at::kTileWidth);
  const std::uint32_t cellHeight = *message.u16(at::kTileHeight);
  if (tiles == 0 || cellWidth == 0 || cellHeight == 0) {
    refuseHeader();
    return;
  }
  ImageDescription d;
  using namespace image_item;
  d.values[kWidth] = *message.u32(at::kWidth);
  d.values[kHeight] = *message.u32(at::kHeight);
  d.values[kFlags] = *message.u16(at::kFlags);
  d.values[kHorizontalResolution] = *message.u16(at::kHorizontalResolution);
  d.values[kVerticalResolution] = *message.u16(at::kVerticalResolution);
  std::uint32_t across = *message.u16(at::kTilesAcross);
  // Brings the count into 1 to tiles, so that the division below neither divides by zero nor gives
  // zero rows: 5 tiles with 9 across become 5 across and 1 down.
  across = across < 1 ? 1 : across > tiles ? tiles : across;
  d.values[kTilesAcross] = across;
  d.values[kTilesDown] = tiles / across;
  d.values[kTileWidth] = cellWidth;
  d.values[kTileHeight] = cellHeight;
  d.values[kExtra1] = *message.u16(at::kExtra1);
  d.values[kExtra2] = *message.u16(at::kExtra2);
  // Only full rows count: 7 tiles with 3 across give 2 rows and 6 tiles.
  d.tileCount = across * (tiles / across);
  d.tableLength = kTableBytes;
  std::memcpy(d.table, message.data() + at::kTable, kTableBytes);
  std::memcpy(d.carried, message.data() + at::kCarried, kCarriedBytes);
  const std::optional<std::uint32_t> length = message.u32(wire::kTotalLengthOffset);
  // The palette is read only if both the stated length and the bytes actually received reach the
  // longer form.
  if (length && *length >= wire::kImageHeaderPaletteReplyLength &&
      message.has(0, wire::kImageHeaderPaletteReplyLength)) {
    d.hasPalette = true;
    std::memcpy(d.paletteHead, message.data() + at::kPaletteHead, kPaletteHeadBytes);
    std::memcpy(d.palette, message.data() + at::kPalette, kPaletteBytes);
  }
  if (!picture_->applyDescription(d)) {
    refuseHeader();
    return;
  }
  // Without a palette of its own the picture uses the group colours, whose extremes are snapped: a
  // brightest grey of 250 becomes 255.
  if (!d.hasPalette)
    SnapPaletteExtremes(std::span(picture_->palette_, kGroupColours), kGroupColours);
  headerArrivedNow();
  RIMAGE* picture = picture_;
  // Held until the end because finishing the load request or telling the observers may release the
  // picture.
  picture->retain();
  if ((loadFlags_ & kLoadAllTiles) != 0) {
    TraceLog(kMaskPictureTrace, 0, "Image header arrived, requesting all tiles.");
    requestAllTiles();
    tileArrivedAll();
  }
  picture->notifyHeader();
  picture->release();
}

void RIMAGE_SOURCE::onOpenReply(const wire::MessageReader& message) {
  if (headerArrived()) return;
  const std::optional<std::vector<std::uint8_t>> blob =
      wire::ParseImageOpenReply(WholeMessage(message));
  ImageDescription d;
  // The order matters: the blob is read only if the reply parsed, and the description is applied
  // only if it passed the checks.
  if (!blob || ReadImageDescription(blob->data(), blob->size(), &d) != kStatusOk ||
      !picture_->applyDescription(d)) {
    refuseHeader();
    return;
  }
  if (!d.hasPalette)
    SnapPaletteExtremes(std::span(picture_->palette_, kGroupColours), kGroupColours);
  RIMAGE* picture = picture_;
  picture->retain();
  // A background colour for empty tiles is worked out only for a picture of several tiles whose
  // header did not already give their states.
  picture->backgroundNeeded_ =
      picture->tileCount() > 1 && !d.hasTileStates && !RIMAGE::DegradeSwitch();
  headerArrivedNow();
  if (d.hasTileStates) {
    // The list may be shorter or longer than the grid; only entries that have a tile are used.
    const std::size_t n = std::min<std::size_t>(d.tileStates.size(), picture->tileCount());
    for (std::size_t i = 0; i < n && picture_ != nullptr; ++i) {
      const std::uint8_t colour = d.tileStates[i];
      // A smaller value is the colour of a one-colour tile, which is then present without a
      // request. States 254, 255, 0, 253 make tiles 2 and 3 present and leave 0 and 1 to be
      // fetched.
      if (colour >= kTileNotPresent) continue;
      PictureTile* entry = &picture->tiles_[i];
      entry->state = kTilePresent;
      picture->setTileData(static_cast<int>(i), nullptr, 0, colour);
      tileArrived(static_cast<int>(i));
    }
  }
  // Comes after the states, so tiles already filled by colour are not asked for.
  if (picture_ != nullptr && (loadFlags_ & kLoadAllTiles) != 0) {
    requestAllTiles();
    if ((loadFlags_ & kLoadPreview) != 0) requestTile(kPreviewTile);
    tileArrivedAll();
  }
  picture->notifyHeader();
  picture->release();
}

void RIMAGE_SOURCE::onTileReply(const wire::MessageReader& message) {
  const std::optional<wire::ImageTileReply> reply =
      wire::ParseImageTileReply(WholeMessage(message));
  if (!reply) {
    failNotUnderstood();
    return;
  }
  const int index = reply->tile;
  const std::uint32_t n = static_cast<std::uint32_t>(reply->bytes.size());
  if (n == 1) {
    TraceLog(kMaskPictureTrace, 0, "%d S_IMAGE_TILE(%d) = %d [%d]", static_cast<int>(drawnId()),
             index, 1, static_cast<int>(reply->bytes[0]));
  } else {
    TraceLog(kMaskPictureTrace, 0, "%d S_IMAGE_TILE(%d) = %d", static_cast<int>(drawnId()), index,
             static_cast<int>(n));
  }
  // The index comes from the message and is checked before it is used on the tile array. Before
  // the header there is no grid to check it against.
  if (!headerArrived() || index < kPreviewTile || index >= picture_->tileCount()) return;
  if (server() != nullptr) {
    server()->onImageTileReceived(static_cast<std::int32_t>(drawnId()),
                                  static_cast<std::int16_t>(index));
  }
  int* state = index == kPreviewTile ? &previewState_ : &picture_->tiles_[index].state;
  // A second copy of a tile is not filed again, but the observers below are still told.
  if (*state < kTilePresent) {
    *state = kTilePresent;
    fileTile(index, reply->bytes.data(), n);
  }
  RIMAGE* picture = picture_;
  picture->retain();
  tileArrived(index);
  picture->release();
}

// Chooses the colour of a tile that came without one. Once a background is known it is kept, so
// later empty tiles match even if tile 0 arrives afterwards. With no background needed or found
// the answer is 0.
std::uint8_t RIMAGE_SOURCE::emptyTileColour(int index) {
  RIMAGE* p = picture_;
  if (!p->backgroundNeeded_ || index == kPreviewTile) return 0;
  // Tile 0 cannot supply its own background: onTileReply marks it present before its data is
  // filed.
  if (!p->backgroundKnown_ && index != 0 && p->tiles_[0].state == kTilePresent) {
    // The entry nearest to the top-left pixel of tile 0.
    PaletteColour corner;
    if (p->tileTopLeftColour(0, &corner)) {
      p->backgroundIndex_ = NearestEntry(p->palette_, p->paletteCount_, corner);
      p->backgroundKnown_ = true;
    }
  }
  if (!p->backgroundKnown_ && RIMAGE::ForceWhiteSwitch()) {
    p->backgroundIndex_ = NearestEntry(p->palette_, p->paletteCount_, PaletteColour{255, 255, 255});
    p->backgroundKnown_ = true;
  }
  return p->backgroundKnown_ ? p->backgroundIndex_ : 0;
}

// One nonzero byte is a colour; no bytes or a single 0 mean an empty tile that takes the
// background; more bytes are the tile's data. So {5} gives colour 5, {} and {0} the background,
// and {5, 6, 7} data of size 3.
void RIMAGE_SOURCE::fileTile(int index, const std::uint8_t* bytes, std::uint32_t n) {
  if (n == 1 && bytes[0] != 0) {
    picture_->setTileData(index, nullptr, 0, bytes[0]);
  } else if (n <= 1) {
    picture_->setTileData(index, nullptr, 0, emptyTileColour(index));
  } else {
    const HGLOBAL data = GlobalFromBytes(bytes, n);
    // Without memory the tile has a size and no data: it decodes as colour 0.
    picture_->setTileData(index, data, data != nullptr ? n : 3);
  }
}

// Observers hear of the tile before the load request can finish, so waiters on the request run
// after them.
void RIMAGE_SOURCE::tileArrived(int index) {
  picture_->notifyTile(index);
  tileArrivedAll();
}

// With four tiles present and a requested preview still on its way, the request stays pending. The
// last test keeps a request that has already ended from being set again.
void RIMAGE_SOURCE::tileArrivedAll() {
  if (picture_ == nullptr || loadRequest_ == nullptr) return;
  if (loadState() != kTilePresent) return;
  if ((loadFlags_ & kLoadPreview) != 0 && previewState_ != kTilePresent) return;
  if (StatusState(loadRequest_->status()) == kStatePending) loadRequest_->setStatus(kStateDone);
}

}  // namespace norvane
