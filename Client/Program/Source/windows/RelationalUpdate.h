#pragma once
// The relational update: the selection levels that follow other windows
// (relational searches, another window's selection) are recomputed after
// those windows have changed, each window's sources first.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// PerWindow::relationalMarks.
inline constexpr std::uint8_t kRelationalToUpdate = 0x01;
inline constexpr std::uint8_t kRelationalVisited = 0x02;
// Its current record changed (relational entries follow it) or its
// current level was recomputed (entries of its selection follow it).
inline constexpr std::uint8_t kRelationalRecordChanged = 0x04;
inline constexpr std::uint8_t kRelationalLevelRecomputed = 0x08;

// Runs the update when a record window has one pending: every record
// window's levels that read a changed window are recomputed, the lowest
// such level first and then its children.
void RelationalUpdate();

// Installs it as the update the main loop and the record windows run.
void InstallRelationalUpdate();

}  // namespace norvane::windows
