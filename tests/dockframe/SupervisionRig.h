#pragma once

// A dock frame with its summary frame, talking to simulated network docks over loopback, with a
// ping whose outcome the test decides.
#include "CoroRunner.h"
#include "SimDockFrame.h"
#include "TestFrameHost.h"
#include "TestSupport.h"
#include "common/Prompter.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "dockframe/Pinger.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimServer.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <chrono>
#include <memory>

namespace vx8::test {

// Answers for the addresses the test names; the others time out (after timeoutMs, or at once
// when quick is set). Counts the echoes asked for.
class ScriptedPinger : public Pinger
{
public:
    QSet<QString> answering;
    bool answerAll = true;
    bool quick = true;
    int asked = 0;
    QStringList addresses;

    QCoro::Task<Status> Ping(QString address, int dataSize, int timeoutMs) override
    {
        Q_UNUSED(dataSize);
        ++asked;
        addresses << address;
        const bool answers = answerAll || answering.contains(address);
        QPointer<ScriptedPinger> self(this);
        co_await QCoro::sleepFor(std::chrono::milliseconds(answers || quick ? 1 : timeoutMs));
        if (!self) {
            co_return Status::Failed;
        }
        co_return answers ? Status::Success : Status::TimedOut;
    }
};

// A port free on loopback for every dock of a test (docks on different addresses share it).
inline quint16 freePortPair()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer a, b;
        if (a.listen(QHostAddress::LocalHost, 0) && b.listen(QHostAddress::LocalHost, quint16(a.serverPort() + 1))) {
            return a.serverPort();
        }
    }
    return 0;
}

// Addresses 127.0.x.y of this test process.
inline QString testAddress(int index)
{
    return QStringLiteral("127.0.%1.%2").arg(100 + (QCoreApplication::applicationPid() % 50)).arg(10 + index);
}

struct SupervisionRig
{
    sim::SimServer sim;
    UnattendedPrompter prompter;
    TestFrameHost host;
    DockFrameServices services{prompter, host};
    std::unique_ptr<TfraDockInfo> frame;
    std::unique_ptr<TfraDockStatus> status;
    ScriptedPinger* pinger = nullptr;
    DockFrameSettings& settings = host.settings;
    quint16 port = 0;

    // docks: their setups (serial, faults, ...); each gets address testAddress(i) and the shared ports.
    bool start(const QJsonArray& docks, QString* error, int firstIndex = 0)
    {
        prompter.setEcho(false);
        port = freePortPair();
        const QJsonObject scenario{{"controlPort", port},
                                   {"dataPort", port + 1},
                                   {"timeFactor", 0.01},
                                   {"firstAddress", testAddress(firstIndex)},
                                   {"discovery", QJsonObject{{"enabled", false}}},
                                   {"docks", docks}};
        if (!sim.loadScenario(scenario, error) || !sim.start(error)) {
            return false;
        }
        status = std::make_unique<TfraDockStatus>();
        frame = std::make_unique<TfraDockInfo>(services, nullptr);
        pointAtDock(*frame, testAddress(firstIndex), port, quint16(port + 1));
        settings.DockTimeout = 1;
        settings.FormatSettings = QLocale::c();
        useTestWaits(*frame);
        pinger = new ScriptedPinger;
        pinger->setParent(frame.get());
        frame->Core().SetPinger(pinger);
        return true;
    }

    bool startUp()
    {
        const std::optional<bool> result = run(enableAndStartUp(frame.get(), status.get()), scaled(30000));
        if (!result) {
            return false;
        }
        // The start-up's firmware check (left out here) runs on; wait for its end.
        return QTest::qWaitFor([&]() { return !frame->StartUpDownloading(); }, scaled(10000)) && *result;
    }

    QStringList commands(int dock = 0)
    {
        QStringList out;
        for (const auto& e : sim.transcript().entriesFor(sim.dock(dock)->serial(), QStringLiteral("control"),
                                                         QStringLiteral("in"))) {
            out << QString::fromLatin1(e.bytes.left(3));
        }
        return out;
    }
};

} // namespace vx8::test
