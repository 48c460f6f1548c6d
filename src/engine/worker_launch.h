#pragma once
// Starting a device worker: a new zero-filled parameter block, a thread created suspended,
// raised to the highest priority the user may set, started, and left to report through its
// messages. The launcher returns at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "engine/thread_messages.h"

namespace fennark {

class Ch341;
struct WorkerCount;

// What a worker reads besides its block; the launcher hands a copy to each worker, so a
// worker never looks at the program's own variables.
struct WorkerContext {
  Ch341* Lib = nullptr;
  std::uint32_t DeviceIndex = 0;
  MessageTarget* Window = nullptr;
  std::uint8_t I2CSlaveAddress = 0xA0;
  std::uint32_t PageSize = 0;  // the active chip's page size
  std::uint8_t* DumpBuffer = nullptr;
  // Room behind DumpBuffer; the read workers' Buffer points there too.
  std::size_t DumpBufferSize = 0;
  ThreadQueue* Queue = nullptr;  // the worker's own queue, set by the launch
};

// A worker's cancel check: takes a pending WM_THREAD_CANCEL out of its queue.
bool CancelPending(const WorkerContext& context);

// Posts a worker message to the main window.
void PostToWindow(const WorkerContext& context, std::uint32_t msg, std::uintptr_t wParam,
                  std::intptr_t lParam);
// The elapsed seconds a worker reports in tsReadDone and tsWriteDone.
float SecondsSince(std::chrono::steady_clock::time_point start);

using WorkerRoutine = std::uint32_t (*)(const WorkerContext& context, TThreadParams* params);

// Raises the calling thread to the highest priority the user may set: real-time round robin
// when RLIMIT_RTPRIO allows it, else the lowest nice value RLIMIT_NICE allows. False only when
// the limits allowed a raise and the system refused it; with limits that allow nothing the
// normal priority is already the highest and that counts as done.
bool SetTimeCriticalPriority();

class WorkerLauncher {
 public:
  // The platform steps of a launch; tests replace them to make them fail.
  struct Platform {
    std::function<std::shared_ptr<TThreadParams>()> AllocateBlock;  // nullptr: no memory
    std::function<bool(std::function<void()> body)> CreateThread;   // false: not created
    std::function<bool()> SetPriority;                              // runs on the new thread
  };
  static Platform DefaultPlatform();

  explicit WorkerLauncher(LogSink& log, Platform platform = DefaultPlatform());
  // Cancels a running worker and waits for it: the context it reads must outlive it.
  // Close the window channel first, so that no worker waits in a send meanwhile.
  ~WorkerLauncher();
  WorkerLauncher(const WorkerLauncher&) = delete;
  WorkerLauncher& operator=(const WorkerLauncher&) = delete;

  // fill sets the fields of the new block. False (with the red log line) when no worker runs.
  bool Launch(WorkerRoutine routine, const WorkerContext& context,
              const std::function<void(TThreadParams&)>& fill);
  // The erase worker takes no block: its argument is a null pointer.
  bool LaunchWithoutBlock(WorkerRoutine routine, const WorkerContext& context);

  // Until every worker started here has ended.
  void WaitForWorkers();
  // The same for at most timeout; true when none runs any more.
  bool WaitForWorkers(std::chrono::milliseconds timeout);

  // The block of the last launch; each worker keeps its own alive until it has ended.
  std::shared_ptr<TThreadParams> ThreadParams;
  // The last worker's id, 0 until the first launch.
  std::uint32_t ThreadId = 0;

 private:
  bool Start(WorkerRoutine routine, const WorkerContext& context,
             std::shared_ptr<TThreadParams> block);

  LogSink& log_;
  Platform platform_;
  std::shared_ptr<WorkerCount> running_;
};

}  // namespace fennark
