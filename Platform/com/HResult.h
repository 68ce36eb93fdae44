/*
 * Gives the result codes and integer types that the COM code shares. An HRESULT is a signed 32-bit
 * number whose top bit marks failure, so hresultFrom turns the customary hexadecimal spelling into
 * a negative value and SUCCEEDED and FAILED need to look only at the sign. The constants are
 * compile-time values.
 */
#pragma once
// HRESULTs and the scalar types of the object model's interfaces.

#include <cstdint>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using DWORD = std::uint32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using VARIANT_BOOL = std::int16_t;
using SCODE = std::int32_t;

// S_FALSE (1) passes as well as S_OK (0); a caller that must tell them apart compares with the
// constant.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// For example E_FAIL, 0x80004005, is -2147467259 as a signed number and so counts as failed.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// An HRESULT from its unsigned 32-bit spelling.
constexpr HRESULT hresultFrom(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
// A success with a different answer, such as CoInitialize on a thread that is already initialised.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresultFrom(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresultFrom(0x80004002u);
inline constexpr HRESULT E_POINTER = hresultFrom(0x80004003u);
inline constexpr HRESULT E_ABORT = hresultFrom(0x80004004u);
inline constexpr HRESULT E_FAIL = hresultFrom(0x80004005u);
inline constexpr HRESULT E_PENDING = hresultFrom(0x8000000Au);
inline constexpr HRESULT E_UNEXPECTED = hresultFrom(0x8000FFFFu);
// Codes that begin with 0x8007 carry a Win32 error number in their low 16 bits: 5 here, 14 and 87
// in the next two.
inline constexpr HRESULT E_ACCESSDENIED = hresultFrom(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = hresultFrom(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresultFrom(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresultFrom(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultFrom(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultFrom(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresultFrom(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = hresultFrom(0x800401F3u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hresultFrom(0x80080005u);
inline constexpr HRESULT CO_E_SERVER_STOPPING = hresultFrom(0x80080008u);
// What a call through a proxy returns once its server process has gone.
inline constexpr HRESULT RPC_E_DISCONNECTED = hresultFrom(0x80010108u);
inline constexpr HRESULT RPC_E_INVALID_DATA = hresultFrom(0x8001000Fu);
inline constexpr HRESULT RPC_E_TIMEOUT = hresultFrom(0x8001011Fu);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresultFrom(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresultFrom(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresultFrom(0x80020004u);
// The value cannot be read as the wanted type, as "12x" for an integer; DISP_E_OVERFLOW is for one
// that can but does not fit, as 9999999999 for 32 bits.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresultFrom(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresultFrom(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hresultFrom(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresultFrom(0x80020008u);
// The member itself failed; the details travel in the caller's EXCEPINFO.
inline constexpr HRESULT DISP_E_EXCEPTION = hresultFrom(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = hresultFrom(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = hresultFrom(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = hresultFrom(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hresultFrom(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresultFrom(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresultFrom(0x8002000Fu);
inline constexpr HRESULT DISP_E_BADCALLEE = hresultFrom(0x80020010u);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = hresultFrom(0x80020011u);
inline constexpr HRESULT DISP_E_DIVBYZERO = hresultFrom(0x80020012u);
