#pragma once
// Picks the adapter link from one text: "usb" for the real adapter, "sim:CHIP" or
// "sim:CHIP:IMAGE" for the simulated one with a built-in chip, whose content lives in the
// image file IMAGE across runs (read at start, written back when the link closes).

#include <memory>
#include <string>

#include "engine/ch341_link.h"

namespace fennark {

// nullptr with *error set when the text names no link or the image cannot be used.
std::unique_ptr<Ch341Link> MakeCh341Link(const std::string& text, std::string* error);

}  // namespace fennark
