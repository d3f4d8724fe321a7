#pragma once

#include <QObject>

class QSocketNotifier;

namespace vx8 {

// Turns the operating system's requests to stop (SIGTERM from a service manager or a session
// logout, SIGINT from Ctrl+C, SIGHUP from a closed terminal) into a signal on the main thread.
// The handler itself only writes the signal number into a pipe; the event loop reads it there.
// One instance at a time.
class TStopSignals : public QObject
{
    Q_OBJECT
public:
    explicit TStopSignals(QObject* parent = nullptr);
    ~TStopSignals() override;

    // False when the pipe or the handlers could not be set up (the default handling stays).
    bool installed() const { return m_installed; }
    // How many stop requests arrived so far.
    int count() const { return m_count; }

signals:
    // signalNumber is SIGTERM, SIGINT or SIGHUP; count is 1 for the first request.
    void stopRequested(int signalNumber, int count);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
    int m_count = 0;
};

} // namespace vx8
