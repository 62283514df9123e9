#pragma once

// The encoder's coded results folder: file names and columns, loading into
// the coded data model, the derivation of characters from strokes, saving
// and removing coded trials, and the characters table.

#include "encoder/dataio/charactersfromstrokes.h"
#include "encoder/dataio/characterstable.h"
#include "encoder/dataio/codedfolder.h"
#include "encoder/dataio/folderchange.h"
#include "encoder/dataio/loader.h"
#include "encoder/dataio/saving.h"
