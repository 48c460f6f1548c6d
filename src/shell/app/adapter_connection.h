#pragma once
// The adapter the window talks to: its opening (and what the log says when it fails), its
// arrival and removal, and the I2C settings of the Settings menu (bus speed, ACK test, slave
// address).

#include "engine/thread_messages.h"
#include "shell/app/main_context.h"
#include "shell/app/main_view.h"
#include "shell/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fennark {

// An adapter event (WParam: 0 removed, 1 about to be removed, 3 arrived), handed from the
// library's notification thread to the user-interface thread through the window channel, so it
// is handled in order with the workers' messages.
constexpr std::uint32_t WM_DEVICE_NOTIFY = WM_USER + 16;

class AdapterConnection {
 public:
  explicit AdapterConnection(MainContext& context);
  AdapterConnection(const AdapterConnection&) = delete;
  AdapterConnection& operator=(const AdapterConnection&) = delete;

  // Opens the adapter again with the I2C speed and says so, or why it could not.
  void InitDevice();
  // On the user-interface thread: what an adapter event does.
  void OnDeviceNotify(std::uint32_t event);
  // The adapter's events from now on come through the window channel.
  void WatchAdapter();
  // The start's I2C settings, with their menu items checked.
  void TakeStartSettings(const ProgramSettings& settings);
  void Mm_SPEED_LOWClick(int tag);
  void MmAckClick(bool checked);
  void N0x001Click(int tag);
  // The slave address menu: 256 items in eight columns, the stored address checked.
  static std::vector<MenuItemDesc> SlaveAddressMenu(int storedSlaveAdr);
  // What the about box says of the adapter.
  std::string AdapterInUse() const;

 private:
  MainContext& ctx_;
  int checkedSlaveAddress_ = -1;  // the address item that carries the check mark
};

}  // namespace fennark
