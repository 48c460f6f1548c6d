#pragma once
// What the simulated adapter counted in a benchmark, reported alike in every row, per MiB of the
// data the row moves. Where the modelled time goes: round_trip_s (1 ms for each time the host
// waits for the adapter), usb_s (every bulk transaction at full speed, its data and protocol),
// stream_wait_s (in-stream delays and UIO instructions); the bus work (SPI shift, I2C clocks)
// is each row's own counter, and what is left is the chips' busy time the host waited out.

#include <benchmark/benchmark.h>

#include "engine/sim/sim_adapter.h"

namespace fennark::bench {

inline void ReportSimCounters(benchmark::State& state, const sim::SimCounters& c, double dataBytes) {
  const double mib = dataBytes / (1024.0 * 1024.0);
  state.counters["model_seconds"] = c.seconds;
  state.counters["round_trips"] = static_cast<double>(c.roundTrips);
  state.counters["round_trips_per_MiB"] = c.roundTrips / mib;
  state.counters["packets_per_MiB"] = (c.packetsOut + c.packetsIn) / mib;
  state.counters["usb_bytes_per_MiB"] = (c.bytesOut + c.bytesIn) / mib;
  state.counters["round_trip_s"] = c.roundTrips * sim::SimAdapter::kRoundTrip;
  state.counters["usb_s"] = c.usbSeconds;
  state.counters["stream_wait_s"] = c.delaySeconds;
}

}  // namespace fennark::bench
