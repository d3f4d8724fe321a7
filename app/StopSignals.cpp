/*
 * Turns SIGTERM, SIGINT and SIGHUP into stopRequested on the object's thread through a self-pipe.
 * The handler writes the signal number as one byte into the pipe, a QSocketNotifier on the read
 * end calls readPipe, and readPipe emits once per byte. g_pipe is shared, so a second instance
 * installs nothing while the first holds the pipe.
 */
#include "app/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vx8 {

namespace {
int g_pipe[2] = {-1, -1};
constexpr int StopSignalList[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void stopSignalHandler(int sig)
{
    // errno is saved and restored because the write call can change it under the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) {
        // A full pipe drops the request: enough are already waiting.
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    }
    errno = saved;
}
} // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent)
{
    // An open pipe, or a failed pipe2, returns with m_installed false and the signal handling
    // untouched.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = stopSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : StopSignalList) {
        sigaction(sig, &sa, nullptr);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TStopSignals::readPipe);
    m_installed = true;
}

TStopSignals::~TStopSignals()
{
    if (!m_installed) {
        return;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : StopSignalList) {
        sigaction(sig, &sa, nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TStopSignals::readPipe()
{
    unsigned char bytes[16];
    for (;;) {
        // The read end is non-blocking, so the loop drains every waiting byte and stops when read
        // returns nothing or fails.
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            ++m_count;
            emit stopRequested(int(bytes[i]), m_count);
        }
    }
}

} // namespace vx8
