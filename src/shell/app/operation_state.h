#pragma once
// The state of the main window's device operation in one value: what the read that runs (or
// ran last) is, the script steps still to run, and whether a worker is out.
//
// Combinations: CompareMode and BlankCheckMode are set by the command that starts a read and
// kept after it, because the completion and the checksum read them; a blank check started
// after a compare leaves both set, and the blank check counts. The script flags are set only
// while the window is busy: each step's completion clears its own flag, and the return to
// ready clears all four. WorkerRunning holds from a worker's launch to the handling of its
// terminal message, and no command starts while it does.

#include <cstdint>

namespace fennark {

struct OperationState {
  std::uint8_t CompareMode = 0;
  std::uint8_t BlankCheckMode = 0;
  std::uint8_t ScErasePending = 0;
  std::uint8_t ScCheckFFPending = 0;
  std::uint8_t ScWritePending = 0;
  std::uint8_t ScComparePending = 0;
  bool WorkerRunning = false;

  // Whether a script step is still to run: for an SPI chip any of the four, else the write and
  // the compare (erase and blank check never run for an I2C chip).
  bool StepPending(bool spi) const {
    if (spi) return ScErasePending || ScCheckFFPending || ScWritePending || ScComparePending;
    return ScWritePending || ScComparePending;
  }
  // The return to ready: no script step is left.
  void ReturnToReady() { ScErasePending = ScCheckFFPending = ScWritePending = ScComparePending = 0; }
};

}  // namespace fennark
