// The debug window with real dock frames talking to simulated docks over loopback TCP: the lines
// two frames write while both start up at once, "Dock(N/A)" before a dock's configuration is
// known, the 500-line rule on real traffic, and the frames' pop-up menu item that shows the window.
#include "CoroRunner.h"
#include "SimDockFrame.h"
#include "SimScenario.h"
#include "TestFrameHost.h"
#include "TestSupport.h"
#include "common/DebugSink.h"
#include "common/Prompter.h"
#include "diagnostics/DebugWindow.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "instrument/KorLink.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimServer.h"

#include <QAction>
#include <QMenu>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>

using namespace vx8;
using vx8::test::scaled;

namespace {

// Dock frames, one per simulated dock, writing to the program's debug window.
struct Rig
{
    sim::SimServer sim;
    UnattendedPrompter prompter;
    test::TestFrameHost host;
    DockFrameServices services{prompter, host};
    std::vector<std::unique_ptr<TfraDockInfo>> frames;
    DockFrameSettings& settings = host.settings;

    bool start(const QList<int>& serials, QString* error)
    {
        prompter.setEcho(false);
        QJsonArray docks;
        for (int serial : serials) {
            docks.append(QJsonObject{{"serial", serial}});
        }
        const QString firstAddress =
            QStringLiteral("127.0.%1.10").arg(100 + (QCoreApplication::applicationPid() % 50));
        if (!sim.loadScenario(test::simScenario(docks, 0.01, firstAddress), error) || !sim.start(error)) {
            return false;
        }
        settings.DockTimeout = 2;
        settings.FormatSettings = QLocale::c();
        for (int i = 0; i < serials.size(); ++i) {
            auto frame = std::make_unique<TfraDockInfo>(services, nullptr);
            test::pointAtDock(*frame, *sim.dock(i));
            test::useTestWaits(*frame);
            frames.push_back(std::move(frame));
        }
        return true;
    }

    // Starts every frame at once and waits until all have finished.
    bool startUpAll()
    {
        std::vector<std::shared_ptr<test::TaskResult<bool>>> startUps;
        for (auto& f : frames) {
            startUps.push_back(test::start(test::enableAndStartUp(f.get())));
        }
        const auto all = [&](auto pred) { return std::all_of(startUps.begin(), startUps.end(), pred); };
        if (!QTest::qWaitFor([&] { return all([](const auto& s) { return s->done; }); }, scaled(60000))) {
            qWarning("start-up did not end");
            return false;
        }
        return all([](const auto& s) { return s->value.value_or(false); });
    }

    // The control chunks the program sent to a dock, as text.
    QStringList sent(int serial)
    {
        QStringList out;
        for (const auto& e : sim.transcript().entriesFor(quint32(serial), QStringLiteral("control"), QStringLiteral("in"))) {
            out << QString::fromLatin1(e.bytes);
        }
        return out;
    }
};

// The part of a text the window shows on the line where it begins (a CR, an LF or both inside
// binary data start a new line of the memo, as they would in any text box).
QString firstLineOf(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks).first();
}

// "time: Dock(who) Sent Data: data" -> who and data.
const QRegularExpression dockLine(QStringLiteral("^(.+): Dock\\(([^)]*)\\) (Sent|Received) Data: (.*)$"),
                                  QRegularExpression::DotMatchesEverythingOption);

} // namespace

class TstDebugFrames : public QObject
{
    Q_OBJECT
private slots:
    void twoFramesAtOnce();
    void capOnRealTraffic_data();
    void capOnRealTraffic();
    void popupMenuShowsTheWindow();
};

// Two frames starting up at the same time: every command each sent is one line in the window
// (binary data holding line breaks go on over the next lines), "Dock(N/A)" until its
// configuration told the serial, the serial after; the lines of the two docks are interleaved,
// none mixed.
void TstDebugFrames::twoFramesAtOnce()
{
    TfrmDebug window;
    Rig rig;
    QString error;
    QVERIFY2(rig.start({10001, 10002}, &error), qPrintable(error));
    QVERIFY(rig.startUpAll());

    const QStringList lines = window.Lines();
    QVERIFY(!lines.isEmpty());
    QMap<QString, QStringList> sentBy;
    QMap<QString, int> firstLine, lastLine;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = dockLine.match(lines[i]);
        if (!m.hasMatch()) {
            QVERIFY(i > 0); // the rest of the binary data of the line before
            continue;
        }
        const QString who = m.captured(2);
        QVERIFY2(who == QLatin1String("N/A") || who == QLatin1String("10001") || who == QLatin1String("10002"),
                 qPrintable(lines[i]));
        QVERIFY(!m.captured(4).contains(QLatin1String(" Data: "))); // one line, one chunk
        if (m.captured(3) == QLatin1String("Sent")) {
            sentBy[who] << m.captured(4);
        }
        if (!firstLine.contains(who)) {
            firstLine[who] = i;
        }
        lastLine[who] = i;
    }
    QStringList sent1, sent2;
    for (const QString& chunk : rig.sent(10001)) {
        sent1 << firstLineOf(chunk);
    }
    for (const QString& chunk : rig.sent(10002)) {
        sent2 << firstLineOf(chunk);
    }
    // Every command sent is a line; before the configuration the serial is not known.
    QCOMPARE(sentBy.value(QStringLiteral("N/A")).size() + sentBy.value(QStringLiteral("10001")).size() +
                 sentBy.value(QStringLiteral("10002")).size(),
             int(sent1.size() + sent2.size()));
    QVERIFY(sentBy.value(QStringLiteral("N/A")).size() >= 2); // each dock's first command
    QVERIFY(sent1.startsWith(sentBy.value(QStringLiteral("N/A")).first()) ||
            sent2.startsWith(sentBy.value(QStringLiteral("N/A")).first()));
    for (const QString& data : sentBy.value(QStringLiteral("10001"))) {
        QVERIFY2(sent1.contains(data), qPrintable(data));
    }
    for (const QString& data : sentBy.value(QStringLiteral("10002"))) {
        QVERIFY2(sent2.contains(data), qPrintable(data));
    }
    QVERIFY(sentBy.contains(QStringLiteral("10001")) && sentBy.contains(QStringLiteral("10002")));
    QVERIFY(firstLine.value(QStringLiteral("N/A")) == 0);
    // Interleaved: each dock wrote before the other had finished.
    QVERIFY(firstLine[QStringLiteral("10002")] < lastLine[QStringLiteral("10001")]);
    QVERIFY(firstLine[QStringLiteral("10001")] < lastLine[QStringLiteral("10002")]);
    QVERIFY(rig.prompter.records().isEmpty());
}

void TstDebugFrames::capOnRealTraffic_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("500 traffic lines, one more: 501") << 500 << 501;
    QTest::newRow("501 traffic lines, one more: that line alone") << 501 << 1;
}

// The frames' own writers against the window: control data sent and received, instrument frames.
void TstDebugFrames::capOnRealTraffic()
{
    QFETCH(int, before);
    QFETCH(int, after);
    TfrmDebug window;
    test::TestFrameServices svc;
    TfraDockInfo frame(svc.services, nullptr);
    svc.host.settings.FormatSettings = QLocale::c();
    for (int i = 0; i < before; ++i) {
        if (i % 2 == 0) {
            frame.VexaExpressDock1->OnDebugSndControlData(frame.VexaExpressDock1, "GST");
        } else {
            frame.KorLink1->OnDebugReceive(frame.KorLink1, "ACK0");
        }
    }
    QCOMPARE(window.LineCount(), before);
    frame.VexaExpressDock1->OnDebugRcvControlData(frame.VexaExpressDock1, QByteArray("ACK\0I", 5));
    QCOMPARE(window.LineCount(), after);
    QVERIFY(window.Lines().last().endsWith(QStringLiteral(": Dock(N/A) Received Data: ") + QString::fromLatin1("ACK\0I", 5)));
    if (after == 1) {
        QVERIFY(window.Lines().first().contains(QStringLiteral("Received Data: ACK")));
    }
}

// The frame's "Debug Window" item shows the program's window; closed and shown again it still
// holds its lines.
void TstDebugFrames::popupMenuShowsTheWindow()
{
    test::TestFrameServices svc;
    auto window = std::make_unique<TfrmDebug>();
    TfraDockInfo frame(svc.services, nullptr);
    emit frame.PopupMenu1->aboutToShow();
    QVERIFY(frame.DebugWindow1->isEnabled());
    frame.VexaExpressDock1->OnDebugSndControlData(frame.VexaExpressDock1, "REE");
    QVERIFY(!window->isVisible());
    frame.DebugWindow1->trigger();
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    QVERIFY(!window->isVisible());
    frame.VexaExpressDock1->OnDebugSndControlData(frame.VexaExpressDock1, "GST");
    frame.DebugWindow1->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(window->LineCount(), 2);
    QVERIFY(window->Lines().first().endsWith(QStringLiteral("Dock(N/A) Sent Data: REE")));
    // The window gone (program end): the item is disabled, the writers write nowhere.
    window.reset();
    emit frame.PopupMenu1->aboutToShow();
    QVERIFY(!frame.DebugWindow1->isEnabled());
    frame.VexaExpressDock1->OnDebugSndControlData(frame.VexaExpressDock1, "GST");
}

QTEST_MAIN(TstDebugFrames)
#include "tst_debugframes.moc"
