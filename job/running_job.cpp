/*
 * Polls the stop request and tells the observer of it once, but only after Running.
 */
#include "job/running_job.h"

namespace tarnwick {

bool RunningJob::Stopped() {
  if (!request.stop.stop_requested()) {
    return false;
  }
  if (!stopReported_ && runningReported) {
    stopReported_ = true;
    observer.OnRunState(RunState::kStopRequested);
  }
  return true;
}

}  // namespace tarnwick
