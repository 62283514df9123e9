#pragma once

// The encoder's coding window and what it is made of: the coder's settings,
// the trial display, the selectors and the window itself.

#include "encoder/trialcoder/display.h"
#include "encoder/trialcoder/graphicsview.h"
#include "encoder/trialcoder/selectors.h"
#include "encoder/trialcoder/settings.h"
#include "encoder/trialcoder/window.h"
