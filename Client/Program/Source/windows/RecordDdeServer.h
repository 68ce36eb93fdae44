#pragma once
// Record windows as DDE servers for the application "Norvane" (also
// "QorvDDE") with the window title as topic. Each conversation runs in its
// own hidden window of class "QorvDDE" that remembers its client and its
// advise links; items are field names, data travel as CF_TEXT. The
// conversation windows have no parent, so that one whose record window
// closes lives on until its client answers the terminate, or until the
// server, at its next initiate, change of a record or end of a record
// window, finds the client gone without answering.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>

#include "Client/Program/Source/windows/DdeBlocks.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::formats {
class FormatFile;
}

namespace norvane::windows {

class PerWindow;

// What a conversation reads of its record window.
struct DdeRecordSource {
  formats::FormatFile* file = nullptr;
  DdeFieldCells cells;  // empty without a current record
  // The current record's conversation, when the window has one: a request
  // asks it for the fields its item names and is answered once they came.
  RRecord* record = nullptr;
  // The window has a current record whose data have not arrived yet: a
  // request waits for them instead of being refused.
  bool waiting = false;
};
using DdeSourceLookup = std::function<DdeRecordSource(WindowHandle recordWindow)>;
// Replaces how a record window's source is found (null: from its
// PerWindow); returns nothing. For tests.
void InstallDdeSourceLookup(DdeSourceLookup lookup);

// WM_DDE_INITIATE to a record window: for its title (or any topic) a
// conversation window acknowledges client with "Norvane" and the topic; a
// client of 0 activates the record window in its MDI client instead.
void AnswerDdeInitiate(WindowHandle recordWindow, WindowHandle client, Atom topic);
// The procedure of "QorvDDE" windows.
LResult DdeConversationMessage(WindowHandle conversation, std::uint32_t message, WParam wParam,
                               LParam lParam);
// The window's record changed or its data arrived: requests that waited
// for the data are answered, and every advise link has new data, sent now.
void NotifyDdeAdvisors(WindowHandle recordWindow);
// WM_DDE_TERMINATE to the record window itself: each of its conversations
// with a client posts WM_DDE_TERMINATE and waits for the answer.
void EndDdeConversations(WindowHandle recordWindow);
// At shut-down: ends every conversation and dispatches DDE messages until
// none is left, for at most timeoutMs in all.
void TerminateRecordWindowDde(std::uint32_t timeoutMs = 5000);
// Installs the record windows' conversations as the frame's DDE services
// and tells the platform which windows a broadcast initiate reaches (the
// top-level ones: the frame passes it on to its record windows).
void InstallRecordWindowDde();
// The conversation windows alive (for the shut-down and tests).
std::size_t DdeConversationCount();

}  // namespace norvane::windows
