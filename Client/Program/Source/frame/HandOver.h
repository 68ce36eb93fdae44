#pragma once
// The hand-over of a second start to a client that already runs: the new
// client finds the running one (by its workspace's entry in the running
// object table, the active object without a workspace, or its frame
// window), gives it the databases of its command line through that
// client's automation members and ends.
//
// Nothing travels as a window message: the frame's private messages carry
// pointers and are dropped when another process posts them. The calls go
// over the object model's connection, which only this user's processes can
// open. A running client's objects arrive as proxies that dispatch only, so
// every member is called through IDispatch by its dispatch identifier.

#include <string>

#include "Engine/service/shared/EngineCommandLine.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Moniker.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// One automation object of a running client (this one's or another
// process's), held while the connection lives.
class ClientConnection {
 public:
  ClientConnection() = default;
  ~ClientConnection() { release(); }
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  IDispatch* object() const { return object_; }
  bool connected() const { return object_ != nullptr; }
  // Takes over the reference of object.
  void hold(IDispatch* object) {
    release();
    object_ = object;
  }
  void release() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
  }

 private:
  IDispatch* object_ = nullptr;
};

// The moniker of a frame's own entry in the running object table: "!" with
// the Application interface's identifier, then "!" with the frame's handle
// in hexadecimal.
[[nodiscard]] HRESULT FrameEntryMoniker(WindowHandle frame, IMoniker** moniker);

// Connects to the Application object of a running client: the one entered
// under the workspace file's moniker, or with an empty name the active
// object. E_FAIL without a running object table; E_NOINTERFACE when the
// object found there is not an Application.
[[nodiscard]] HRESULT ConnectToRunningClient(ClientConnection* connection,
                                             const std::string& workspace);
// Connects to the client whose frame window is found first, through the
// frame's own entry in the running object table. E_FAIL without a frame.
[[nodiscard]] HRESULT ConnectByFrame(ClientConnection* connection);
// Connects to the Database object a running client entered for path (its
// full path); fails when no client holds that database.
[[nodiscard]] HRESULT FindOpenDatabase(ClientConnection* connection, const std::string& path);
// Activates the first window of the database, then its application; the
// result of the window's activation.
[[nodiscard]] HRESULT ActivateDatabaseWindow(IDispatch* database);
// Activates the first window of the connected client that shows path;
// fails when that client does not have it open.
[[nodiscard]] HRESULT ActivateOrOpen(IDispatch* application, const std::string& path);
// Has the connected client open path asynchronously (options 16, 32 when
// addToRecent, 64 when create) and activates the window it makes.
[[nodiscard]] HRESULT OpenThroughWindows(IDispatch* application, const std::string& path,
                                         bool create, bool addToRecent);
// ActivateOrOpen, else OpenThroughWindows into the recent lists. E_FAIL
// without an application or with an empty path.
[[nodiscard]] HRESULT OpenInClient(IDispatch* application, const std::string& path);

// The hand-over of this start's command line to a running client; 1 when
// one took over and this client must end. workspace is the workspace
// file's name of this start (empty asks for the active object).
int HandOverToRunningClient(engine::CommandLine& line, const std::string& workspace);

}  // namespace norvane
