/*
 * Connects the format picker to a format file. The installed functions turn the picker's owner
 * into its file, start the list or description request there and hand the request back, or null if
 * there is no file or the file refuses.
 */
#include "Client/Program/Source/ui/FormatPickerRequests.h"

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/ui/FormatPicker.h"

namespace norvane {
namespace {

FormatFileOfOwner g_formatFileOf = nullptr;

// Without an installed function the owner pointer is cast as it is, so it must then really be a
// format file.
RFORMATFILE* formatFileOf(void* owner) {
  return g_formatFileOf != nullptr ? g_formatFileOf(owner) : static_cast<RFORMATFILE*>(owner);
}

// The selector is narrowed to 16 bits, so higher bits of the message parameter are lost.
IRConv* requestList(void* owner, LParam selector, ServerSink* sink) {
  RFORMATFILE* file = formatFileOf(owner);
  RListFormats* request = nullptr;
  if (file == nullptr ||
      file->requestFormatList(&request, static_cast<std::uint16_t>(selector), sink) != kStatusOk) {
    return nullptr;
  }
  return request;
}

// A description held by the file reaches the sink at once; no request is
// left to wait for then.
IRConv* requestDescription(void* owner, const char* name, ServerSink* sink) {
  RFORMATFILE* file = formatFileOf(owner);
  RGetFormatDescription* request = nullptr;
  if (file == nullptr || file->requestFormatDescription(&request, name, sink) != kStatusOk) {
    return nullptr;
  }
  return request;
}

}  // namespace

void InstallFormatFilePickerRequests(FormatFileOfOwner function) {
  g_formatFileOf = function;
  const FormatPickerRequests requests{requestList, requestDescription};
  InstallFormatPickerRequests(&requests);
}

}  // namespace norvane
