#pragma once
// Drag and drop of data objects over Qt's: a registered window's widget
// takes drags and hands them to its drop target as data objects over the
// drag's MIME data; DoDragDrop drags a data object, every format its
// enumerator lists carried in the drag's MIME data, until its source says
// drop or cancel. Points are screen points; key states use the kDragKey...
// bits. REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/com/DataObject.h"
#include "Platform/core/Window.h"

class QMimeData;

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;

inline constexpr DWORD MK_LBUTTON = 0x01;
inline constexpr DWORD MK_RBUTTON = 0x02;
inline constexpr DWORD MK_SHIFT = 0x04;
inline constexpr DWORD MK_CONTROL = 0x08;
inline constexpr DWORD MK_MBUTTON = 0x10;
inline constexpr DWORD MK_ALT = 0x20;

inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = hresultFrom(0x80040100u);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = hresultFrom(0x80040101u);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = hresultFrom(0x80040102u);

struct POINTL {
  std::int32_t x;
  std::int32_t y;
};

inline constexpr IID IID_IDropTarget = {
    0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDropSource = {
    0x00000121, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// What a window does with drags over it. effect holds the effects the
// source allows and receives the one the target would take. S_FALSE from
// DragEnter leaves the drag to the windows around this one.
struct IDropTarget : IUnknown {
  [[nodiscard]] virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                          DWORD* effect) = 0;
  [[nodiscard]] virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
  [[nodiscard]] virtual HRESULT DragLeave() = 0;
  [[nodiscard]] virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point,
                                     DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

// The side that drags: asked at each step of the drag whether it goes on.
struct IDropSource : IUnknown {
  // S_OK goes on, DRAGDROP_S_DROP drops, DRAGDROP_S_CANCEL cancels.
  [[nodiscard]] virtual HRESULT QueryContinueDrag(int escapePressed, DWORD keyState) = 0;
  [[nodiscard]] virtual HRESULT GiveFeedback(DWORD effect) = 0;

 protected:
  ~IDropSource() = default;
};

namespace norvane {

// The window's widget takes drags for the target (one reference held
// until RevokeDragDrop or the window's end).
[[nodiscard]] HRESULT RegisterDragDrop(WindowHandle window, IDropTarget* target);
[[nodiscard]] HRESULT RevokeDragDrop(WindowHandle window);
// The target registered on the window (a new reference), else null.
IDropTarget* RegisteredDropTarget(WindowHandle window);

// Drags the data object; allowed are DROPEFFECT_... bits. DRAGDROP_S_DROP
// with the effect the target took, or DRAGDROP_S_CANCEL with
// DROPEFFECT_NONE.
[[nodiscard]] HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed,
                                 DWORD* effect);

// New MIME data with every format the object's enumerator lists that it
// gives as global memory; null when it cannot list them.
QMimeData* MimeDataOfDataObject(IDataObject* data);

}  // namespace norvane
