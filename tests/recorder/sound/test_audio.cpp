/*
 * Checks how the recorder measures and plays sound files, first by the length read from the file
 * alone, then through a player given a device check and a stream for its messages. The device
 * check is a lambda, so the tests choose the answer to "is there an output" on any machine. Two
 * tests need no playback at all; the last waits in an event loop until the media player reports
 * the end.
 */
#include "recorder/sound/qtaudioplayer.h"

#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora::recorder;
using penvora::testing::TempDir;

namespace {

const std::string tone = PENVORA_TEST_DATA_DIR "/recorder/sounds/tone_1500ms.mp3";
const QString beep = QStringLiteral(PENVORA_RECORDER_BEEP);

} // namespace

TEST(Mp3Duration, ExactForFilesWithTheirInfoTag)
{
    // lame writes the padding into its info tag, so the length is the
    // synthesised length to the sample.
    EXPECT_EQ(mp3_duration_seconds(tone), 1.5);
    EXPECT_EQ(mp3_duration_seconds(beep.toStdString()), 0.3);

    // A missing file, 3000 bytes of noise, an empty file and a folder all give no value, so a
    // caller can tell "unknown" from a length of 0.
    TempDir dir;
    EXPECT_EQ(mp3_duration_seconds(dir.file("missing.mp3")), std::nullopt);
    EXPECT_EQ(mp3_duration_seconds(dir.write("noise.mp3", std::string(3000, '\x5a'))), std::nullopt);
    EXPECT_EQ(mp3_duration_seconds(dir.write("empty.mp3", "")), std::nullopt);
    EXPECT_EQ(mp3_duration_seconds(dir.path()), std::nullopt);
}

TEST(QtAudioPlayer, LoadChecksTheFileBeforeThePlayerSeesIt)
{
    TempDir dir;
    std::ostringstream console;
    QtAudioPlayer player([] { return false; }, console);
    EXPECT_FALSE(player.init_output());

    using S = AudioPlayer::LoadStatus;
    // The order matters: the beep loads first and a failing path comes last, so the play() after
    // the loop also shows that a failed load leaves no earlier sound ready.
    const struct {
        QString path;
        S status;
    } cases[] = {
        {beep, S::Loaded},
        {QString(), S::BadPath},
        {QStringLiteral("relative/beep.mp3"), S::BadPath},
        {QString::fromStdString(dir.file("missing.mp3")), S::Failed},
        {QString::fromStdString(dir.write("noise.mp3", std::string(3000, '\x5a'))), S::Failed},
        {QString::fromStdString(dir.path()), S::Failed},
    };
    for (const auto& c : cases) {
        const AudioPlayer::LoadResult result = player.load(c.path);
        EXPECT_EQ(result.status, c.status) << c.path.toStdString();
        // A message must come with every failure and with no success.
        EXPECT_EQ(result.message.isEmpty(), c.status == S::Loaded) << result.message.toStdString();
    }
    // Nothing loaded after a failure; without an output device playing is silent.
    EXPECT_TRUE(player.play().has_value());
    ASSERT_EQ(player.load(beep).status, S::Loaded);
    EXPECT_EQ(player.play(), std::nullopt);
    // Asking for another file's length ignores the loaded one: 1.5 is the tone, while the beep
    // lasts 0.3.
    EXPECT_EQ(player.duration_seconds(QString::fromStdString(tone)), 1.5);
    EXPECT_EQ(console.str(), "");
}

TEST(QtAudioPlayer, PlaysTheBeepThroughTheMediaPlayer)
{
    // As if a sound card were there; GStreamer decodes and plays (silently
    // where there is none).
    std::ostringstream console;
    QtAudioPlayer player([] { return true; }, console);
    ASSERT_TRUE(player.init_output());
    ASSERT_EQ(player.load(beep).status, AudioPlayer::LoadStatus::Loaded);
    auto* media = player.findChild<QMediaPlayer*>();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(player.play(), std::nullopt);

    QEventLoop loop;
    // InvalidMedia ends the wait too, so a file that cannot be decoded fails at once and not after
    // the 5 seconds.
    QObject::connect(media, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // Playing began before the signal was connected, so the end may already have passed; entering
    // the loop then would only wait for the timer.
    if (media->mediaStatus() != QMediaPlayer::EndOfMedia)
        loop.exec();
    EXPECT_EQ(media->mediaStatus(), QMediaPlayer::EndOfMedia);
    EXPECT_EQ(media->error(), QMediaPlayer::NoError);
    EXPECT_EQ(console.str(), "");
}
