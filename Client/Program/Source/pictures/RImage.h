#pragma once
// RIMAGE: the client's one object for one picture, stored in a database
// and fetched tile by tile (its RIMAGE_SOURCE, RImageSource.h), or rebuilt
// from a serialized copy (readSerialized, PictureBlob.cpp). Counted: made
// with one reference, destroyed at the last release. Every live picture is
// on one list, which FindImage walks.
//
// Tiles are coded data in movable global memory, or one palette index
// (size 0). A stored picture's geometry, palette and tables are valid only
// once its header has arrived (headerKnown).
//
// REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Client/Program/Source/pictures/PicturePalette.h"
#include "Client/Program/Source/pictures/TileGeometry.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Engine/storage/shared/ImageContent.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"
#include "Platform/core/Event.h"
#include "Platform/core/GlobalMemory.h"

struct IStream;

namespace norvane {

class ColourHistogram;
class ColourMapper;
class IRConv;
class PictureSink;
class IRServer;
class ProgressDisplay;
class RIMAGE;
class RIMAGE_DEST;
class RIMAGE_SOURCE;

// A party told when a picture's header, a tile or the whole picture
// arrives. It registers and unregisters itself; the picture does not own
// it.
class ImageObserver {
 public:
  virtual void onHeader(RIMAGE* picture) = 0;
  virtual void onComplete(RIMAGE* picture) = 0;
  virtual void onTile(RIMAGE* picture, int index) = 0;

 protected:
  ~ImageObserver() = default;
};
// Observer flags: onComplete when the preview arrives (bit 0), when the
// last tile arrives (bit 1); onTile for the preview too (bit 2).
inline constexpr std::uint32_t kObserveCompleteOnPreview = 1;
inline constexpr std::uint32_t kObserveComplete = 2;
inline constexpr std::uint32_t kObservePreview = 4;

inline constexpr int kImageStored = 0;
inline constexpr int kImageNew = 1;
inline constexpr int kImageSerialized = 2;

// Tile states (any value below kTileRequested counts as not requested).
inline constexpr int kTileNotRequested = 0;
inline constexpr int kTileRequested = 2;
inline constexpr int kTilePresent = 3;

// The picture codes besides the damaged data of PictureLzw.h (34).
inline constexpr Status kPictureFractalUnavailable{237};
inline constexpr Status kPictureHeaderNotReady{238};

// Depth codes of the DIBs made of a picture.
inline constexpr int kDepth8 = -1;
inline constexpr int kDepth4 = -2;
inline constexpr int kDepth24 = -3;
inline constexpr int kDepthAutomatic = -4;

// formatFlags bits.
inline constexpr std::uint16_t kPictureJpegTiles = 0x80;
inline constexpr std::uint16_t kPictureFractalTiles = 0x100;
inline constexpr std::uint16_t kPictureLayerMask = 0x0C;
inline constexpr std::uint16_t kPictureLayers256 = 0x04;
inline constexpr std::uint16_t kPictureHalfResolution = 0x0C;
inline constexpr std::uint16_t kPictureTileTableMask = 0x30;
inline constexpr std::uint16_t kPictureTileTable = 0x10;

inline constexpr std::size_t kImageNameChars = 40;
inline constexpr std::size_t kImageSourceNameChars = 43;
inline constexpr int kPaletteEntries = 256;
inline constexpr int kGroupColours = 16;

struct PictureTile {
  std::uint32_t size = 0;   // bytes of coded data; 0: one colour
  HGLOBAL data = nullptr;   // the coded data (size > 0), owned
  std::uint8_t colour = 0;  // the palette index of a one-colour tile
  int state = kTileNotRequested;
};

class RIMAGE {
 public:
  // A picture of no kind yet with one reference, its source made, on the
  // picture list; null when memory runs out.
  static RIMAGE* create(const char* sourceName);
  RIMAGE(const RIMAGE&) = delete;
  RIMAGE& operator=(const RIMAGE&) = delete;

  std::int32_t retain() { return ++refCount_; }
  // The count left; at 0 the picture is destroyed.
  std::int32_t release();
  static RIMAGE* retainIfAny(RIMAGE* picture);
  static std::int32_t releaseIfAny(RIMAGE* picture);

  // --- Tiles --------------------------------------------------------------
  // A grid of across x down empty tiles; false (the old grid kept) when
  // memory runs out or the product is not 1..kMaxImageTiles.
  bool setTileGrid(int across, int down);
  // Frees every tile's memory and goes back to one empty tile.
  void freeTiles();
  // Takes data (owned from now on) for the preview (-1) or a tile; size 0
  // makes a one-colour tile of index colour. Out-of-range indices free data.
  void setTileData(int index, HGLOBAL data, std::uint32_t size, std::uint8_t colour = 0);
  const PictureTile* tile(int index) const;

  // --- Loading --------------------------------------------------------------
  bool headerKnown() const;
  Status notReadyCode() const { return headerKnown() ? kStatusOk : kPictureHeaderNotReady; }
  // 3 for pictures not fetched; else 0 until the header, then the lowest
  // tile state (the preview not counted).
  int loadState() const;
  int tileState(int index) const;
  // Stored pictures: tile 0 first when the background must come from it.
  void requestTile(int index);
  // Hands out the load request that is done when the picture is whole (the
  // caller releases it); see RIMAGE_SOURCE::startLoad. 255 without source.
  Status startLoad(IRConv** request, bool alsoPreview);
  // 1 when the picture is whole, else 0: a stored picture's tiles (not
  // its preview) are fetched and waited for, under progress when given
  // (it shows string 432 and Escape cancels the wait).
  // Without one, the installed retrieving window is made for the wait
  // (InstallRetrievingImageProgress).
  int waitUntilLoaded(ProgressDisplay* progress = nullptr);
  // Manual-reset events, made on first use (null out pointers allowed):
  // the header has arrived; the picture is whole.
  void getEvents(platform::Event** headerEvent, platform::Event** completeEvent);
  // The same events held for a caller that may keep them past the picture
  // (the object model hands them to script threads as event ids).
  void shareEvents(std::shared_ptr<platform::Event>* headerEvent,
                   std::shared_ptr<platform::Event>* completeEvent);

  // --- Observers ------------------------------------------------------------
  void addObserver(ImageObserver* observer, std::uint32_t flags = 0);
  void removeObserver(ImageObserver* observer);
  bool findObserver(const ImageObserver* observer) const;
  void notifyHeader();
  void notifyTile(int index);
  // Loading failed: both events are set so that no waiter stays.
  void failLoad();
  // Observers hear of a failed load as of the end of loading (onComplete).
  void notifyLoadFailed();
  // A stored picture whose fetching failed: it will never show.
  bool loadFailed() const;

  // --- Header blob and serialized form (PictureBlob.cpp) ---------------------
  static constexpr std::size_t kDigestBytes = 21;
  // With tiles: the serialized picture (blob, preview, tiles).
  std::size_t headerBlobSize(bool withTiles) const;
  // Writes headerBlobSize(withTiles) bytes into buffer and the digest; a
  // stored picture's missing tiles are requested and written as absent.
  void writeHeaderBlob(std::uint8_t digest[kDigestBytes], std::uint8_t* buffer, bool withTiles);
  // Reads a serialized picture into this freshly made picture, kind 2: 0,
  // or 34 when its description fails the header checks (nothing taken).
  // Tiles past the end of the bytes stay empty.
  Status readSerialized(const std::uint8_t* bytes, std::size_t length);
  // Takes a description's geometry, palettes and table (the header of a
  // stored picture or of a serialized one); false when memory runs out.
  bool applyDescription(const ImageDescription& description);

  // --- DIBs (PictureDib.cpp) ---------------------------------------------------
  // A packed DIB of the whole picture at depth (-1 8 bits, -2 4 bits, -3 24
  // bits, -4 automatic), handed over; null when memory runs out.
  HGLOBAL makeDib(int depth);
  // A packed DIB of the tile (or the preview) opened by openTile, at its
  // own size; for photographic tiles the decoder's DIB. Null when memory
  // runs out or a photographic tile cannot be decoded, whose error (3 or
  // 7 decoder unavailable, 5 out of memory, 9 other) goes to *tileError.
  HGLOBAL makeTileDib(int depth, int width, int height, bool isPreview, int* tileError = nullptr);
  // Makes the tile current for decoding: 1 when it can be read (its data,
  // or its one colour), 0 when it is missing (a stored tile not yet
  // present is requested).
  int openTile(int index);
  void closeTile();
  // The colour of the present tile's top-left pixel; false when there is
  // none to read.
  bool tileTopLeftColour(int index, PaletteColour* colour);

  // --- The DIB of a new picture (NewPicture.cpp) ---------------------------
  // The picture owns the DIB from now on (a global block, or a block of the
  // large-block allocator of size bytes; an older one is freed), then takes
  // its geometry. A 1- to 8-bit DIB whose colours-used field is 0 gets
  // 2^bits there.
  void setDib(HGLOBAL memory);
  void setDibBlock(std::uint8_t* block, std::size_t size);
  // Kind 1, a 1 x 1 grid, the size and the resolution (quarter dots per
  // inch, from the pixels per metre, else the screen's) from the DIB; the
  // source size and resolution the same.
  void takeDibGeometry();
  void getSourceSize(int* width, int* height) const;
  void getSourceResolution(int* across, int* down) const;
  // Takes a copy of a JPEG file's bytes as the picture's file data and
  // their decoded 24-bit DIB (setDib); image class 3. 1, or 0 (nothing
  // taken) when they cannot be decoded or memory runs out (JpegFiles.cpp).
  int setJpegData(const std::uint8_t* bytes, std::size_t length);
  const std::uint8_t* fileData() const { return fileData_; }
  // Sets an integer EXIF tag of those bytes in place (SetJpegExifInt) and
  // marks the picture changed; DISP_E_BADINDEX without them.
  HRESULT setFileExifInt(std::uint16_t tag, std::int64_t value);
  std::size_t fileDataSize() const { return fileDataSize_; }
  // The packed DIB of a new picture and its size; null when it has none.
  const std::uint8_t* dib() const { return dibHeader_; }
  std::size_t dibSize() const { return dibSize_; }

  // --- Coding for storage (ImageCoding.cpp) ---------------------------------
  // Codes a new picture's DIB with its pending changes into header values,
  // preview, palette and tiles: the JPEG file's own bytes as the one tile
  // when it was read from one and neither turned nor resized, else
  // encodeForStorage. 1 when coded, 0 when not (tiles coded so far stay).
  int applyChanges();
  // The general path; a DIB that fails the header and row checks is
  // refused (0) before anything of it is read.
  int encodeForStorage(std::uint8_t* dib, std::size_t size);
  // The JPEG bytes as the only tile; a null DIB is decoded from them.
  int encodeKeepingJpeg(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* dib,
                        std::size_t size);
  bool tilesBuilt() const { return tilesBuilt_; }
  bool isChanged() const { return (editFlags_ & kEditChanged) != 0; }
  // A change the setters below do not cover (the kind, the EXIF data)
  // is to be coded again.
  void markChanged() { editFlags_ |= kEditChanged; }
  std::uint32_t previewSize() const { return previewSize_; }
  HGLOBAL previewData() const { return previewData_; }
  const PaletteColour* palette16() const { return palette16_; }

  // --- Storing (RImageDest.cpp) ---------------------------------------------------
  // Stores the picture when it needs it: 0 when stored (a stored picture,
  // a new one whose name the engine confirmed), sent and not waited for,
  // or waited for and done; 34 when the changes cannot be coded; 255
  // without store conversation; else the error of sending or of the wait.
  // dataFile is the database's open-data-file conversation; with wait, the
  // store is waited for (WaitForConversation with wait as its progress).
  Status store(IRConv* dataFile, bool wait, ProgressDisplay* progress = nullptr);
  // Sends C_IMAGE_CREATE through dataFile's server: 0, 255 out of memory,
  // 242 when it cannot be sent.
  Status startStore(IRConv* dataFile);
  // The store conversation's status; done for stored pictures, for new
  // ones the engine named and without store conversation.
  std::uint32_t storeStatus() const;
  // Unless the picture counts as stored, adds a status callback to the
  // store conversation (called at once with its status); else *node null.
  void addStoreCallback(ConvCallbackNode** node, ConvCallback function, void* user);
  // Removes it again (null ignored).
  void removeStoreCallback(ConvCallbackNode* node);
  RIMAGE_DEST* dest() const { return dest_; }

  // --- Writing (PictureWriting.cpp) -----------------------------------------
  // Writes the picture to the stream at width x height (0 for either keeps
  // the picture's proportions, both 0 its size). Flags 0x08 or 0x10 ask for
  // a compressed format: JPEG when the picture is photographic, resized or
  // 0x10 is set, else GIF; when that fails, and otherwise, a BMP file (24
  // bits with 0x04 or when resized, else the picture's own depth).
  // E_INVALIDARG for a null
  // stream or a negative size, E_FAIL when no DIB could be made, else the
  // stream's Write result.
  HRESULT writeToStream(IStream* stream, int flags, int width, int height, int quality);
  // writeToStream into a new memory stream, rewound to its start; on
  // failure the stream is released and the error returned.
  HRESULT writeToMemoryStream(int flags, int width, int height, int quality, IStream** stream);
  // writeToStream into a file (UTF-8 name) made for it, read-write and
  // unshared: flags bit 0 replaces an existing file, else one is refused.
  // The error of opening, writing or closing is the result; after a failure
  // the file is removed.
  HRESULT writeToFile(const char* fileName, int flags, int width, int height, int quality);

  // --- Values ---------------------------------------------------------------
  int kind() const { return kind_; }
  const char* name() const { return name_; }
  const char* sourceName() const { return sourceName_; }
  RIMAGE_SOURCE* source() const { return source_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void getSize(int* width, int* height) const;
  int resolutionX() const { return resolutionX_; }
  int resolutionY() const { return resolutionY_; }
  std::uint16_t formatFlags() const { return formatFlags_; }
  int paletteCount() const { return paletteCount_; }
  const PaletteColour* palette() const { return palette_; }
  // The palette a new picture's coding chose: count entries (at most 256)
  // of colours, the rest black.
  void setPalette(const PaletteColour* colours, int count);
  const std::uint8_t* contextTable() const { return contextTable_; }
  const std::uint8_t* groupSizes() const { return groupSizes_; }
  int imageClass() const { return imageClass_; }
  // A file reader's class for a new picture (0 for a palette file).
  void setImageClass(int imageClass) { imageClass_ = imageClass; }
  int tileCount() const { return grid_.tileCount; }
  int tilesAcross() const { return grid_.across; }
  int tilesDown() const { return grid_.down; }
  const TileGrid& grid() const { return grid_; }
  Rect tileRect(int index) const { return TileRect(grid_, index); }
  bool isPhotographic() const {
    return (formatFlags_ & (kPictureJpegTiles | kPictureFractalTiles)) != 0;
  }
  // Codec 1 JPEG, 2 fractal, 0 the program's own; bytes 0 until whole.
  void storedSize(std::uint32_t* bytes, int* codec) const;
  // The name as two bytes a character (the second highByte); its length.
  std::size_t writeImageName(std::uint8_t* buffer, std::uint8_t highByte) const;
  // Pending changes; each returns 1 when the value changed.
  int setResolution(int x, int y);
  void getResolution(int* x, int* y) const;
  int setNewSize(int size);
  int getNewSize() const { return pendingNewSize_; }
  int getRotation() const { return kind_ == kImageNew ? rotation_ : 0; }
  // New pictures: turns the DIB now by the difference from the rotation
  // so far (0, 90, 180 or 270 after taking angle modulo 360), the size and
  // resolution following a quarter turn. 1 when it turned; 0 for other
  // kinds, the same rotation, an angle that is no multiple of 90, no DIB,
  // or when the turn fails (the DIB as it was).
  int setRotation(int angle);
  void setCompressFixed(bool compress);
  int setCompress(bool compress);
  bool compressFlag() const { return (editFlags_ & kEditCompress) != 0; }
  int newImageState() const;
  // The settings of the picture's source and kind (picture-like for image
  // classes 2 and 3, ImageSourceSettings.h): the compress flag (unless
  // skipCompression is set or the decision is fixed), rotation, pending
  // resolution and pending size taken from them; 1 when the size changed.
  int applySourceSettings(bool skipCompression);
  // The reverse: the picture's values stored as its source's.
  void rememberSourceSettings(bool skipCompression);
  // 1 when every one of those values equals the stored one.
  int matchesSourceSettings(bool skipCompression) const;
  // The clipboard's pictures to the sink (PastedPictures.h): S_OK when one
  // reached it, E_FAIL when none did, or the error of getting the
  // clipboard.
  static HRESULT paste(PictureSink* sink);

  // Sets kind 0 and opens the picture through dataFile's server (C_IMAGE_OPEN
  // or C_IMAGE_GET_HEADER); the send's result, 0 when it cannot be sent.
  int openStored(IRConv* dataFile, const char* name);
  void setName(const char* name);

  // The screen's resolution in quarter dots per inch (read once).
  static int ScreenResolution(bool vertical);
  // Tells whether the [Debug] switches are on (read once).
  static bool DegradeSwitch();
  static bool ForceWhiteSwitch();

 private:
  friend class RIMAGE_SOURCE;
  friend class RIMAGE_DEST;
  friend RIMAGE* FindImage(IRConv* dataFile, const char* name);
  friend class TileDecoder;

  static constexpr std::uint32_t kEditChanged = 1;
  static constexpr std::uint32_t kEditCompress = 2;
  static constexpr std::uint32_t kEditCompressFixed = 4;

  struct ObserverEntry {
    ImageObserver* observer = nullptr;
    std::uint32_t flags = 0;
  };

  explicit RIMAGE(const char* sourceName);
  ~RIMAGE();
  void destroy();
  PictureTile* tileAt(int index);
  void freePreview();
  void freeDib();
  static int ResolutionOrScreen(std::uint32_t value, bool vertical);
  void writeDibResolution(std::uint8_t* dib) const;
  // A stored picture, or a new one the engine named.
  bool countsAsStored() const;
  // The stored resolution from the DIB's pixels per metre (the screen's
  // where it gives none).
  void takeStoredResolution(const std::uint8_t* dib);
  bool takeCodedGrid(int across, int down, int cellWidth, int cellHeight);
  int encodePreview(ColourMapper* mapper, const std::uint8_t* dib, std::size_t size,
                    const std::uint8_t* map);
  int encodeJpegTiles(ColourMapper* mapper, const std::uint8_t* dib, std::size_t size, int quality);
  int encodePaletteTiles(ColourMapper* mapper, ColourHistogram* histogram, const std::uint8_t* dib,
                         std::size_t size, int n);

  std::int32_t refCount_ = 1;
  int kind_ = kImageStored;
  int rotation_ = 0;
  int pendingResolutionX_ = 0;
  int pendingResolutionY_ = 0;
  int pendingNewSize_ = 0;
  RIMAGE_SOURCE* source_ = nullptr;
  RIMAGE_DEST* dest_ = nullptr;
  bool tilesBuilt_ = false;
  int imageClass_ = 4;
  int colourClass_ = 4;
  std::uint32_t editFlags_ = 0;
  char sourceName_[kImageSourceNameChars + 1] = {};
  std::shared_ptr<platform::Event> headerEvent_;
  std::shared_ptr<platform::Event> completeEvent_;
  RIMAGE* next_ = nullptr;
  std::uint8_t* fileData_ = nullptr;  // the compressed file's bytes (malloc)
  std::size_t fileDataSize_ = 0;
  HGLOBAL dibMemory_ = nullptr;        // a global block, locked while held
  std::uint8_t* dibHeader_ = nullptr;  // its bytes, or a large block
  std::size_t dibSize_ = 0;
  int width_ = 0;
  int height_ = 0;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int resolutionX_ = 0;
  int resolutionY_ = 0;
  int sourceResolutionX_ = 0;
  int sourceResolutionY_ = 0;
  HGLOBAL previewData_ = nullptr;
  std::uint32_t previewSize_ = 0;
  std::uint8_t previewColour_ = 0;
  char name_[kImageNameChars + 1] = {};
  TileGrid grid_;
  PictureTile* tiles_ = nullptr;
  PictureTile innerTile_;
  std::uint16_t formatFlags_ = 0;
  std::uint8_t contextTable_[image_item::kTableBytes] = {};
  PaletteColour palette_[kPaletteEntries] = {};
  int paletteCount_ = 0;
  PaletteColour palette16_[kGroupColours] = {};
  std::uint8_t groupSizes_[kGroupColours] = {};
  bool backgroundNeeded_ = false;
  bool backgroundKnown_ = false;
  std::uint8_t backgroundIndex_ = 0;
  ObserverEntry* observers_ = nullptr;
  int observerCount_ = 0;
};

// A stored picture of dataFile's database named name, or null; no
// reference is added. The match is on the server and the data-file
// conversation, so one database's records share one picture per name.
RIMAGE* FindImage(IRConv* dataFile, const char* name);
// FindImage's picture with a reference added, else a new one opened
// through dataFile (CreateStoredImage).
RIMAGE* OpenStoredImage(IRConv* dataFile, const char* name);
// A new stored picture asked of the server; null for a null name or when
// it cannot be asked (no server, a legacy name that is not hexadecimal).
RIMAGE* CreateStoredImage(IRConv* dataFile, const char* name);

// The whole picture (a stored one waited for until its tiles are here)
// written to the file, replacing one of that name: GIF or JPEG when
// compressed is set, else BMP (writeToFile flags 9 or 1). 1 when written;
// 0 for a null picture, one that does not become whole, or a failed write
// (PictureWriting.cpp).
int SaveImageToFile(RIMAGE* picture, const char* fileName, bool compressed);

// The progress window a whole picture is waited for under, titled
// "Retrieving Image" (string 432): made by the user interface, which
// installs the pair; none installed, the wait shows nothing.
struct RetrievingImageProgress {
  ProgressDisplay* (*make)() = nullptr;
  void (*destroy)(ProgressDisplay* display) = nullptr;
};
void InstallRetrievingImageProgress(RetrievingImageProgress factory);

}  // namespace norvane
