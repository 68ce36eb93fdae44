#pragma once
// The format picker's requests on a format file: the list of its formats
// (RFORMATFILE::requestFormatList) and the description of one
// (RFORMATFILE::requestFormatDescription), installed for the picker with
// InstallFormatPickerRequests.
//
// REQUIRES: the UI thread.

namespace norvane {

class RFORMATFILE;

// The format file of the picker's owner object; null when it has none.
using FormatFileOfOwner = RFORMATFILE* (*)(void* owner);

// Installs the requests; with a null function the owner is the format
// file itself.
void InstallFormatFilePickerRequests(FormatFileOfOwner formatFileOf);

}  // namespace norvane
