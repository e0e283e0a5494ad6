// The command line standing on the presenter layer, as if it were a window: refused.
#include "job/run_job.h"
#include "window/window_ops.h"
