/*
 * Turns the format requests into calls that return when the reply is in. A call wraps the caller's
 * function in a sink where it takes a result function, starts the request, and then waits for it
 * and releases it. A failed start returns its status at once, with nothing to wait for. Opening
 * and creating hand the finished conversation out on success, while the section and print data
 * calls hand theirs out unwaited when the caller asks for it.
 */
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/NamedSettingsRequests.h"

namespace norvane {
namespace {

// Starts a request with a sink around the function (none without one).
// The sink lives on the heap: the request keeps it until its reply, which
// may come after a cancelled wait has returned.
template <class Start>
Status startWithSink(ResultFunction function, void* user, Start start) {
  CallbackServerSink* sink = nullptr;
  if (function != nullptr) {
    sink = new CallbackServerSink(function, user);
    if (sink == nullptr) {
      return kStatusOutOfMemory;
    }
  }
  // The reference from the construction is held across the start, so the sink outlives a start
  // that fails or answers at once. It is dropped afterwards, and a request that still needs the
  // sink holds its own.
  const Status started = start(sink);
  if (sink != nullptr) {
    sink->release();
  }
  return started;
}

// Waits for a started request and releases it, or hands it out on success.
template <class Request>
Status waitAndRelease(Request* request, Request** out) {
  if (request == nullptr) {
    return kStatusOk;  // answered at once
  }
  const Status result = WaitForConversation(request, nullptr);
  // Handing out passes the reference to the caller, who must release it. On failure the request is
  // released here and out is left untouched, so callers set it to null beforehand.
  if (result == kStatusOk && out != nullptr) {
    *out = request;
  } else {
    request->Release();
  }
  return result;
}

}  // namespace

// The request stays null when the file already holds the description; the function has then heard
// it during the start, and the call returns without waiting.
Status RequestFormatDescriptionSync(RFORMATFILE* formatFile, const char* formatName,
                                    ResultFunction function, void* user) {
  if (formatFile == nullptr) {
    return kStatusNoServer;
  }
  RGetFormatDescription* request = nullptr;
  const Status started = startWithSink(function, user, [&](ServerSink* sink) {
    return formatFile->requestFormatDescription(&request, formatName, sink);
  });
  return started != kStatusOk ? started : waitAndRelease<RGetFormatDescription>(request, nullptr);
}

Status OpenFormatSync(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                      ResultFunction function, void* user, const MessageCache* cache) {
  if (out != nullptr) {
    *out = nullptr;
  }
  if (formatFile == nullptr) {
    return kStatusNoServer;
  }
  RFORMAT* format = nullptr;
  // The lambda runs before startWithSink returns, so capturing the locals by reference is sound.
  const Status started = startWithSink(function, user, [&](ServerSink* sink) {
    return RFORMAT::open(&format, formatFile, formatName, sink, cache);
  });
  return started != kStatusOk ? started : waitAndRelease(format, out);
}

Status CreateFormatSync(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                        IRConv* source, bool flag) {
  if (out != nullptr) {
    *out = nullptr;
  }
  if (formatFile == nullptr) {
    return kStatusNoServer;
  }
  RFORMAT* format = nullptr;
  const Status started = RFORMAT::create(&format, formatFile, formatName, source, flag);
  return started != kStatusOk ? started : waitAndRelease(format, out);
}

// Success also covers a lock that was held already, where no request is made. While another lock
// request is pending, its 238 comes back without a wait.
Status RegisterAsEditingSync(RFORMAT* format, ResultFunction function, void* user) {
  if (format == nullptr) {
    return kStatusNoServer;
  }
  FORMATREGISTERASEDITING* lock = nullptr;
  const Status started = startWithSink(
      function, user, [&](ServerSink* sink) { return format->registerAsEditing(&lock, sink); });
  return started != kStatusOk ? started : waitAndRelease<FORMATREGISTERASEDITING>(lock, nullptr);
}

Status SaveFormatSync(RFORMAT* format, const FormatPart* partC, std::uint16_t value,
                      const FormatPart* partA, const FormatPart* partB, const FormatPart* partD,
                      const FormatPart* partE) {
  if (format == nullptr || format->formatFile() == nullptr) {
    return kStatusNoServer;
  }
  // The held description is dropped before the save goes out, so a later request asks the server
  // again. This happens even if the save then fails.
  format->formatFile()->forgetFormatDescription();
  FORMATWAITFORSAVE* wait = nullptr;
  const Status started = format->save(&wait, partC, value, partA, partB, partD, partE);
  const Status result =
      started != kStatusOk ? started : waitAndRelease<FORMATWAITFORSAVE>(wait, nullptr);
  // The delete-on-close flag goes once a save has succeeded; a failed save leaves it as it was.
  if (result == kStatusOk) {
    format->formatFile()->clearStateFlags(RFORMATFILE::kStateDeleteOnClose);
  }
  return result;
}

Status RequestIniSectionSync(RFORMATFILE* formatFile, const char* section, ResultFunction function,
                             void* user, RINISectionConv** out) {
  if (out != nullptr) {
    *out = nullptr;
  }
  if (formatFile == nullptr) {
    return kStatusNoServer;
  }
  RINISectionConv* request = nullptr;
  const Status started = startWithSink(function, user, [&](ServerSink* sink) {
    return formatFile->requestIniSection(&request, section, sink);
  });
  if (started != kStatusOk) {
    return started;
  }
  // With out given, the request is handed over still running: kStatusOk then means started, and
  // the caller waits for it and releases it.
  if (out != nullptr) {
    *out = request;
    return kStatusOk;
  }
  return waitAndRelease<RINISectionConv>(request, nullptr);
}

Status GetNextIniNameSync(RFORMATFILE* formatFile, std::uint16_t position,
                          std::uint8_t positionByte, ResultFunction function, void* user) {
  if (formatFile == nullptr) {
    return kStatusNoServer;
  }
  RINISectionNameConv* request = nullptr;
  const Status started = startWithSink(function, user, [&](ServerSink* sink) {
    return formatFile->requestNextIniName(&request, position, positionByte, sink);
  });
  return started != kStatusOk ? started : waitAndRelease<RINISectionNameConv>(request, nullptr);
}

// Shows progress just for the case that waits. A request handed out through out leaves before the
// display is touched.
Status RequestPrintDataSync(IRConv* format, PrintDataFunction function, void* user,
                            RGETPRINTDATA** out) {
  if (out != nullptr) {
    *out = nullptr;
  }
  if (format == nullptr) {
    return kStatusNoServer;
  }
  RGETPRINTDATA* request = nullptr;
  const Status started = RequestPrintData(format, &request, function, user);
  if (started != kStatusOk) {
    return started;
  }
  if (out != nullptr) {
    *out = request;
    return kStatusOk;
  }
  // There may be no display, and the wait must work without one.
  ProgressDisplay* progress = ApplicationProgress();
  if (progress != nullptr) {
    progress->setTextFormat(kStringLoadingPrintSpecification);
    progress->setDone(0);
  }
  // The result is kept so that the display is hidden after a failed wait as well as after a good
  // one.
  const Status result = waitAndRelease<RGETPRINTDATA>(request, nullptr);
  if (progress != nullptr) {
    (void)progress->show(0);
  }
  return result;
}

}  // namespace norvane
