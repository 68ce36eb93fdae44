#pragma once
// Label types: named sheets of labels (the paper size, the labels across
// and down, their size, the first label's offset and the gaps). The user's
// types are REG_SZ values below the program key's "Label Types", one a
// type, named by the type and holding the record text "paper,across,down"
// and six measures as signed decimal numbers, always in portrait terms. The
// standard types are the items of the library's menu 10001 ("name=record")
// and are copied into the registry when first used. A specification names
// its type with a leading blank and keeps a copy of the record, so that it
// still prints where the type is missing.
//
// REQUIRES: the frame thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Platform/core/RegistryCodes.h"

namespace norvane {

inline constexpr const char* kLabelTypesSubkey = "Label Types";
inline constexpr const char* kLabelTypesIniSection = "Label types";
inline constexpr int kLabelTypeNameLength = 40;  // as the user types it
inline constexpr int kStandardLabelTypesMenu = 10001;
inline constexpr int kDefaultLabelPaper = 9;  // A4

// Messages of a label type that cannot be used; the caption of their box.
inline constexpr int kLabelTypeMissing = 29722;
inline constexpr int kLabelTypeCaption = 29723;
inline constexpr int kLabelTypeWrongFormat = 29724;
inline constexpr int kLabelTypeOtherPaper = 29725;

// The nine values of a label type in portrait terms.
struct LabelRecord {
  int paper = kDefaultLabelPaper;
  int across = -1;
  int down = -1;
  // Label width and height, left and top offset, gap across and down.
  std::array<Measure, 6> measures{};
  bool operator==(const LabelRecord&) const = default;
};

// The stored text of a record.
std::string FormatLabelRecord(const LabelRecord& record);
// The record of a stored text: exactly nine numbers separated by commas;
// false for anything else (fewer or more numbers, a field that is not one).
bool ParseLabelRecord(std::string_view text, LabelRecord* record);
// The 30-byte copy a specification keeps (three 16-bit numbers, six
// measures, little-endian).
std::array<std::uint8_t, kLabelRecordSize> PackLabelRecord(const LabelRecord& record);
LabelRecord UnpackLabelRecord(const std::array<std::uint8_t, kLabelRecordSize>& bytes);

// The specification's paper size: its DEVMODE's dmPaperSize, 9 without one.
int LabelPaperOf(const PrintSpecification& spec);
// The label grid of spec as a record in portrait terms.
LabelRecord LabelRecordOf(const PrintSpecification& spec);
// Sets spec's across, down and label measures from a portrait record
// (turned for a landscape page).
void ApplyLabelRecord(PrintSpecification* spec, const LabelRecord& record);

// The standard types as the menu lists them: name and record text.
struct StandardLabelType {
  std::string name;
  std::string record;
};
const std::vector<StandardLabelType>& StandardLabelTypes();
// True when a standard type has that name (case ignored).
bool isStandardLabelType(std::string_view name);
// Writes the standard record of that name into the registry; false when
// there is none.
bool copyStandardLabelType(std::string_view name);

// Leading blanks of name are skipped. A null text deletes the value.
registry::Result writeLabelType(std::string_view name, const char* text);
registry::Result deleteLabelType(std::string_view name);
// The stored text (after the one-time move from the ini file); its length,
// 0 when missing or not a text.
int readLabelType(std::string_view name, std::string* text);
registry::Result storeLabelRecord(std::string_view name, const LabelRecord& record);
registry::Result storeLabelTypeOf(std::string_view name, const PrintSpecification& spec);

// The user's label types: name and stored text (texts only), in the
// registry's order.
std::vector<StandardLabelType> ListLabelTypes();

// Moves the ini file's "Label types" into the registry once per process
// (a registry value is never overwritten) and deletes the section.
void moveLabelTypesFromIni();
// Tests: the next call moves again.
void ForgetLabelTypesMove();

// Resets spec's label grid and loads its label type: -1 without one, 0
// when loaded, else the message of the failure (kLabelTypeMissing,
// kLabelTypeOtherPaper, kLabelTypeWrongFormat), after which spec has no
// label type and prints on plain paper; with report the message is shown.
int loadLabelType(PrintSpecification* spec, bool report);

// The standard types of one paper size, in the list's order ("Add a label
// type" offers them).
std::vector<StandardLabelType> StandardLabelTypesOf(int paper);
// A standard type chosen for spec: copied into the registry and named.
bool UseStandardLabelType(PrintSpecification* spec, std::string_view name);
// The label type dialog's OK with the name typed, against the name the
// dialog started with: 0 to store it, else the message that answers: a
// new name that is a standard type's is refused (kLabelTypeNameStandard),
// as is a standard name kept (kLabelTypeStandardKept); a new name that a
// user type has already asks before replacing it (kLabelTypeReplace).
inline constexpr int kLabelTypeNewCaption = 1301;
inline constexpr int kLabelTypeReplace = 1302;
inline constexpr int kLabelTypeNameStandard = 1308;
inline constexpr int kLabelTypeEditCaption = 1309;
inline constexpr int kLabelTypeStandardKept = 1310;
int CheckLabelTypeName(std::string_view typed, std::string_view started);
// The dialog's OK once the name is accepted: spec's grid stored under
// name, which spec then names.
registry::Result StoreEditedLabelType(PrintSpecification* spec, std::string_view name);
// "Delete Type Definition" once confirmed: the type's value goes and spec
// returns to plain paper (no counts, sizes 0 and auto, offsets and gaps 0).
void DeleteLabelTypeOf(PrintSpecification* spec);

// Prints one page of spec's printer with the outline and both diagonals of
// every label's box ("Norvane Label Sample"): 0, or the printing layer's
// failure (-1 without a device context).
int printLabelSample(const PrintSpecification& spec);

}  // namespace norvane
