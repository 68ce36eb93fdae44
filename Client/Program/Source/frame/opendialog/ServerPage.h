#pragma once
// The Open dialog's Server page (dialog 28807, 28852 for a new database):
// the servers the user keeps, the databases a looked-up server offers
// (names with '_' are the server's own and are not listed), their
// descriptions and safety levels. OK hands the sheet a "norvane://server/
// database" address and the looked-up server; the page itself opens
// nothing.
//
// REQUIRES: the UI thread; one Server page at a time.

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Program/Source/serverlink/Server.h"
#include "Platform/core/Window.h"

namespace norvane {

// What the sheet lends the page while it runs.
struct ServerPageHost {
  bool create = false;  // a new database (kind 2)
  // The page became the one shown.
  std::function<void()> shown;
  // OK with a server and a database: the address and the server (the
  // host takes a reference of its own when it keeps it). False refuses
  // the OK.
  std::function<bool(const std::string& address, IRServer* server)> accept;
};

// The host of the page made next; null when no sheet runs.
void SetServerPageHost(ServerPageHost* host);
// The page's dialog procedure.
std::intptr_t ServerPageProc(WindowHandle page, std::uint32_t message, WParam wParam,
                             LParam lParam);

// How the page opens a server: IRServer::open unless tests set another
// (null restores it).
using ServerOpener = HRESULT (*)(IRServer** server, const char* address, ServerCallbackNode** node,
                                 ServerCallback function, void* user);
void SetServerOpener(ServerOpener opener);

// The server for an address through the opener (empty: the local
// engine), without a status callback; null when it cannot be opened.
IRServer* OpenServerForPage(const std::string& address, const char* traceName);
class IRGetFileDescription;
// Asks the server for a database's description, whose text goes into the
// page's control while the page is there; null when it cannot be asked.
IRGetFileDescription* RequestDescriptionInto(WindowHandle page, int control, IRServer* server,
                                             const std::string& database);

// The status line's text for a server status: the phase's words while
// pending, the failure's words, ":", a line break, two blanks and the
// server's error text when failed (at most 512 bytes in all), empty
// otherwise.
std::string ServerStatusText(std::uint32_t status, const std::string& errorText);

}  // namespace norvane
