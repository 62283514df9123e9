#pragma once

// The recorder window and what needs a display with it: the main window
// (recording, navigation, sessions, statistics), start-up and the files the
// recorder ships with (the form recorder_ui.ui lies here), and the Qt layer
// that serves the Wintab entry points from the window's pen and mouse input
// where no wintab32.dll exists.

#include "recorder/window/mainwindow.h"
#include "recorder/window/qttabletlayer.h"
#include "recorder/window/recorderfiles.h"
#include "recorder/window/shellfolders.h"
#include "recorder/window/startup.h"
#include "recorder/window/tabletlibrary.h"
