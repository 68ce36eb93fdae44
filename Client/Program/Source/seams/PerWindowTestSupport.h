#pragma once
// Tests: a record window's data that a test fills in itself, as the record
// windows' own class does, for code that reads it through PerWindow.

#include "Client/Program/Source/seams/RecordWindowServices.h"

namespace norvane {

class TestPerWindow : public PerWindow {
 public:
  using PerWindow::automationWindow;
  using PerWindow::browsePosition;
  using PerWindow::commandList;
  using PerWindow::currentLevel;
  using PerWindow::database;
  using PerWindow::deferredUpdates;
  using PerWindow::editField;
  using PerWindow::excludedFromHistory;
  using PerWindow::format;
  using PerWindow::formatFile;
  using PerWindow::options;
  using PerWindow::relationalUpdatePending;
  using PerWindow::serialNumber;
  using PerWindow::state;
  using PerWindow::window;
};

}  // namespace norvane
