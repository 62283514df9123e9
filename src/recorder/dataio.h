#pragma once

// The recorder's files: the session folder it writes (targets file, trials
// index, remaining targets, trajectory files, session record, trial timing),
// the targets workbooks it reads (.xlsx in process, .xls through a helper
// program) and the raw session reader the encoder loads recorded sessions
// with. Qt Core only: no display needed.

#include "recorder/dataio/results.h"
#include "recorder/dataio/sessionfolder.h"
#include "recorder/dataio/sessionrecord.h"
#include "recorder/dataio/trialtiming.h"
#include "recorder/dataio/workbook.h"
