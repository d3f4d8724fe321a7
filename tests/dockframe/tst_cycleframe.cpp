// What the test cycle shows on the frame made with its services, against the simulator over
// loopback TCP: the template in force, the dock page locked while an instrument is in the dock,
// the instrument clock kept from the cycle's instrument, the O2 nitrogen warning of a
// calibration, the dock firmware in the process log and the keep-alive line of the debug window.
#include "CycleFixtures.h"
#include "CycleRig.h"
#include "RecordingSink.h"

#include "gasconfig/DockConfigView.h"
#include "instrument/InstrumentView.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace vx8;
using namespace vx8::test;

namespace {

// The frame's dock page controls that an instrument in the dock locks.
struct DockPage
{
    TDockConfigView* v;
    bool pump() const { return v->gbPumpControl->isEnabled(); }
    bool actions() const { return v->gbDockActions->isEnabled(); }
    bool setConfig() const { return v->cbSetConfig->isEnabled(); }
    bool hardware() const { return v->gbDockMainInfo->isEnabled(); }
};

bool clockButtons(TfraDockInfo& frame)
{
    return frame.pgSensorData->cbInstrReadTime->isEnabled() && frame.pgSensorData->cbInstrSetTime->isEnabled();
}

} // namespace

class TstCycleFrame : public QObject
{
    Q_OBJECT
private slots:
    void templateInForceIsShown_data();
    void templateInForceIsShown();
    void dockPageLockedWhileAnInstrumentIsIn();
    void instrumentClockAfterTheTest();
    void o2NitrogenWarningAtTheFullCalDate_data();
    void o2NitrogenWarningAtTheFullCalDate();
    void keepAliveLineInTheSettingsFormat();
};

void TstCycleFrame::templateInForceIsShown_data()
{
    QTest::addColumn<bool>("ownJob");
    QTest::addColumn<QString>("name");
    QTest::newRow("the program's template job") << false << records::GenericTemplateName();
    QTest::newRow("a template of the database") << true << "Downloads";
}

// The instrument page names the template applied to the instrument in the dock ("N/A" before).
// The process log carries the dock's firmware version with the connection lines.
void TstCycleFrame::templateInForceIsShown()
{
    QFETCH(bool, ownJob);
    QFETCH(QString, name);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    if (ownJob) {
        rig.frame().Cycle().ApplyTemplateJob = downloadAll;
    }
    QLineEdit* shown = rig.frame().pgSensorData->edtTemplate;
    QCOMPARE(shown->text(), QStringLiteral("N/A"));
    rig.dock()->dockInstrument(instrument());
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    QCOMPARE(shown->text(), name);
    QCOMPARE(shown->toolTip(), name);
    const QStringList log = rig.logLines();
    QString missing;
    QVERIFY2(inOrder(log, {QStringLiteral("Infrared Connection Established"),
                           QStringLiteral("Dock Firmware Version: ") + rig.frame().State().FDockFirmware,
                           QStringLiteral("Completing Test")},
                     &missing) >= 0,
             qPrintable(missing + QStringLiteral(" | ") + rig.log()));
    QVERIFY(rig.frame().State().FDockFirmware != QLatin1String("N/A"));
}

// From the insertion to the removal nothing on the dock page sends to the dock: pump, actions,
// "Set Config", the hardware configuration. The removal gives them back.
void TstCycleFrame::dockPageLockedWhileAnInstrumentIsIn()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    const DockPage page{rig.frame().fraDockConfig};
    QVERIFY(page.pump() && page.actions() && page.setConfig());
    rig.dock()->dockInstrument(instrument());
    // In the middle of the test: the dock is testing the instrument.
    QVERIFY2(waitFor([&]() { return rig.sentSequence().contains(QStringLiteral("dock:TST0")); }, scaled(30000)),
             qPrintable(rig.report()));
    QVERIFY(!page.pump());
    QVERIFY(!page.actions());
    QVERIFY(!page.setConfig());
    QVERIFY(!page.hardware());
    QVERIFY(rig.frame().fraDockConfig->gbDockCalInterval->isHidden());
    QVERIFY(!clockButtons(rig.frame()));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    // Released but still in the dock: its clock may be read, the dock page stays locked.
    QVERIFY(clockButtons(rig.frame()));
    QVERIFY(!page.pump());
    rig.dock()->removeInstrument();
    QVERIFY2(rig.waitForState(TestState::isRemoved), qPrintable(rig.report()));
    QVERIFY(page.pump());
    QVERIFY(page.actions());
    QVERIFY(page.setConfig());
    QVERIFY(page.hardware());
    QVERIFY(!rig.frame().fraDockConfig->gbDockCalInterval->isHidden());
    // The pump answers again: "Pump Air" sends the dock its pump command.
    const int before = int(rig.sentSequence().count(QStringLiteral("dock:PSS")));
    QCoro::waitFor(rig.frame().fraDockConfig->rbPumpAirClick());
    QCOMPARE(int(rig.sentSequence().count(QStringLiteral("dock:PSS"))), before + 1);
}

// "Read Instrument Time" does nothing while the cycle talks to the instrument (the buttons are
// off); after the test, when the dock has let the instrument go, a read that gets no answer says
// so and leaves the cycle where it was.
void TstCycleFrame::instrumentClockAfterTheTest()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    rig.dock()->dockInstrument(instrument());
    QVERIFY2(waitFor([&]() { return rig.state() == TestState::isGetSensorTable || !clockButtons(rig.frame()); },
                     scaled(30000)),
             qPrintable(rig.report()));
    QCoro::waitFor(rig.frame().pgSensorData->readTime());
    QVERIFY(!rig.sentSequence().contains(QStringLiteral("RSC")));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    const QStringList before = rig.sentSequence();
    const TestState state = rig.state();
    rig.prompter.clear();
    QCoro::waitFor(rig.frame().pgSensorData->readTime());
    QCOMPARE(rig.prompter.texts().size(), 1);
    const QString text = rig.prompter.texts().first();
    // The dock has let the instrument go: the read cannot reach it, and says so.
    QVERIFY(!rig.sentSequence().contains(QStringLiteral("RSC")));
    QCOMPARE(text, QStringLiteral("The Instrument Time could not be read!  Check that the instrument is in the "
                                  "dock and try again."));
    // The cycle did not start again: no second test was asked of the dock.
    QCOMPARE(rig.sentSequence().count(QStringLiteral("dock:TST0")), before.count(QStringLiteral("dock:TST0")));
    QCOMPARE(rig.state(), state);
}

void TstCycleFrame::o2NitrogenWarningAtTheFullCalDate_data()
{
    QTest::addColumn<QString>("o2Flag");
    QTest::addColumn<bool>("warned");
    QTest::newRow("O2 calibrated with nitrogen") << "True" << true;
    QTest::newRow("O2 not flagged") << "False" << false;
}

// A calibration whose O2 sensor in slot 0 still needs its nitrogen calibration: the dock's "full
// cal date" step is followed by the warning that the date is not updated.
void TstCycleFrame::o2NitrogenWarningAtTheFullCalDate()
{
    QFETCH(QString, o2Flag);
    QFETCH(bool, warned);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    rig.settings.CalNow = QStringLiteral("True");
    rig.settings.SetO2GasCalFlag = o2Flag;
    rig.dock()->dockInstrument(instrument());
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    const QStringList log = rig.logLines();
    const int at = int(log.indexOf(QStringLiteral("Updating Full Cal Date")));
    QVERIFY2(at >= 0, qPrintable(rig.log()));
    const QString warning =
        QStringLiteral("WARNING: O2 Needs Nitrogen Gas Calibration.  Full Cal Date will NOT be Updated until performed!!!!!!");
    QCOMPARE(log.value(at + 1) == warning, warned);
}

// The keep-alive line of a serial number asked for is written in the settings' date-time format,
// and the traffic lines beyond the cap do not clear it.
void TstCycleFrame::keepAliveLineInTheSettingsFormat()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    RecordingSink sink;
    rig.host.debug = &sink;
    rig.settings.FormatSettings = QLocale(QLocale::German, QLocale::Germany);
    rig.prompter.addInput(QStringLiteral("Please enter the Serial Number"), QStringLiteral("123456"));
    const QDateTime began = QDateTime::currentDateTime();
    rig.dock()->dockInstrument(instrument(0));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    const QStringList lines = sink.appended.filter(QStringLiteral("ENQ Timer Active at "));
    QCOMPARE(lines.size(), 1);
    const QString when = lines.first().mid(QStringLiteral("ENQ Timer Active at ").size());
    // The settings' short date-time (minutes) of a moment of this test.
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList moments;
    for (QDateTime t = began.addSecs(-60); t <= QDateTime::currentDateTime().addSecs(60); t = t.addSecs(30)) {
        moments << german.toString(t, QLocale::ShortFormat);
    }
    QVERIFY2(moments.contains(when), qPrintable(when + QStringLiteral(" | ") + moments.join(u',')));
}

QTEST_MAIN(TstCycleFrame)
#include "tst_cycleframe.moc"
