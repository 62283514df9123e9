#pragma once

// The encoder's editing model of one trial while it is coded: editable
// characters, strokes and points (ownership described in manip/uimodel.h),
// the default segmentation, the coder's edit operations, the history that
// takes them back, and a saved coding laid back onto its recording.

#include "encoder/manip/editops.h"
#include "encoder/manip/history.h"
#include "encoder/manip/savedcoding.h"
#include "encoder/manip/segmentation.h"
#include "encoder/manip/uimodel.h"
