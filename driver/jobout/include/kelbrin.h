#pragma once
// Exports of the job output library.
#include "kelbrin_job.h"
#include "kelbrin_util.h"
