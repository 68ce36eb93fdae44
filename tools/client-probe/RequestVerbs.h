#pragma once
// The verbs that run the commands the object model waits for, each on a
// database the Open command opens into a record window of an offscreen
// frame (ProbeOpen.h):
//
//   client-probe next-term FILE FIELD TEXT [--options N]
//                        the index term of field FIELD after TEXT
//   client-probe list-index FILE FIELD TEXT [--counts]
//                        [--out OUT [--utf8] [--no-prefix] [--underlines]]
//                        the index terms a words search for TEXT selects
//                        in field FIELD (all fields when FIELD is empty;
//                        every term when TEXT is empty), printed or
//                        written to OUT
//   client-probe save-record FILE N FIELD=TEXT
//                        record N's field FIELD set to TEXT under the
//                        record's edit lock and saved
//   client-probe store-image FILE N FIELD IMAGEFILE
//                        the pictures of IMAGEFILE stored and appended to
//                        record N's picture field FIELD, the record saved
//
// A failure prints its HRESULT and its error text; the exit code is 1.

namespace norvane::probe {

// argv[0] is the verb; the program's exit code (2 for a usage error).
int RunNextTermVerb(int argc, char** argv);
int RunListIndexVerb(int argc, char** argv);
int RunSaveRecordVerb(int argc, char** argv);
int RunStoreImageVerb(int argc, char** argv);

}  // namespace norvane::probe
