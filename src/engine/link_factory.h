#pragma once
// Picks the adapter link from one text: "usb" for the real adapter, "sim:CHIP" or
// "sim:CHIP:IMAGE" for the simulated one with a built-in chip, whose content lives in the
// image file IMAGE across runs (read at start, written back when the link closes).

#include <memory>
#include <string>

#include "engine/ch341_link.h"
#include "engine/sim/sim_chips.h"

namespace fennark {

// nullptr with *error set when the text names no link or the image cannot be used.
std::unique_ptr<Ch341Link> MakeCh341Link(const std::string& text, std::string* error);

// The simulated adapter with the chip desc describes (a chip-table record, say); image as above,
// "" for none. nullptr with *error set when the simulator cannot make the chip (no model takes
// the family, or its sizes are none a real part has) or the image cannot be used.
std::unique_ptr<Ch341Link> MakeSimCh341Link(const sim::SimChipDesc& desc, const std::string& image,
                                            std::string* error);

}  // namespace fennark
