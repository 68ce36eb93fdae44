#pragma once
// Outgoing interfaces: an object that fires events keeps, per event
// interface, a connection point to which sinks are advised; its container
// finds the point by the interface. IProvideClassInfo gives the type
// information of an object's class, which names its event interface.

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/TypeLib.h"

inline constexpr IID IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

inline constexpr HRESULT CONNECT_E_NOCONNECTION = hresultFrom(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresultFrom(0x80040202u);

// The flags of a class's implemented interfaces (ITypeInfo::GetImplTypeFlags).
inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

// Enumerations of points and connections: no caller walks them here, so
// their interfaces stay undeclared and implementations answer E_NOTIMPL.
struct IEnumConnectionPoints;
struct IEnumConnections;
struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // *cookie names the connection for Unadvise.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

// The type information of the object's event interface (with a reference),
// the default source interface of its class: through IProvideClassInfo,
// else through the coclass of its own type library whose default
// interface is the object's. Null when neither names one. *eventIid (when
// asked) receives the interface's identifier.
ITypeInfo* DefaultSourceTypeInfo(IUnknown* object, IID* eventIid = nullptr);
