// A job file that writes to the window's controls: only the presenter layer and app/ know them.
#include "download/download_job.h"
#include "window/control_ids.h"
