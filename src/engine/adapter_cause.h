#pragma once
// Why the adapter could not be opened, in plain words for the log and fennark-probe.

#include <string>

#include "engine/ch341_link.h"

namespace fennark {

// "Cause: " and what to do, then the failed step and its error in brackets:
// "Cause: no permission to use the adapter ... (libusb_open: LIBUSB_ERROR_ACCESS)". English
// unless interfaceLang is 0. Empty when no cause is known.
std::string AdapterCauseLine(const LinkOpenFailure& failure, int interfaceLang);

}  // namespace fennark
