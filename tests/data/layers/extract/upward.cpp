// An extraction file that reaches up into the job layer: the layering check refuses it.
#include "job/job_host.h"
#include "text/text_toolkit.h"
