#pragma once

// A test fixture around one recorder window (support/recorderharness.h) and
// an empty session folder "session". Needs a QApplication.

#include "support/recorderharness.h"
#include "support/tempdir.h"

#include "penvora/fileio.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace penvora::testing {

class RecorderWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir.mkdir("session");
    RecorderHarness h;

    recorder::MainWindow& w() { return h.w(); }

    // Starts a session on the targets `csv` (written as "targets.csv") and
    // forgets the dialogs it showed.
    void start(const std::string& csv, ConfigScript config = {})
    {
        const std::string targets = dir.write("targets.csv", csv);
        h.start_session(QString::fromStdString(targets), QString::fromStdString(folder), std::move(config));
        ASSERT_TRUE(w().session_started);
        h.prompt.clear();
    }
    std::string session_file(std::string_view name) const { return read_file(join_path(folder, name)); }
    bool session_has(std::string_view name) const { return path_exists(join_path(folder, name)); }
};

} // namespace penvora::testing
