#include "shell/app/main_logic.h"

namespace fennark {

TFMainLogic::TFMainLogic(MainContext& context)
    : ctx_(context),
      buffer_(context, *this),
      selection_(context, buffer_),
      spi_(context, buffer_, selection_),
      operations_(context, buffer_, selection_, spi_),
      adapter_(context),
      shell_(context, adapter_, buffer_, selection_, spi_, operations_) {
  ctx_.SetDispatch([this](const TMessage& message) { Dispatch(message); });
}

TFMainLogic::~TFMainLogic() { ctx_.SetDispatch({}); }

void TFMainLogic::Dispatch(const TMessage& message) {
  switch (message.Msg) {
    case WM_THREAD_PROGRESS:
      // The terminal message ends the running state before its handling may start the next
      // worker.
      if (message.LParam < 0) ctx_.Operation().WorkerRunning = false;
      operations_.OnThreadProgress(message);
      break;
    case WM_THREAD_ERROR:
      ctx_.Operation().WorkerRunning = false;
      operations_.OnThreadError(message);
      break;
    case WM_DEVICE_NOTIFY:
      adapter_.OnDeviceNotify(static_cast<std::uint32_t>(message.WParam));
      break;
    default:
      break;
  }
}

}  // namespace fennark
