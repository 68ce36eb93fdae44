#pragma once
// The field handler of object fields: the field holds one embedded or
// linked object, shown in the field's rectangle. The object itself, its
// verbs, the Insert Object and Convert dialogs and its data objects belong
// to the picture services (seams/PictureServices.h); this handler decides
// when they apply, answers the drop and paste questions of the record
// window and counts the changes.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/windows/FieldFunctions.h"

namespace norvane::windows {

// Verbs of the field's object: 1201 + n is verb n, 1299 the Convert dialog.
inline constexpr std::uint32_t kCommandFirstObjectVerb = 1201;
inline constexpr std::uint32_t kCommandLastObjectVerb = 1298;
inline constexpr std::uint32_t kCommandConvertObject = 1299;
inline constexpr std::uint32_t kCommandInsertObject = 841;
// The object field's context menu (popup 0 browse mode, 1 edit mode).
inline constexpr std::uint16_t kObjectFieldMenu = 10010;
// "Insert &Object..."
inline constexpr std::uint32_t kInsertObjectText = 10004;

class ObjectFunctions final : public FieldFunctions {
 public:
  int copySelection(PerWindow* window, bool toClipboard, bool cut) override;
  int selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) override;
  int queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState) override;
  int dropHere(PerWindow* window, int effect) override;
  std::uint32_t queryPaste(PerWindow* window) override;
  int showCaret(PerWindow* window, bool scroll, bool fieldChanged) override;
  int keyDown(PerWindow* window, std::uint32_t key, LParam lParam) override;
  int doubleClick(PerWindow* window, std::uint32_t keyState, int x, int y) override;
  int rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY) override;
  int contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                    int screenY) override;
  int contextMenuAtCaret(PerWindow* window) override;
  int dropData(PerWindow* window, IDataObject* data, int flag) override;
  int command(PerWindow* window, std::uint32_t id) override;
  std::uint32_t commandState(PerWindow* window, std::uint32_t id) override;
  int hasSelection(PerWindow* window) override;
  int resetSelectionToCaret(PerWindow* window) override;
  IDataObject* makeDataObject(PerWindow* window) override;
  int leaveField(PerWindow* window, formats::TextGenerator* generator) override;
};

ObjectFunctions& TheObjectFunctions();
void InstallObjectFunctions();

}  // namespace norvane::windows
