/*
 * Turns a failed adapter opening into one line of text in the chosen language. The cause picks the
 * sentence, and the failed step with its error is added when a step was recorded.
 */
#include "engine/adapter_cause.h"

#include "base/text.h"

namespace fennark {

std::string AdapterCauseLine(const LinkOpenFailure& failure, int lang) {
  using Cause = LinkOpenFailure::Cause;
  // Each case must set this or return: appending a null pointer to a string is undefined, so a new
  // cause needs its own case here.
  const char* words = nullptr;
  switch (failure.cause) {
    // Returns before the prefix is added, so a caller can test for an empty line.
    case Cause::None:
      return "";
    case Cause::NoUsb:
      words = ByLang(lang, "USB devices cannot be reached on this system",
                     "USB-устройства недоступны в этой системе");
      break;
    case Cause::NoAdapter:
      words = ByLang(lang, "no CH341A adapter (USB 1A86:5512) is plugged in",
                     "адаптер CH341A (USB 1A86:5512) не подключён");
      break;
    case Cause::NoPermission:
      words = ByLang(lang,
                     "no permission to use the adapter: the udev rule of the README is missing, or you "
                     "are not yet in the plugdev group (log in again after joining it)",
                     "нет прав на работу с адаптером: не установлено правило udev из README, или вы ещё "
                     "не в группе plugdev (после добавления войдите в систему заново)");
      break;
    case Cause::Busy:
      words = ByLang(lang, "another program holds the adapter; close it and try again",
                     "адаптер занят другой программой; закройте её и повторите");
      break;
    case Cause::KernelDriver:
      words = ByLang(lang, "the kernel's ch341 driver would not let go of the adapter",
                     "драйвер ядра ch341 не освободил адаптер");
      break;
    case Cause::Unplugged:
      words = ByLang(lang, "the adapter went away while it was being opened",
                     "адаптер отключился во время открытия");
      break;
    case Cause::NoAnswer:
      words = ByLang(lang, "the adapter does not answer; plug it in again",
                     "адаптер не отвечает; переподключите его");
      break;
    case Cause::Other:
      words = ByLang(lang, "the adapter cannot be opened", "адаптер не удаётся открыть");
      break;
  }
  std::string line = ByLang(lang, "Cause: ", "Причина: ");
  line += words;
  // A step of "set-up exchange" with the error "no answer" and the cause NoAnswer gives "Cause:
  // the adapter does not answer; plug it in again (set-up exchange: no answer)". An empty step
  // leaves the brackets out, even if error has text.
  if (!failure.step.empty()) line += " (" + failure.step + ": " + failure.error + ")";
  return line;
}

}  // namespace fennark
