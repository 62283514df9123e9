#pragma once

// The encoder's coding window and what it is made of (the coder's settings,
// the trial display, the selectors, the window itself, the guard against
// held and typed-ahead keys), and the cycle that codes one trial with it and
// the split-stroke dialog.

#include "encoder/trialcoder/cycle.h"
#include "encoder/trialcoder/display.h"
#include "encoder/trialcoder/graphicsview.h"
#include "encoder/trialcoder/keyguard.h"
#include "encoder/trialcoder/selectors.h"
#include "encoder/trialcoder/settings.h"
#include "encoder/trialcoder/splitdialog.h"
#include "encoder/trialcoder/window.h"
