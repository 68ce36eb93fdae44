// Compiled, never run, by the tests in serverlink/CMakeLists.txt. With no
// DROP_* or *_AS_* macro every call below keeps its result and every status
// crosses to an HRESULT through its conversion, and the file compiles; with
// one, that call drops its status, or a status and an HRESULT pass for each
// other, which must not compile.

#include <string>

#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/RuntimeFolder.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DragDrop.h"

namespace norvane {

int CallsKeepingOrDroppingTheirStatus(ROpenDataFile* file, RRECREQUEST* requester,
                                      selection::Scan* set) {
  int failures = 0;
#if defined(DROP_TAG_STATUS)
  ROpenDataFile::setTag(file, ROpenDataFile::TagChange{});
#else
  failures += ROpenDataFile::setTag(file, ROpenDataFile::TagChange{}) != kStatusOk;
#endif
#if defined(DROP_REQUEST_STATUS)
  requester->requestMissing();
#else
  failures += requester->requestMissing() != kStatusOk;
#endif
  IRServer* server = nullptr;
#if defined(DROP_SERVER_HRESULT)
  IRServer::open(&server, "", nullptr, nullptr, nullptr);
#else
  failures += FAILED(IRServer::open(&server, "", nullptr, nullptr, nullptr));
#endif
#if defined(DROP_SEARCH_STATUS)
  selection::Scan::removePositions(set, nullptr);
#else
  failures += selection::Scan::removePositions(set, nullptr) != kStatusOk;
#endif
  std::string folder;
#if defined(DROP_PLATFORM_STATUS)
  RuntimeFolder(&folder);
#else
  failures += RuntimeFolder(&folder) != kPlatformOk;
#endif
#if defined(DROP_TASK_STATUS)
  MessageLoop::postTask(0, [] {});
#else
  failures += MessageLoop::postTask(0, [] {}) != kPlatformOk;
#endif
#if defined(DROP_POST_STATUS)
  PostMessage(0, 0x400, 0, 0);
#else
  failures += PostMessage(0, 0x400, 0, 0) != kPlatformOk;
#endif
#if defined(DROP_CLASS_STATUS)
  RegisterClass(WindowClass{});
#else
  failures += RegisterClass(WindowClass{}) != kPlatformOk;
#endif
#if defined(DROP_DRAG_HRESULT)
  RevokeDragDrop(0);
#else
  failures += FAILED(RevokeDragDrop(0));
#endif
#if defined(DROP_ENGINE_STATUS)
  int state = 1;
  RecordBitmap::set(nullptr, 1, &state);
#else
  int state = 1;
  failures += RecordBitmap::set(nullptr, 1, &state) != kStatusOk;
#endif
#if defined(HRESULT_AS_STATUS)
  const Status fromHresult = E_FAIL;
#else
  const Status fromHresult = StatusOfHResult(E_FAIL);
#endif
#if defined(STATUS_AS_HRESULT)
  const HRESULT fromStatus = kStatusDiskFull;
#else
  const HRESULT fromStatus = ErrorToHResult(kStatusDiskFull);
#endif
  failures += fromHresult != kStatusOk;
  failures += FAILED(fromStatus);
  return failures;
}

}  // namespace norvane
