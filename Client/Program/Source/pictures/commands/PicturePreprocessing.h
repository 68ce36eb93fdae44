#pragma once
// The preprocessing commands of a new picture not yet stored: rotation,
// class (document or picture), compression, the source's saved settings,
// and the overrides of resolution and size. Each change is coded into the
// picture at once (applyChanges); some become the settings of the
// picture's source too. The command states of the picture commands.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/search/RECHDR.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class RIMAGE;

// Results of RunPreprocessCommand.
inline constexpr int kNotPreprocessing = 0;
inline constexpr int kPictureUnchanged = 1;
inline constexpr int kPictureChanged = 2;

// Command ids.
inline constexpr std::uint32_t kReadImageCommand = 5000;
inline constexpr std::uint32_t kSaveImageCommand = 5001;
inline constexpr std::uint32_t kPrintImageCommand = 5002;
inline constexpr std::uint32_t kDeleteImageCommand = 5005;
inline constexpr std::uint32_t kScanImageCommand = 5010;
inline constexpr std::uint32_t kStoreCompressedCommand = 40013;
inline constexpr std::uint32_t kNoRotationCommand = 40015;
inline constexpr std::uint32_t kRotateRightCommand = 40016;
inline constexpr std::uint32_t kRotateLeftCommand = 40017;
inline constexpr std::uint32_t kRotateHalfCommand = 40018;
inline constexpr std::uint32_t kDocumentCommand = 40019;
inline constexpr std::uint32_t kPictureCommand = 40020;
inline constexpr std::uint32_t kAnyPreprocessingCommand = 40055;
inline constexpr std::uint32_t kOverrideResolutionCommand = 40056;
inline constexpr std::uint32_t kOverrideSizeCommand = 40057;
inline constexpr std::uint32_t kSaveSourceSettingsCommand = 40130;
inline constexpr std::uint32_t kRestoreSourceSettingsCommand = 40131;

// The preprocessing command on the field's picture at position.
int RunPreprocessCommand(WindowHandle owner, std::uint32_t id, selection::RECHDR* record, int field,
                         std::int32_t position);
// The command-state word of a picture command for the picture at
// position; 0 for ids it does not know.
std::uint32_t GetPictureCommandState(std::uint32_t id, selection::RECHDR* record, int field,
                                     std::int32_t position, bool editable);

// What the resolution dialog's values do (quarter dots per inch): both at
// least 20 dots per inch are set, anything else clears the override. kPictureChanged
// (the picture coded again when the pair changed).
int ApplyResolutionOverride(RIMAGE* picture, int x, int y);
// What the size dialog's value does: positive a new width, negative a new
// height, 0 none.
int ApplySizeOverride(RIMAGE* picture, int size);

}  // namespace norvane
