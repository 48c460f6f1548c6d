#include "shell/app/adapter_connection.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "engine/adapter_cause.h"
#include "engine/ch341.h"

#include <memory>
#include <optional>

namespace fennark {
namespace {

const char* SpeedText(int speed) {
  static const char* const texts[] = {"20KHz", "100KHz", "400KHz", "750KHz"};
  return speed >= 0 && speed < 4 ? texts[speed] : "";
}

}  // namespace

AdapterConnection::AdapterConnection(MainContext& context) : ctx_(context) {}

void AdapterConnection::InitDevice() {
  const int lang = ctx_.Language().InterfaceLang();
  Ch341& lib = ctx_.Lib();
  AdapterState& adapter = ctx_.Adapter();
  lib.CH341CloseDevice(DeviceIndex);
  adapter.DeviceHandle = lib.CH341OpenDevice(DeviceIndex);
  if (adapter.DeviceHandle == -1) {
    ctx_.PrintLog(ByLang(lang, "CH341 programmer not found!", "Устройство CH341 не обнаружено!"), clRed);
    const std::string cause = AdapterCauseLine(lib.LastOpenFailure(), lang);
    if (!cause.empty()) ctx_.PrintLog(cause, clRed);
    ctx_.ActivateControls(acNoDevice);
  } else {
    // Bits 0 and 1 of the mode are the speed; the value goes as it is, whatever it holds.
    const auto mode = static_cast<std::uint8_t>(static_cast<std::int8_t>(adapter.I2CSpeed));
    if (lib.CH341SetStream(DeviceIndex, mode)) {
      const std::string speed = SpeedText(adapter.I2CSpeed);
      const std::string address = "I2C Slave Address = 0x" + Hex2(adapter.I2CSlaveAddress) + "\n";
      ctx_.PrintLog(lang != 0 ? "CH341 programmer detected,\nI2C bus frequency " + speed + "\n" + address
                              : "Устройство CH341 подключено, \nЧастота I2C " + speed + "\n" + address,
                    clNavy);
    } else {
      ctx_.PrintLog("CH341SetStream failed!", clRed);
    }
    ctx_.ActivateControls(acReady);
  }
  ctx_.RepaintStatusBar();
}

void AdapterConnection::OnDeviceNotify(std::uint32_t event) {
  switch (event) {
    case 0:
      ctx_.PrintLog(
          ByLang(ctx_.Language().InterfaceLang(), "CH341 programmer removed\n", "Устройство CH341 извлечено\n"), clNavy);
      ctx_.Lib().CH341CloseDevice(DeviceIndex);
      ctx_.Adapter().DeviceHandle = -1;
      ctx_.ActivateControls(acNoDevice);
      break;
    case 1:
      ctx_.ShowMessage("detected device will be pulled");
      break;
    case 3:
      InitDevice();
      break;
    default:
      break;
  }
  ctx_.RepaintStatusBar();
}

void AdapterConnection::Mm_SPEED_LOWClick(int tag) {
  AdapterState& adapter = ctx_.Adapter();
  if (const std::optional<Widget> old = SpeedItem(adapter.I2CSpeed)) ctx_.View().SetChecked(*old, false);
  if (const std::optional<Widget> item = SpeedItem(tag)) ctx_.View().SetChecked(*item, true);
  adapter.I2CSpeed = tag;
  InitDevice();
}

void AdapterConnection::MmAckClick(bool checked) {
  const int lang = ctx_.Language().InterfaceLang();
  ctx_.Adapter().AckTestMode = checked ? 1 : 0;
  ctx_.View().SetChecked(Widget::MmAck, checked);
  ctx_.PrintLog(checked ? ByLang(lang, "\nSelected mode \"Test ACK\"", "\nВыбран режим \"Проверка ACK\"")
                        : ByLang(lang, "\nSelected mode \"No test ACK\"", "\nВыбран режим \"Без проверки ACK\""),
                clNavy);
}

std::vector<MenuItemDesc> AdapterConnection::SlaveAddressMenu(int storedSlaveAdr) {
  std::vector<MenuItemDesc> items;
  items.reserve(256);
  for (int v = 0; v < 256; ++v) {
    items.push_back({SlaveAddressItem(v), "0x" + Hex2(static_cast<unsigned>(v)), v, v % 32 == 0,
                     v == storedSlaveAdr});
  }
  return items;
}

void AdapterConnection::N0x001Click(int tag) {
  std::uint8_t& address = ctx_.Adapter().I2CSlaveAddress;
  if (checkedSlaveAddress_ >= 0) ctx_.View().SetChecked(SlaveAddressItem(checkedSlaveAddress_), false);
  address = static_cast<std::uint8_t>(tag & 0xFF);
  checkedSlaveAddress_ = address;
  ctx_.View().SetChecked(SlaveAddressItem(address), true);
  ctx_.PrintLog("\nI2C Slave Address = 0x" + Hex2(address), clNavy);
  try {
    WriteSlaveAdr(ctx_.Options().Files.SettingsFile, address);
  } catch (const std::exception& e) {
    ctx_.ShowException(e.what());
  }
}

void AdapterConnection::WatchAdapter() {
  // The routine holds the channel, not the window: a notification already under way when the
  // window goes finds a closed channel.
  std::shared_ptr<WindowChannel> channel = ctx_.Channel();
  auto DeviceNotifyRoutine = [channel](std::uint32_t event) {
    channel->PostMessage(WM_DEVICE_NOTIFY, event, 0);
  };
  ctx_.Lib().CH341SetDeviceNotify(DeviceIndex, nullptr, DeviceNotifyRoutine);
}

void AdapterConnection::TakeStartSettings(const ProgramSettings& s) {
  AdapterState& adapter = ctx_.Adapter();
  TFMainView& view = ctx_.View();
  adapter.I2CSpeed = s.I2CSpeed;
  adapter.AckTestMode = s.AckTestMode ? 1 : 0;
  view.BuildSlaveAddressMenu(SlaveAddressMenu(s.SlaveAdr));
  if (s.SlaveAdr >= 0 && s.SlaveAdr <= 255) {
    adapter.I2CSlaveAddress = static_cast<std::uint8_t>(s.SlaveAdr);
    checkedSlaveAddress_ = s.SlaveAdr;
  }
  for (int speed = 0; speed < 4; ++speed) view.SetChecked(*SpeedItem(speed), speed == adapter.I2CSpeed);
  view.SetChecked(Widget::MmAck, adapter.AckTestMode != 0);
}

std::string AdapterConnection::AdapterInUse() const { return ctx_.Lib().Link().Description(); }

}  // namespace fennark
