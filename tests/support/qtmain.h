#pragma once

// The main of a test program that needs a Qt application object (fonts for
// PDF text, widgets). App is QGuiApplication or QApplication.

#include <gtest/gtest.h>

#include <cstdlib>

namespace penvora::testing {

template <typename App>
int run_tests_with_app(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests at build time: no application needed, and
    // none whose system libraries' allocations a leak checker would report.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Discovery and direct runs lack ctest's environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: the offscreen platform plugin leaks its screen objects
    // when the application goes, which the leak checker would report.
    new App(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace penvora::testing
