#pragma once

// The encoder's session flow and its dialogs.

#include "encoder/expcoder/dialogs.h"
#include "encoder/expcoder/session.h"
