/*
 * Checks that the screen size can be asked for before an application object exists, on the
 * offscreen platform unless the environment names another.
 */
#include "penvora/ui/uiutils.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ScreenSize, CreatesTheApplicationWhenNeededAndReportsTheScreen)
{
    // main() builds no application, so the call below has to.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const auto [w, h] = penvora::screen_size(false);
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    const auto [aw, ah] = penvora::screen_size();
    EXPECT_LE(aw, w);
    EXPECT_LE(ah, h);
}

int main(int argc, char** argv)
{
    // Test discovery runs this binary at build time without ctest's environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
