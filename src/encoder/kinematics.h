#pragma once

// Kinematic measures of coded trials: how the pen moved in each stroke,
// character and trial (timing, path, speed, acceleration, jerk, pressure,
// pauses and stops), from resampled and low-pass filtered samples.

#include "encoder/kinematics/filtering.h"
#include "encoder/kinematics/runs.h"
#include "encoder/kinematics/table.h"
