#pragma once

#include <QObject>
#include <QString>

class QSoundEffect;

namespace vx8 {

// Plays one wave file at a time (the options dialog's "Play" and the fault sound). The file is
// checked before it is handed to the sound output, so that a missing, unreadable or non-wave file
// gives a text that says so rather than silence.
class TWavePlayer : public QObject
{
    Q_OBJECT
public:
    explicit TWavePlayer(QObject* parent = nullptr);
    ~TWavePlayer() override;

    // Starts playing the file. False when it cannot be played; ErrorText() then says why. A
    // failure of the sound output found later is reported by `failed`.
    virtual bool Play(const QString& path);
    virtual void Stop();
    virtual bool IsPlaying() const;
    QString ErrorText() const { return m_error; }

    // Empty when the file is a RIFF wave file with a format and a data chunk; otherwise the reason.
    static QString CheckWaveFile(const QString& path);

signals:
    // The sound has ended (played to its end, stopped, or failed).
    void finished();
    void failed(const QString& errorText);

protected:
    void setErrorText(const QString& text) { m_error = text; }

private:
    void statusChanged();
    void playingChanged();

    QSoundEffect* m_effect = nullptr;
    QString m_path;
    QString m_error;
    bool m_started = false;
};

} // namespace vx8
