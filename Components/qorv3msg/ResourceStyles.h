#pragma once
// Window and dialog style bits the resource scripts use, with the values the
// binary dialog templates carry.

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_CONTROL 0x0400L
#define WS_DISABLED 0x08000000L
#define WS_VSCROLL 0x00200000L
#define WS_BORDER 0x00800000L
#define ES_AUTOHSCROLL 0x0080L
#define ES_PASSWORD 0x0020L
#define BS_OWNERDRAW 0x000BL
#define CBS_DROPDOWN 0x0002L
#define CBS_AUTOHSCROLL 0x0040L
#define SS_NOPREFIX 0x0080L
