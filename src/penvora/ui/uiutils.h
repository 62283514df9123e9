#pragma once

#include <utility>

class QCoreApplication;
class QLineEdit;

namespace penvora {

// Lays the field's text out left to right whatever letter it begins with: a
// title template or a path keeps its order, and right-to-left runs (Hebrew,
// Arabic) read in their own order inside it. Left alone, a line edit turns
// the whole line around when its first letter is a right-to-left one.
void set_left_to_right(QLineEdit& edit);

// The Qt application object, created (a QApplication with the process's own
// arguments, never destroyed) when none exists yet.
QCoreApplication* ensure_application();

// (width, height) in pixels of the primary screen: its available area (without
// task bars and docks) when only_available_area is true, the whole screen
// otherwise. Creates the Qt application object first when none exists yet.
std::pair<int, int> screen_size(bool only_available_area = true);

} // namespace penvora
