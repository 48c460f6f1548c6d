// Choosing the chip: the chip window's opening command, the choice, and what the chip window
// asks of the main window.

#include "shell/app/main_logic.h"

#include "shell/settings.h"

namespace fennark {

void TFMainLogic::MmChipSelect2Click() {
  ChipBase.IdFilterMode = 0;
  CloseCompareView();
  // A new window each time, in its first state; the one before goes.
  ChForm = View.CreateChipWindow(ChipBase, ChipWindowHost());
  ChForm->ShowModal();
}

void TFMainLogic::ChooseChip(bool chipWindowActive) {
  try {
    SetParams(chipWindowActive);
    startChipActive_ = false;
    WriteChipType(options_.Files.SettingsFile, ChipParams.ChipName);
  } catch (const std::exception& e) {
    ShowException(e.what());
  }
}

void TFMainLogic::ClientDataSetFilterRecord(TChipTable& table, bool& accept) {
  if (ChForm) ChForm->Form().ClientDataSetFilterRecord(table, accept);
}

void TFMainLogic::ClientDataSetAfterScroll(TChipTable& table) {
  if (ChForm) ChForm->Form().ClientDataSetAfterScroll(table);
}

TChFormPlace TFMainLogic::ChipWindowShowPlace() {
  const TChipWindowSettings s = ReadChipWindowSettings(options_.Files.SettingsFile);
  // The chip of --sim stays the one to work with until the user chooses another.
  if (!startChipActive_) ChipParams.ChipName = s.ChipName;
  return {s.Top, s.Left, ChipParams.ChipName};
}

void TFMainLogic::StoreChipWindowPlace(int top, int left) {
  try {
    WriteChipWindowPlace(options_.Files.SettingsFile, top, left);
  } catch (const std::exception& e) {
    ShowException(e.what());
  }
}

}  // namespace fennark
