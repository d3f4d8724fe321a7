/*
 * Plays the configured fault sound through a single QSoundEffect, which is created the first time
 * it is needed and reused after that. PlaySound checks the settings, the file and the audio output
 * first, and returns false after logging any of these failures. Decode errors that the player
 * reports later arrive through playerStatusChanged. m_playing and m_failureLogged carry the file
 * name and the once-per-play rule between these two paths.
 */
#include "dockframe/TestResultsSound.h"

#include "common/Trace.h"

#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <exception>

namespace vx8 {

TFaultSound::TFaultSound(QObject* parent) : QObject(parent) {}

TFaultSound::~TFaultSound() = default;

QString TFaultSound::FailureLine(const QString& reason)
{
    return QStringLiteral("FAULT: PC Audio FAILED: ") + reason;
}

void TFaultSound::log(const QString& reason)
{
    const QString line = FailureLine(reason);
    LocalDebugString(line);
    if (Log) {
        Log(line);
    }
}

bool TFaultSound::PlaySound(const FaultSoundSettings& settings)
{
    LocalDebugString(QStringLiteral("PlaySound"));
    const QString name = settings.FaultSoundFile.trimmed();
    // The switch must be exactly "True"; any other text keeps the sound off without logging
    // anything.
    if (name.isEmpty() || settings.PlaySoundOnFault != QLatin1String("True")) {
        return false;
    }
    QString folder = settings.SoundsFolder;
    // A slash is added only when the folder is not empty, so an empty folder leaves the file name
    // relative.
    if (!folder.isEmpty() && !folder.endsWith(u'/')) {
        folder += u'/';
    }
    const QString path = folder + settings.FaultSoundFile;
    try {
        if (!QFileInfo(path).isFile()) {
            log(QStringLiteral("Sound file not found: ") + path);
            return false;
        }
        // AudioOutputAvailable, when set, replaces the system's device list, so the check can be
        // driven without real hardware.
        const bool haveOutput = AudioOutputAvailable ? AudioOutputAvailable() : !QMediaDevices::audioOutputs().isEmpty();
        if (!haveOutput) {
            log(QStringLiteral("No audio output device for ") + path);
            return false;
        }
        // The player is parented to this object and connected only once, so repeated faults do not
        // stack up connections.
        if (!m_player) {
            m_player = new QSoundEffect(this);
            connect(m_player, &QSoundEffect::statusChanged, this, &TFaultSound::playerStatusChanged);
        }
        m_playing = path;
        // Clearing the flag lets each PlaySound call log its own asynchronous failure once.
        m_failureLogged = false;
        const QUrl source = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        // Setting an unchanged source does not reload the file. An earlier load error on the same
        // file therefore stays as it is, and it is logged here at once.
        if (m_player->source() != source) {
            m_player->setSource(source);
        } else if (m_player->status() == QSoundEffect::Error) {
            log(QStringLiteral("Cannot play ") + path);
            return false;
        }
        m_player->play();
        return true;
    } catch (const std::exception& e) {
        log(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log(QStringLiteral("Unknown error playing ") + path);
    }
    return false;
}

void TFaultSound::playerStatusChanged()
{
    // Later status changes that still show Error are ignored until the next PlaySound call clears
    // the flag.
    if (m_player && m_player->status() == QSoundEffect::Error && !m_failureLogged) {
        m_failureLogged = true;
        log(QStringLiteral("Cannot play ") + m_playing);
    }
}

} // namespace vx8
