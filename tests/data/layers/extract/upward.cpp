// An extraction file that reaches up into the job layer: the layering check refuses it.
#include "job/run_job.h"
#include "text/text_toolkit.h"
