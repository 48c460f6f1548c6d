#include "engine/worker_launch.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace fennark {

// running changes only under mu, and cv is notified after a decrease. Each thread holds the count
// through a shared pointer, so its last decrease is valid even if the launcher goes right after
// the wait.
struct WorkerCount {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};

bool CancelPending(const WorkerContext& context) {
  return context.Queue && context.Queue->Peek(WM_THREAD_CANCEL);
}

void PostToWindow(const WorkerContext& context, std::uint32_t msg, std::uintptr_t wParam,
                  std::intptr_t lParam) {
  context.Window->PostMessage(msg, wParam, lParam);
}

float SecondsSince(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

bool SetTimeCriticalPriority() {
  bool refused = false;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= 1) {
    // The lowest real-time priority already runs before every ordinary thread and leaves
    // the user's other real-time work (sound) alone.
    sched_param param{};
    param.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return true;
    // Not final yet: a nice value set below still makes the call succeed.
    refused = true;
  }
  // RLIMIT_NICE n allows nice values down to 20 - n.
  if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur > 20) {
    // A limit of 30 gives 20 - 30 = -10; 40 or more gives -20. The limit is cut to 40 before the
    // cast, so a huge value cannot overflow the int.
    const int lowest = limit.rlim_cur == RLIM_INFINITY
                           ? -20
                           : std::max(-20, 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40)));
    // On Linux each thread has a nice value of its own, set through its thread id.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), lowest) == 0) return true;
    refused = true;
  }
  return !refused;
}

WorkerLauncher::Platform WorkerLauncher::DefaultPlatform() {
  Platform p;
  p.AllocateBlock = []() -> std::shared_ptr<TThreadParams> {
    try {
      return std::make_shared<TThreadParams>();  // value-initialised: all zero
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  };
  p.CreateThread = [](std::function<void()> body) {
    try {
      // Nobody joins a detached thread; WaitForWorkers goes by the count instead.
      std::thread(std::move(body)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  p.SetPriority = SetTimeCriticalPriority;
  return p;
}

WorkerLauncher::WorkerLauncher(LogSink& log, Platform platform)
    : log_(log), platform_(std::move(platform)), running_(std::make_shared<WorkerCount>()) {}

WorkerLauncher::~WorkerLauncher() {
  if (ThreadId) PostThreadMessage(ThreadId, WM_THREAD_CANCEL, 0, 0);
  WaitForWorkers();
}

void WorkerLauncher::WaitForWorkers() {
  std::unique_lock<std::mutex> lock(running_->mu);
  running_->cv.wait(lock, [this] { return running_->running == 0; });
}

// At the timeout wait_for returns the predicate's value, so a worker that ends at the last moment
// still gives true.
bool WorkerLauncher::WaitForWorkers(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(running_->mu);
  return running_->cv.wait_for(lock, timeout, [this] { return running_->running == 0; });
}

bool WorkerLauncher::Launch(WorkerRoutine routine, const WorkerContext& context,
                            const std::function<void(TThreadParams&)>& fill) {
  std::shared_ptr<TThreadParams> block = platform_.AllocateBlock();
  if (!block) {
    log_.PrintLog("Ошибка HeapAlloc", clRed);
    return false;
  }
  ThreadParams = block;
  if (fill) fill(*block);
  return Start(routine, context, std::move(block));
}

bool WorkerLauncher::LaunchWithoutBlock(WorkerRoutine routine, const WorkerContext& context) {
  return Start(routine, context, nullptr);
}

bool WorkerLauncher::Start(WorkerRoutine routine, const WorkerContext& context,
                           std::shared_ptr<TThreadParams> block) {
  // The thread waits at the gate until it is resumed, as a thread created suspended does.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool prioritySet = false;
    bool priorityOk = false;
    bool resumed = false;
  };
  auto gate = std::make_shared<Gate>();
  auto queue = std::make_shared<ThreadQueue>();
  const std::uint32_t id = RegisterThreadQueue(queue);
  WorkerContext ctx = context;
  ctx.Queue = queue.get();

  auto running = running_;
  {
    std::lock_guard<std::mutex> lock(running->mu);
    ++running->running;
  }
  auto setPriority = platform_.SetPriority;
  auto body = [gate, queue, id, ctx, block, routine, running, setPriority]() mutable {
    const bool ok = setPriority();
    {
      std::unique_lock<std::mutex> lock(gate->mu);
      gate->priorityOk = ok;
      gate->prioritySet = true;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->resumed; });
    }
    routine(ctx, block.get());
    // The block is let go before the worker counts as ended; a cancel posted from now on
    // finds no worker.
    block.reset();
    UnregisterThreadQueue(id);
    std::lock_guard<std::mutex> lock(running->mu);
    --running->running;
    running->cv.notify_all();
  };
  if (!platform_.CreateThread(std::move(body))) {
    UnregisterThreadQueue(id);
    {
      std::lock_guard<std::mutex> lock(running->mu);
      --running->running;
    }
    running->cv.notify_all();
    log_.PrintLog("Ошибка CreateThread", clRed);
    return false;
  }
  ThreadId = id;

  bool priorityOk;
  {
    std::unique_lock<std::mutex> lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->prioritySet; });
    priorityOk = gate->priorityOk;
    gate->resumed = true;
  }
  gate->cv.notify_all();
  if (!priorityOk) log_.PrintLog("Невозможно установить приоритет потока", clRed);
  return true;
}

}  // namespace fennark
