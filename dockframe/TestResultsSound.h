#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSoundEffect;

namespace vx8 {

// The settings the fault sound reads at the moment it is played.
struct FaultSoundSettings
{
    QString PlaySoundOnFault = QStringLiteral("False"); // "True" plays
    QString FaultSoundFile;                             // a file name in the sounds folder
    QString SoundsFolder;                               // the program's "Sounds/" folder
};

// The frame's fault sound (its PlaySound): the wave file the settings name, from the sounds folder.
// Nothing here ever raises: a missing file, a machine without an audio output, a file the player
// cannot decode and any exception of the player are logged as "FAULT: PC Audio FAILED: " + what
// happened, once per fault.
class TFaultSound : public QObject
{
    Q_OBJECT
public:
    explicit TFaultSound(QObject* parent = nullptr);
    ~TFaultSound() override;

    // Where the failure lines go (the process log).
    std::function<void(const QString& line)> Log;
    // Whether the machine has an audio output; the system's answer when not set.
    std::function<bool()> AudioOutputAvailable;

    // Plays the fault sound when the settings ask for it. True when the player was started;
    // false when nothing was asked or the failure was logged (a failure of the player while it
    // loads the file is logged later).
    bool PlaySound(const FaultSoundSettings& settings);

    // The failure line of a reason.
    static QString FailureLine(const QString& reason);

private:
    void log(const QString& reason);
    void playerStatusChanged();

    QSoundEffect* m_player = nullptr;
    QString m_playing; // the file being played, for the failure text
    bool m_failureLogged = false;
};

} // namespace vx8
