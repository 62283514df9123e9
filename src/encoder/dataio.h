#pragma once

// The encoder's coded results folder: file names and columns, loading into
// the coded data model, and the derivation of characters from strokes.

#include "encoder/dataio/charactersfromstrokes.h"
#include "encoder/dataio/codedfolder.h"
#include "encoder/dataio/loader.h"
