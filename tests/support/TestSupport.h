#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vx8::test {

// A temporary program folder with its own registry file: sets VX8_HOME and VX8_REGISTRY for the
// life of the object and puts the previous values back afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    QString folder() const; // ends with "/"
    QString registryPath() const;
    QString path(const QString& relative) const;
    // Writes a file below the folder, creating folders on the way.
    bool writeFile(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldRegistry;
    bool m_hadHome, m_hadRegistry;
};

// Multiplies a time-out (ms) by VX8_TEST_TIME_FACTOR (default 1) so slow machines can stretch them.
int scaled(int ms);

// Runs the event loop until condition holds or ms have passed, checking it every pollMs: for
// conditions that cost something to check (a query, a file read), unlike QTest::qWaitFor.
template <typename F> bool waitPolling(F condition, int ms, int pollMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QTest::qWait(pollMs);
    }
    return true;
}

} // namespace vx8::test
