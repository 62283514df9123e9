/*
 * Checks an MP3 file with its own tests before a QMediaPlayer sees it, then plays it from the
 * start on request. Call init_output before load: load creates the player and gives it the file
 * only when an output was found, and play uses the player on the strength of that same flag.
 */
#include "qtaudioplayer.h"

#include <QAudioDeviceInfo>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace penvora::recorder {

QtAudioPlayer::QtAudioPlayer(OutputCheck has_output_device, std::ostream& out, QObject* parent)
    : QObject(parent), has_output_device_(std::move(has_output_device)), out_(out)
{
}

QtAudioPlayer::~QtAudioPlayer() = default;

bool QtAudioPlayer::default_output_device_exists()
{
    return !QAudioDeviceInfo::defaultOutputDevice().isNull();
}

bool QtAudioPlayer::init_output()
{
    output_ = has_output_device_();
    return output_;
}

AudioPlayer::LoadResult QtAudioPlayer::load(const QString& path)
{
    // Cleared first, so a load that fails leaves nothing to play rather than the file loaded
    // before.
    loaded_ = false;
    const QUrl url = QUrl::fromLocalFile(path);
    if (path.isEmpty() || !url.isValid() || !QFileInfo(path).isAbsolute())
        return {LoadStatus::BadPath, QStringLiteral("Not a file path: \"%1\"").arg(path)};
    const QFileInfo info(path);
    if (!info.exists())
        return {LoadStatus::Failed, QStringLiteral("Resource not found: %1").arg(path)};
    if (!info.isFile() || !info.isReadable())
        return {LoadStatus::Failed, QStringLiteral("Could not open resource for reading: %1").arg(path)};
    if (!mp3_duration_seconds(path.toStdString()))
        return {LoadStatus::Failed, QStringLiteral("Not an MP3 file: %1").arg(path)};

    if (output_) {
        if (!player_) {
            // Owned by this object through Qt's parent link, so the destructor has nothing to
            // delete.
            player_ = new QMediaPlayer(this);
            connect(player_, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, [this] {
                out_ << "error " << player_->errorString().toStdString() << std::endl;
            });
        }
        player_->stop();
        player_->setMedia(url);
    }
    loaded_ = true;
    return {};
}

std::optional<QString> QtAudioPlayer::play()
{
    if (!loaded_)
        return QStringLiteral("No sound file is loaded");
    if (!output_)
        return std::nullopt;
    // QMediaPlayer's stop returns to the start, so a sound still playing is restarted.
    player_->stop();
    player_->play();
    // Catches only an error already known here; later ones reach the handler connected in load.
    if (player_->error() != QMediaPlayer::NoError)
        return player_->errorString();
    return std::nullopt;
}

std::optional<double> QtAudioPlayer::duration_seconds(const QString& path)
{
    return mp3_duration_seconds(path.toStdString());
}

} // namespace penvora::recorder
