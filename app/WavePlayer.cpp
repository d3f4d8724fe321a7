/*
 * Checks a wave file's RIFF structure, then plays it through one QSoundEffect that is created on
 * first use and reused. m_started marks a play that has not yet been reported as ended.
 * statusChanged and playingChanged clear it, so each Play yields at most one finished, preceded by
 * failed when the sound output reports an error.
 */
#include "app/WavePlayer.h"

#include "common/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

namespace vx8 {

TWavePlayer::TWavePlayer(QObject* parent) : QObject(parent) {}

TWavePlayer::~TWavePlayer() = default;

QString TWavePlayer::CheckWaveFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("The sound file %1 does not exist.").arg(path);
    }
    if (!info.isFile()) {
        return QStringLiteral("%1 is not a file.").arg(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("The sound file %1 cannot be read: %2").arg(path, file.errorString());
    }
    const QString notWave = QStringLiteral("The file %1 is not a wave sound file.").arg(path);
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        return notWave;
    }
    // The chunks that follow: a "fmt " chunk before a "data" chunk. Every size is checked against
    // what is left of the file, so a damaged header cannot send the reader past its end.
    bool haveFormat = false;
    const qint64 size = file.size();
    qint64 at = 12;
    // Each 8-byte header holds a 4-byte id and a little-endian length. The walk skips the body
    // plus one pad byte when the length is odd: from offset 12, a fmt chunk of 16 leads to 36, and
    // one of 17 leads to 38. It stops after 64 chunks or when no full header fits.
    for (int chunks = 0; chunks < 64 && at + 8 <= size; ++chunks) {
        if (!file.seek(at)) {
            return notWave;
        }
        const QByteArray header = file.read(8);
        if (header.size() < 8) {
            return notWave;
        }
        const quint32 length = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            if (length < 16 || at + 8 + qint64(length) > size) {
                return notWave;
            }
            haveFormat = true;
        } else if (id == "data") {
            // A data chunk decides at once: the file is valid only after a fmt chunk and with a
            // non-zero data length. That length is not checked against the file size.
            return haveFormat && length > 0 ? QString() : notWave;
        }
        at += 8 + qint64(length) + (length & 1);
    }
    return notWave;
}

bool TWavePlayer::Play(const QString& path)
{
    LocalDebugString(QStringLiteral("TWavePlayer.Play"));
    m_error = CheckWaveFile(path);
    if (!m_error.isEmpty()) {
        return false;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
        m_error = QStringLiteral("There is no sound output on this computer to play %1.").arg(path);
        return false;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        connect(m_effect, &QSoundEffect::statusChanged, this, &TWavePlayer::statusChanged);
        connect(m_effect, &QSoundEffect::playingChanged, this, &TWavePlayer::playingChanged);
    }
    m_effect->stop();
    m_path = path;
    m_started = true;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // The source is set only for a different file, so replaying the same path does not reload it.
    if (m_effect->source() != url) {
        m_effect->setSource(url);
    }
    m_effect->play();
    return true;
}

void TWavePlayer::Stop()
{
    if (m_effect) {
        m_effect->stop();
    }
}

bool TWavePlayer::IsPlaying() const
{
    return m_effect && m_effect->isPlaying();
}

void TWavePlayer::statusChanged()
{
    // An error counts only while a play is pending, and clearing m_started stops playingChanged
    // from emitting a second finished.
    if (m_effect->status() == QSoundEffect::Error && m_started) {
        m_started = false;
        m_error = QStringLiteral("The sound file %1 could not be played.").arg(m_path);
        emit failed(m_error);
        emit finished();
    }
}

void TWavePlayer::playingChanged()
{
    // A not-playing state while the source is still loading is ignored, so a play that has not
    // begun yet is not reported as finished.
    if (!m_effect->isPlaying() && m_started && m_effect->status() != QSoundEffect::Loading) {
        m_started = false;
        emit finished();
    }
}

} // namespace vx8
