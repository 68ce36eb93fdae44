/*
 * Answers membership questions about command ids and gives the rights mask of a command, all from
 * constant tables. CommandListIds hands out one table as a span, InCommandList walks that span for
 * an id, and CommandRightsMask searches a separate table of id and mask pairs. An id may stand in
 * several lists, because each list answers a different question and GetCommandState asks them one
 * after another. Nothing here keeps changing state, so the calls need no order. The scans are
 * linear, so the rows of a list may stand in any order.
 */
#include "Client/Program/Source/windows/CommandLists.h"

#include <array>

namespace norvane::windows {
namespace {

using R = CommandIdRange;

// GetCommandState cuts an id to its low 16 bits before it tests this list, so larger values would
// never match here. A listed id stays enabled while a macro waits on the frame thread; the others
// are refused with kReasonMacroRunning.
constexpr R kMacroWaitIds[] = {
    {0xF120, 0xF120}, {0xF000, 0xF000}, {0xE000, 0xE000}, {0xF010, 0xF010}, {0xE010, 0xE010},
    {0xF030, 0xF030}, {0xF020, 0xF020}, {0xF060, 0xF060}, {9014, 9014},     {9012, 9012}};
// Tested before kMaintenanceIds, whose range 8914 to 8925 also covers these three ids. 8918
// therefore answers kReasonNotImplemented and not kReasonUnauthorised, whatever the profile is.
constexpr R kBackupIds[] = {{8917, 8919}};
constexpr R kMaintenanceIds[] = {{8914, 8925}, {127, 127},     {887, 887},
                                 {8902, 8902}, {40053, 40053}, {8903, 8903}};
constexpr R kSeveralWindowsIds[] = {{162, 163},   {40096, 40096}, {155, 155},   {8299, 8300},
                                    {8600, 8600}, {8499, 8500},   {8700, 8700}, {7599, 7599},
                                    {940, 940},   {946, 946},     {1000, 1000}, {1006, 1006},
                                    {1740, 1745}, {128, 128}};
constexpr R kMacroIds[] = {{9002, 9002},   {8912, 8912}, {532, 532},
                           {40105, 40105}, {9013, 9013}, {11000, 11999}};
// GetCommandState refuses these only while the recorder is in state 1. A window-list id is tested
// by its block, so the row 8299 to 8300 also refuses the ids that reduce to 8300.
constexpr R kNotRecordableIds[] = {
    {843, 843},     {867, 867},    {40007, 40007}, {864, 864},     {822, 823},     {127, 127},
    {887, 887},     {118, 118},    {40105, 40105}, {161, 161},     {126, 126},     {101, 101},
    {112, 112},     {413, 413},    {8902, 8902},   {885, 885},     {8903, 8903},   {8914, 8919},
    {8923, 8925},   {851, 851},    {853, 853},     {1318, 1318},   {748, 748},     {858, 858},
    {526, 526},     {8299, 8300},  {8000, 8000},   {7800, 7800},   {941, 943},     {946, 946},
    {8600, 8600},   {8499, 8500},  {8100, 8100},   {7900, 7900},   {1001, 1003},   {1006, 1006},
    {8700, 8700},   {107, 108},    {736, 736},     {40115, 40116}, {40121, 40121}, {40084, 40084},
    {40089, 40091}, {40099, 40101}};
constexpr R kPickingIds[] = {{940, 943}, {946, 950}, {1000, 1003}, {1006, 1006}, {748, 748}};
// recordWindowState adds 1701 to 1770 by a range test of its own, so those ids need no rows here.
// The refusal applies when the window has a database but no conversation with it.
constexpr R kNeedsDatabaseIds[] = {
    {107, 108},     {752, 753},     {40064, 40065}, {735, 735},     {771, 772},     {1306, 1306},
    {104, 104},     {941, 943},     {946, 946},     {8300, 8300},   {8000, 8000},   {7800, 7800},
    {8600, 8600},   {1001, 1003},   {1006, 1006},   {8500, 8500},   {8100, 8100},   {7900, 7900},
    {8700, 8700},   {804, 805},     {815, 816},     {865, 866},     {765, 765},     {761, 763},
    {530, 531},     {40002, 40002}, {40133, 40133}, {40062, 40062}, {110, 110},     {128, 128},
    {40061, 40061}, {885, 885},     {8902, 8903},   {8914, 8925},   {40097, 40097}, {127, 127},
    {887, 887},     {40053, 40053}, {751, 751},     {811, 813},     {1317, 1318},   {802, 802},
    {851, 851},     {853, 855},     {731, 733},     {601, 601},     {40124, 40124}, {509, 510},
    {526, 526},     {736, 736},     {414, 414},     {410, 411},     {157, 157},     {151, 151},
    {161, 161},     {8912, 8912},   {532, 532},     {40105, 40105}, {40010, 40010}, {40074, 40074}};
// The range 1701 to 1770 is added in code for this list as well. It is narrower than
// kNeedsDatabaseIds: 8914 lies in a range there but has no row here, so a missing format does not
// stop it.
constexpr R kNeedsFormatIds[] = {
    {107, 108},   {1306, 1306},   {104, 104},     {8300, 8300},   {8000, 8000},   {7800, 7800},
    {941, 943},   {946, 946},     {8600, 8600},   {8500, 8500},   {8100, 8100},   {7900, 7900},
    {1001, 1003}, {1006, 1006},   {8700, 8700},   {804, 805},     {815, 816},     {865, 866},
    {765, 765},   {761, 763},     {530, 531},     {40002, 40002}, {40133, 40133}, {110, 110},
    {128, 128},   {40061, 40061}, {885, 885},     {8902, 8902},   {8915, 8915},   {8922, 8922},
    {8919, 8919}, {751, 751},     {811, 813},     {1317, 1318},   {802, 802},     {851, 851},
    {854, 855},   {731, 733},     {601, 601},     {40124, 40124}, {509, 510},     {526, 526},
    {736, 736},   {414, 414},     {410, 411},     {157, 157},     {151, 151},     {161, 161},
    {8912, 8912}, {532, 532},     {40105, 40105}, {40010, 40010}, {40074, 40074}};
// The test on this list is skipped in edit mode, so an empty selection does not refuse these
// commands there.
constexpr R kSelectionNonEmptyIds[] = {
    {1701, 1701}, {1711, 1711}, {1721, 1721},   {1703, 1704},   {1713, 1714},   {1723, 1724},
    {1741, 1741}, {1743, 1744}, {1761, 1764},   {752, 753},     {40064, 40065}, {735, 735},
    {771, 771},   {1306, 1306}, {104, 104},     {108, 108},     {943, 943},     {1003, 1003},
    {7800, 7800}, {7900, 7900}, {804, 805},     {815, 816},     {865, 866},     {765, 765},
    {761, 763},   {530, 531},   {40002, 40002}, {40133, 40133}, {40074, 40074}, {40140, 40141}};
// Unlike kSelectionNonEmptyIds, this list is tested in edit mode too. 815 stands in both: in edit
// mode with an empty selection the first test lets it pass and this one refuses it.
constexpr R kCurrentRecordIds[] = {{751, 751},   {811, 811},   {813, 813}, {1317, 1317},
                                   {1003, 1003}, {7900, 7900}, {815, 815}, {865, 866}};
constexpr R kBlackTagsIds[] = {{1711, 1716}, {753, 754}, {741, 741}, {762, 762}};
constexpr R kRedTagsIds[] = {{1761, 1765}, {40065, 40066}};
constexpr R kAlsoIds[] = {{1702, 1702}, {1712, 1712}, {1722, 1722}, {1704, 1704},
                          {1714, 1714}, {1724, 1724}, {1742, 1742}, {1744, 1744},
                          {1752, 1752}, {1754, 1754}, {1762, 1762}, {1764, 1764}};
constexpr R kUndoLevelIds[] = {{1705, 1705}, {1715, 1715}, {1725, 1725}, {1745, 1745},
                               {1765, 1765}, {731, 731},   {733, 733}};
// 8915 is the one row that recordWindowState still allows when the database is marked
// kStateNeedsRebuild. That exception is written there by number, so renumbering the row means
// changing both places.
constexpr R kWritesDatabaseIds[] = {{811, 816},   {802, 802},    {1317, 1317},   {865, 865},
                                    {110, 110},   {128, 128},    {40061, 40061}, {8915, 8915},
                                    {8924, 8924}, {127, 127},    {40053, 40053}, {887, 887},
                                    {8902, 8903}, {40074, 40074}};
// 127 and 8902 are in both writing lists, so they need a writable database and a format file. The
// database is tested first and gives the reason when both are lacking.
constexpr R kWritesFormatFileIds[] = {{107, 107},   {851, 851},   {853, 855},
                                      {1318, 1318}, {8916, 8916}, {8925, 8925},
                                      {1152, 1153}, {127, 127},   {8902, 8902}};
constexpr R kKeptIds[] = {{1721, 1725}, {742, 742}, {772, 772}};
constexpr R kEditableFormatIds[] = {{807, 808},   {813, 813}, {802, 802},
                                    {1317, 1317}, {815, 815}, {865, 865}};
constexpr R kImagesIds[] = {{5001, 5002}, {736, 736}};
constexpr R kEditOnlyIds[] = {{819, 819}, {807, 808}};
constexpr R kValidationPickIds[] = {{864, 864}, {867, 867}, {40007, 40007}};
constexpr R kValidateIds[] = {{865, 866}};
constexpr R kNoBatchIds[] = {{601, 601},   {526, 526},     {8300, 8300},  {941, 941},
                             {946, 946},   {8600, 8600},   {864, 864},    {9002, 9002},
                             {9013, 9013}, {40115, 40115}, {40121, 40121}};
// Tested against ring 2, the shared selection, while kPositionChangeIds is tested against ring 3,
// the shared browse position. That is why 942 stands here and 943 there.
constexpr R kSelectionChangeIds[] = {{1701, 1705}, {733, 733},   {731, 731},   {1711, 1715},
                                     {1721, 1725}, {1741, 1745}, {1751, 1755}, {1761, 1765},
                                     {942, 942},   {950, 950},   {8000, 8000}};
constexpr R kPositionChangeIds[] = {{761, 763}, {765, 765},   {943, 943}, {7800, 7800}, {802, 802},
                                    {813, 813}, {1317, 1317}, {811, 812}, {814, 816},   {865, 866}};
// Asks for another window on the same database, where kSeveralWindowsIds asks for any second
// record window. With two windows on two databases, 8300 passes that test and is refused by this
// one.
constexpr R kNeedsSiblingIds[] = {{8300, 8300}, {8000, 8000}, {7800, 7800}, {941, 943},
                                  {8800, 8800}, {8500, 8500}, {8100, 8100}, {7900, 7900},
                                  {1001, 1003}, {748, 748}};

// The mask holds alternatives, not a set that must be complete: the caller refuses the command
// only when the profile shares no bit with it.
struct Rights {
  std::uint32_t id;
  std::uint32_t mask;
};
// 813 carries 0x5, so rights of 0x4 allow it and rights of 0x2 do not. Keep each id to one row,
// since the first match wins, and keep masks nonzero, since 0 means that no right is needed.
constexpr Rights kRights[] = {{104, 0x100},   {110, 0x2},  {1306, 0x200}, {40140, 0x200},
                              {40141, 0x200}, {128, 0x2},  {40061, 0x2},  {802, 0x1},
                              {813, 0x5},     {1317, 0x1}, {811, 0x10},   {815, 0x8},
                              {816, 0x20},    {865, 0x8},  {817, 0x1},    {40010, 0x8},
                              {887, 0x8},     {127, 0x8},  {40074, 0x8}};

}  // namespace

// The spans view arrays with static storage, so they stay valid for the life of the program. A new
// enumerator needs a case here; without one it drops out of the switch and gets the empty list.
std::span<const CommandIdRange> CommandListIds(CommandList list) {
  switch (list) {
    case CommandList::kMacroWait:
      return kMacroWaitIds;
    case CommandList::kBackup:
      return kBackupIds;
    case CommandList::kMaintenance:
      return kMaintenanceIds;
    case CommandList::kSeveralWindows:
      return kSeveralWindowsIds;
    case CommandList::kMacro:
      return kMacroIds;
    case CommandList::kNotRecordable:
      return kNotRecordableIds;
    case CommandList::kPicking:
      return kPickingIds;
    case CommandList::kNeedsDatabase:
      return kNeedsDatabaseIds;
    case CommandList::kNeedsFormat:
      return kNeedsFormatIds;
    case CommandList::kSelectionNonEmpty:
      return kSelectionNonEmptyIds;
    case CommandList::kCurrentRecord:
      return kCurrentRecordIds;
    case CommandList::kBlackTags:
      return kBlackTagsIds;
    case CommandList::kRedTags:
      return kRedTagsIds;
    case CommandList::kAlso:
      return kAlsoIds;
    case CommandList::kUndoLevel:
      return kUndoLevelIds;
    case CommandList::kWritesDatabase:
      return kWritesDatabaseIds;
    case CommandList::kWritesFormatFile:
      return kWritesFormatFileIds;
    case CommandList::kKept:
      return kKeptIds;
    case CommandList::kEditableFormat:
      return kEditableFormatIds;
    case CommandList::kImages:
      return kImagesIds;
    case CommandList::kEditOnly:
      return kEditOnlyIds;
    case CommandList::kValidationPick:
      return kValidationPickIds;
    case CommandList::kValidate:
      return kValidateIds;
    case CommandList::kNoBatch:
      return kNoBatchIds;
    case CommandList::kSelectionChange:
      return kSelectionChangeIds;
    case CommandList::kPositionChange:
      return kPositionChangeIds;
    case CommandList::kNeedsSibling:
      return kNeedsSiblingIds;
  }
  return {};
}

// Both ends of a range count: 11000 and 11999 are in kMacro, 12000 is not. A single id is written
// with first equal to last.
bool InCommandList(CommandList list, std::uint32_t id) {
  for (const CommandIdRange& range : CommandListIds(list)) {
    if (id >= range.first && id <= range.last) return true;
  }
  return false;
}

// The caller takes 0 as nothing to check and skips the comparison with the profile's rights.
std::uint32_t CommandRightsMask(std::uint32_t id) {
  for (const Rights& row : kRights) {
    if (row.id == id) return row.mask;
  }
  return 0;
}

}  // namespace norvane::windows
