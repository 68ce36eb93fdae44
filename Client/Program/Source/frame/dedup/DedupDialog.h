#pragma once
// The Deduplicate dialog: the fields to compare, chosen from the format
// file's, each with its match letters and fuzziness, and how many adjacent
// records each record is compared with.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane {

class DedupCommand;
class FormatFile;

// Controls.
inline constexpr int kDedupMatchPunctuationBox = 1181;
inline constexpr int kDedupMatchCaseBox = 1182;
inline constexpr int kDedupMatchAccentsBox = 1183;
inline constexpr int kDedupRemove = 1013;
inline constexpr int kDedupAdd = 1020;
inline constexpr int kDedupFuzzinessLabel = 1252;
inline constexpr int kDedupFuzziness = 1253;
inline constexpr int kDedupAvailable = 1255;
inline constexpr int kDedupChosen = 1256;
inline constexpr int kDedupRemoveAll = 1257;
inline constexpr int kDedupMatchGroup = 1258;
inline constexpr int kDedupAdjacency = 1259;

class DedupDialog final : public DialogObject {
 public:
  // The command (not counted) takes the choice on OK.
  explicit DedupDialog(DedupCommand* command);

  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

  // The chosen entries in list order, and the available fields (their
  // numbers) with their ticks.
  const std::vector<std::uint32_t>& entries() const { return entries_; }
  const std::vector<int>& available() const { return available_; }
  const std::vector<bool>& ticked() const { return ticked_; }

 private:
  void init();
  void add();
  void drawAvailable(const DrawItemInfo& draw);
  void removeSelected();
  void removeAll();
  void setSelectedFlag(std::uint32_t bit, int box);
  void fuzzinessChanged();
  void showSelected();
  void updateControls();
  void accept();
  std::vector<int> selectedEntries() const;
  void untick(std::uint32_t entry);

  DedupCommand* command_;
  FormatFile* formatFile_;
  std::vector<int> available_;
  std::vector<bool> ticked_;
  std::vector<std::uint32_t> entries_;
  // True while the match group is being filled from an entry.
  bool showing_ = false;
};

// Runs the dialog over the owner: 1 for OK (the command holds the choice),
// else 0.
int RunDedupDialog(WindowHandle owner, DedupCommand* command);

}  // namespace norvane
