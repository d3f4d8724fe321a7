// The test cycle of a dock frame against the simulator over loopback TCP: an instrument docked
// into a started dock is connected, read, checked, written back, tested by the dock, its record
// read, its logs downloaded and the instrument released; with the faults the PC finds, every
// result the dock reports, the removal at every state and the firmware paths.
#include "CycleFixtures.h"
#include "CycleRig.h"

#include "common/LedIndicator.h"
#include "common/Trace.h"
#include "instrument/Kor7Memory.h"
#include "sim/SimInstrument.h"

#include <QSignalSpy>
#include <QTest>

using namespace vx8;
using namespace vx8::test;

namespace {

// What the writers of the logs were handed.
struct Handed
{
    // Counts and copies of what the cycle handed to each log writer, filled in by the lambdas from
    // bindWriters.
    int eventCalls = 0;
    int sessionCalls = 0;
    InstrumentLogs events, sessions;
    // A negative value makes the event writer answer -1. Zero or more makes it answer the number
    // of events handed in, not this value.
    int eventsResult = 0;      // what AddEventsToDb answers (-1: not stored)
    bool sessionsResult = true; // what AddSesDataToDb answers
};

// Replaces the cycle's two database writers with coroutines that record into h. They hold a
// reference to h, so h must outlive every cycle run on this frame.
void bindWriters(TTestCycle& cycle, Handed& h)
{
    cycle.AddEventsToDb = [&h](const InstrumentLogs& logs) -> QCoro::Task<int> {
        ++h.eventCalls;
        h.events = logs;
        co_return h.eventsResult < 0 ? -1 : int(logs.events.size());
    };
    cycle.AddSesDataToDb = [&h](const InstrumentLogs& logs) -> QCoro::Task<bool> {
        ++h.sessionCalls;
        h.sessions = logs;
        co_return h.sessionsResult;
    };
}

// One started dock whose frame hands the logs to h instead of the database; with downloads, its
// template job asks for every log.
struct HandedCycle
{
    CycleRig rig;
    Handed h;
    QString error;

    // Starts one dock with default settings and binds the writers. With downloads, the template
    // job asks for every log; without them, the cycle keeps its own template job.
    bool start(bool downloads = true)
    {
        if (!rig.start(QJsonArray{QJsonObject{}}, &error)) {
            return false;
        }
        bindWriters(rig.frame().Cycle(), h);
        if (downloads) {
            rig.frame().Cycle().ApplyTemplateJob = downloadAll;
        }
        return true;
    }
};

// The bytes the program sent after an instrument command's mnemonic and index, each time it sent it.
QList<QByteArray> commandData(CycleRig& rig, const QByteArray& mnemonic, int length)
{
    const QByteArray all = rig.sim.transcript().bytesFor(rig.dock()->serial(), QStringLiteral("data"), QStringLiteral("in"));
    QList<QByteArray> out;
    for (int at = all.indexOf(mnemonic); at >= 0; at = all.indexOf(mnemonic, at + 1)) {
        out << all.mid(at + 4, length);
    }
    return out;
}

} // namespace

class TstTestCycle : public QObject
{
    Q_OBJECT
private slots:
    void healthyNormalCycle();
    void healthyCycleWithDownloads();
    void dockResults_data();
    void dockResults();
    void serialNumberEntry_data();
    void serialNumberEntry();
    void pinCheck_data();
    void pinCheck();
    void firmwareGates_data();
    void firmwareGates();
    void skipCal();
    void spanCauseLines_data();
    void spanCauseLines();
    void spanCalibrationDuringTest();
    void logsNotClearedWhenNotStored_data();
    void logsNotClearedWhenNotStored();
    void removedAtEachState_data();
    void removedAtEachState();
    void resumesAfterReinsertion();
    void twoDocksWhileAThirdIsSilent();
    void instrumentErrors_data();
    void instrumentErrors();
};

// A default instrument runs the whole cycle. On the first pass the configuration is read, written
// back and tested by the dock (TST0), and the record is read (GTR). On the second pass the unit is
// read again and the dock releases it with TST1.
void TstTestCycle::healthyNormalCycle()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    rig.dock()->dockInstrument(instrument());
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));

    const QStringList seq = rig.sentSequence();
    QString missing;
    const QStringList order{"RUE",  "GST",  "RAE0", "RAE1",          "RAE3", "RAE4", "RCS",       "WUE",
                            "WAE0", "WAE1", "WAE3", "WAE4",          "dock:TST0", "dock:GTR", "RUE", "GST",
                            "RAE0", "RCS",  "dock:TST1"};
    // inOrder succeeds when the order appears in seq as a subsequence; other commands may come
    // between the listed ones.
    QVERIFY2(inOrder(seq, order, &missing) >= 0, qPrintable(missing + QStringLiteral(" in ") + seq.join(u' ')));
    QVERIFY(rig.frame().Core().State().FTestCompleted);
    QCOMPARE(rig.frame().Core().State().FInstrSerial, 456789u);
    QVERIFY(rig.log().contains(QStringLiteral("Testing Completed")));
    // The instrument serial is logged zero-padded to nine digits: 456789 appears as 000456789.
    QVERIFY(rig.log().contains(QStringLiteral("KOR7 - Serial #:000456789")));

    rig.dock()->removeInstrument();
    QVERIFY(rig.waitForState(TestState::isRemoved));
    QVERIFY(rig.log().contains(QStringLiteral("Device Removed at ")));
    QVERIFY(rig.frame().Core().State().FIdle);
}

void TstTestCycle::healthyCycleWithDownloads()
{
    HandedCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Handed& h = t.h;
    // Two sessions, number 1 with 6 records and number 3 with 9, plus 3 events, so every download
    // path runs and the order of the sessions can be checked.
    const QJsonObject docked = instrument(
        {{"events", 3},
         {"sessions", QJsonArray{QJsonObject{{"number", 1}, {"records", 6}, {"sensors", 4}},
                                 QJsonObject{{"number", 3}, {"records", 9}, {"sensors", 4}}}}});
    // The image taken before docking is the reference for the bytes written back below.
    const QByteArray before = sim::SimInstrument(docked).image();
    rig.dock()->dockInstrument(docked);
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));

    const QStringList seq = rig.sentSequence();
    QString missing;
    const QStringList order{"RUE", "GST", "RAE0", "RAE1", "RAE3", "RAE4", "RCS", "WUE",  "WAE0", "WAE1",
                            "WAE3", "WAE4", "dock:TST0", "dock:GTR", "RUE", "GST", "RCS", "CKE", "DED",
                            "CKD", "RSS", "RSS", "DSD", "CLE", "CLD", "dock:TST1"};
    QVERIFY2(inOrder(seq, order, &missing) >= 0, qPrintable(missing + QStringLiteral(" in ") + seq.join(u' ')));
    // The template is applied once: the second pass goes straight to the downloads.
    QCOMPARE(seq.count(QStringLiteral("WUE")), 1);
    QCOMPARE(seq.count(QStringLiteral("dock:TST0")), 1);

    // What was written back is what was read: the template changed nothing here.
    const QList<QByteArray> wue = commandData(rig, "WUE", kor7::UnitMemorySize);
    QCOMPARE(wue.size(), 1);
    QCOMPARE(wue.first(), before.left(kor7::UnitMemorySize));
    // Each written sensor slot must match the slot read from the image. Slot 2 is skipped because
    // the sequence checks only RAE and WAE for 0, 1, 3 and 4.
    for (int slot : {0, 1, 3, 4}) {
        const QByteArray slotBytes = before.mid(kor7::UnitMemorySize + slot * kor7::SensorSlotSize, kor7::SensorSlotSize);
        bool found = false;
        for (const QByteArray& wae : commandData(rig, "WAE", 1 + kor7::SensorSlotSize)) {
            if (quint8(wae[0]) == slot) {
                QCOMPARE(wae.mid(1), slotBytes);
                found = true;
            }
        }
        QVERIFY(found);
    }

    // The logs reached their writers: 3 events; the sessions from the highest down, one empty
    // slot before each.
    QCOMPARE(h.eventCalls, 1);
    QCOMPARE(h.events.events.size(), 3);
    QCOMPARE(h.events.instrSerial, 456789u);
    QCOMPARE(h.sessionCalls, 1);
    QCOMPARE(h.sessions.sessionHeaders.size(), 2);
    // Sessions come highest first: session 3's 9 records, then session 1's 6. dlRecords has an
    // empty entry before each session, giving 1 + 9 + 1 + 6 = 17. The empty entries sit at index 0
    // and at 1 + 9 = 10.
    QCOMPARE(h.sessions.sessionRecordCounts, (QList<int>{9, 6}));
    QCOMPARE(h.sessions.dlRecords.size(), 1 + 9 + 1 + 6);
    QVERIFY(h.sessions.dlRecords.at(0).isEmpty());
    QVERIFY(h.sessions.dlRecords.at(10).isEmpty());
    // Byte 3 of each record holds its session number: 3 for the first group, 1 for the second.
    QCOMPARE(quint8(h.sessions.dlRecords.at(1).at(3)), quint8(3)); // session number of the records
    QCOMPARE(quint8(h.sessions.dlRecords.at(11).at(3)), quint8(1));
    const QString log = rig.log();
    for (const char* line : {"3 Events Found...", "3 New Events Added to Database...", "2 Session Header Found...",
                             "Downloading Datalogger Records for Session 2...", "Eventlogger Cleared...",
                             "Datalogger Cleared...", "Apply Template Task Ended."}) {
        QVERIFY2(log.contains(QLatin1String(line)), line);
    }
    // The download flag is cleared at the end, so the next insertion does not try to resume.
    QVERIFY(!rig.frame().Core().State().FMemoryDownload);
    QVERIFY(rig.dock()->instrument()->events().isEmpty());
    QVERIFY(rig.dock()->instrument()->sessions().isEmpty());
}

// Rows 0 to 15 take their expected text from TestResultMessage itself, so these rows test the
// routing of each result, not the wording. Result 20 shows the fallback text, with the number
// appended.
void TstTestCycle::dockResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    for (int r = 0; r <= 15; ++r) {
        QTest::addRow("%d", r) << r << TTestCycle::TestResultMessage(r);
    }
    QTest::addRow("unknown 20") << 20 << QStringLiteral("UNKNOWN ERROR20!!!");
}

void TstTestCycle::dockResults()
{
    QFETCH(int, result);
    QFETCH(QString, message);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    int sounds = 0;
    // Counts fault sounds instead of playing them; a failed result must play at least one.
    rig.frame().Cycle().PlayFaultSound = [&sounds]() { ++sounds; };
    rig.dock()->dockInstrument(instrument({{"result", result}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    QVERIFY2(rig.logLines().contains(message), qPrintable(rig.log()));
    const QStringList seq = rig.sentSequence();
    if (result == 0) {
        QVERIFY(rig.frame().Core().State().FTestCompleted);
        QVERIFY(seq.contains(QStringLiteral("dock:GTR")));
        QCOMPARE(sounds, 0);
        QVERIFY(!rig.frame().ledMLFaulted->isOn());
    } else {
        // A failed test is never complete: no record is read, the dock is told to finish.
        QVERIFY(!rig.frame().Core().State().FTestCompleted);
        QVERIFY(!seq.contains(QStringLiteral("dock:GTR")));
        QVERIFY(rig.log().contains(QStringLiteral("Completing Test")));
        QVERIFY(rig.frame().ledMLFaulted->isOn());
        QVERIFY(rig.frame().ledMLFaulted->isBlinking());
        QVERIFY(!rig.frame().ledMLCalComplete->isOn());
        QVERIFY(sounds >= 1);
    }
    // Whatever the result, the last test command sent to the dock is TST1.
    QCOMPARE(seq.filter(QStringLiteral("dock:TST")).last(), QStringLiteral("dock:TST1"));
}

void TstTestCycle::serialNumberEntry_data()
{
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("entry"); // "<cancel>": the box is closed
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("line");
    // Serial 0 asks the user for a serial. A valid entry corrects it. A non-number, a cancelled
    // box or a ten-digit entry (1000000000, beyond the nine logged digits) fails the test.
    // Software type 300 asks for a new serial even when the instrument has one.
    QTest::newRow("serial 0, valid entry") << 10 << 0 << "123456" << true
                                           << "CORRECTED: User Entered Valid Instrument Serial Number (000123456)in Dock 10001.";
    QTest::newRow("serial 0, not a number") << 10 << 0 << "12a" << false
                                            << "FAULT: User Entered Serial Number Invalid.  Fail Test!";
    QTest::newRow("serial 0, cancelled") << 10 << 0 << "<cancel>" << false
                                         << "FAULT: User Entered Serial Number Invalid.  Fail Test!";
    QTest::newRow("serial 0, out of range entry") << 10 << 0 << "1000000000" << false
                                                  << "FAULT: User Entered Serial Number Invalid.  Fail Test!";
    QTest::newRow("serial update mode asks once") << 300 << 456789 << "654321" << true
                                                  << "FAULT: Instrument Serial is NEEDS TO BE CHANGED(000456789)in Dock 10001!";
}

void TstTestCycle::serialNumberEntry()
{
    QFETCH(int, softwareType);
    QFETCH(int, serial);
    QFETCH(QString, entry);
    QFETCH(bool, valid);
    QFETCH(QString, line);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    rig.settings.SoftwareType = softwareType;
    // The frame's prompter answers the input box as the user would.
    if (entry == QLatin1String("<cancel>")) {
        rig.prompter.addCancelledInput(QStringLiteral("Please enter the Serial Number"));
    } else {
        rig.prompter.addInput(QStringLiteral("Please enter the Serial Number"), entry);
    }
    rig.dock()->dockInstrument(instrument({{"serial", serial}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    QVERIFY2(rig.logLines().contains(line), qPrintable(rig.log()));
    // The box is asked once per instrument even though the cycle reads the unit twice.
    QCOMPARE(rig.prompter.inputs().size(), 1); // asked once per instrument, also on the second pass
    const QString title = softwareType == 300 ? QStringLiteral("Serial Number Incorrect(%1)").arg(serial)
                                              : QStringLiteral("Serial Number Out of Range");
    QCOMPARE(rig.prompter.inputs().first().title, title);
    QCOMPARE(rig.prompter.inputs().first().text,
             QStringLiteral("Please enter the Serial Number from the back of the instrument in Dock ") +
                 (softwareType == 300 ? QStringLiteral("10001") : QStringLiteral("10001")));
    // The main window was asked to bring this dock's page to the front before the box.
    QCOMPARE(rig.host.badSerialPages, QList<int>{0});
    const QStringList seq = rig.sentSequence();
    if (valid) {
        QVERIFY(seq.contains(QStringLiteral("dock:TST0")));
        // A valid entry becomes the frame's serial and is written into the instrument with the
        // unit memory. An invalid entry leaves the serial at 0, and no WUE is sent.
        QCOMPARE(rig.frame().Core().State().FInstrSerial, quint32(entry.toUInt()));
        // The entered serial went into the instrument with the unit memory.
        QCOMPARE(rig.dock()->lastInstrument()->serial(), quint32(entry.toUInt()));
        QVERIFY(rig.frame().Core().State().FTestCompleted);
    } else {
        QVERIFY(!seq.contains(QStringLiteral("dock:TST0")));
        QVERIFY(seq.contains(QStringLiteral("dock:TST1")));
        QVERIFY(!seq.contains(QStringLiteral("WUE")));
        QVERIFY(rig.frame().ledMLFaulted->isOn());
        QCOMPARE(rig.frame().Core().State().FInstrSerial, 0u);
        QVERIFY(!rig.frame().Core().State().FTestCompleted);
    }
}

void TstTestCycle::pinCheck_data()
{
    QTest::addColumn<int>("dockPin");
    QTest::addColumn<int>("instrumentPin");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("testRuns");
    QTest::addColumn<QString>("line");
    // With CheckPIN, a mismatch stops the test before TST0 and sets FPinFault. With WritePIN, the
    // instrument's PIN is overwritten with the dock's and the test runs.
    QTest::newRow("mismatch") << 1234 << 4321 << QStringList{"CheckPIN"} << false
                              << "FAULT: The instrument Access PIN does not match the dock Access PIN!";
    QTest::newRow("match") << 1234 << 1234 << QStringList{"CheckPIN"} << true << "Access PIN Checked and PASSED.";
    QTest::newRow("written") << 1234 << 4321 << QStringList{"WritePIN"} << true << "Access PIN on KOR7 set to match Dock.";
}

void TstTestCycle::pinCheck()
{
    QFETCH(int, dockPin);
    QFETCH(int, instrumentPin);
    QFETCH(QStringList, flags);
    QFETCH(bool, testRuns);
    QFETCH(QString, line);
    CycleRig rig;
    QString error;
    const QJsonObject dockSpec{{"configuration", QJsonObject{{"AccessPIN", dockPin},
                                                             {"SettingFlags", QJsonArray::fromStringList(flags)}}}};
    QVERIFY2(rig.start(QJsonArray{dockSpec}, &error), qPrintable(error));
    rig.dock()->dockInstrument(instrument({{"pin", instrumentPin}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    QVERIFY2(rig.logLines().contains(line), qPrintable(rig.log()));
    const QStringList seq = rig.sentSequence();
    QCOMPARE(seq.contains(QStringLiteral("dock:TST0")), testRuns);
    QCOMPARE(rig.frame().Core().State().FPinFault, !testRuns);
    if (!testRuns) {
        QVERIFY(rig.logLines().contains(QStringLiteral("SOLUTION: Instrument Access PIN must be set to match the dock.")));
        // A PIN fault ends the cycle without the "Testing Aborted" line, while the fault LED is
        // still lit.
        QVERIFY(!rig.log().contains(QStringLiteral("Testing Aborted")));
        QVERIFY(rig.frame().ledMLFaulted->isOn());
    } else {
        QCOMPARE(int(rig.dock()->lastInstrument()->pin()), dockPin);
    }
}

// Firmware numbers are shown divided by 100: 99 is "0.99", below the 1.00 minimum. With this
// sensor layout, 105 ("1.05") fails the separate minimum and 106 passes. On a failure no unit
// memory is written.
void TstTestCycle::firmwareGates_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QJsonArray>("sensors");
    QTest::addColumn<bool>("testRuns");
    QTest::addColumn<QStringList>("lines");
    // Sensors in slots 0 and 2, with types 11 and 31.
    const QJsonArray pid{QJsonObject{{"slot", 0}, {"type", 11}}, QJsonObject{{"slot", 2}, {"type", 31}}};
    QTest::newRow("firmware 99") << 99 << QJsonArray{} << false
                                 << QStringList{"FAULT: Instrument Flash Below Min Requirement(0.99)!",
                                                "SOLUTION: Instrument Flash Must Be Upgraded to 1.00 or Greater."};
    QTest::newRow("firmware 100") << 100 << QJsonArray{} << true << QStringList{"Testing Completed"};
    QTest::newRow("PID with 105") << 105 << pid << false
                                  << QStringList{QString(54, QLatin1Char('*')),
                                                 "FAULT: Instrument Firmware Below Min Requirement(1.05) to calibrate a PID sensor!",
                                                 "SOLUTION: Instrument Firmware Must Be Upgraded to 1.06 or Greater."};
    QTest::newRow("PID with 106") << 106 << pid << true << QStringList{"Testing Completed"};
}

void TstTestCycle::firmwareGates()
{
    QFETCH(int, firmware);
    QFETCH(QJsonArray, sensors);
    QFETCH(bool, testRuns);
    QFETCH(QStringList, lines);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    QJsonObject docked = instrument({{"firmwareVersion", firmware}});
    if (!sensors.isEmpty()) {
        docked[QStringLiteral("sensors")] = sensors;
    }
    rig.dock()->dockInstrument(docked);
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    for (const QString& line : lines) {
        QVERIFY2(rig.logLines().contains(line), qPrintable(line + QStringLiteral("\n") + rig.log()));
    }
    const QStringList seq = rig.sentSequence();
    QCOMPARE(seq.contains(QStringLiteral("dock:TST0")), testRuns);
    QCOMPARE(rig.frame().Core().State().FTestCompleted, testRuns);
    if (!testRuns) {
        QVERIFY(rig.frame().ledMLFaulted->isOn());
        QVERIFY(!seq.contains(QStringLiteral("WUE")));
    }
    // For the 105 row the dock gets a DSC command, and its two LCD lines are checked as trimmed
    // text.
    if (firmware == 105) {
        QVERIFY(seq.contains(QStringLiteral("dock:DSC")));
        QCOMPARE(rig.dock()->lcdLine(0).trimmed(), QStringLiteral("PID VERISON"));
        QCOMPARE(rig.dock()->lcdLine(1).trimmed(), QStringLiteral("NOT SUPPORTED"));
    }
}

// SkipCal is a string setting. With "True", no test runs, but the event logger is still
// downloaded, even though this run has no download template. The dock is then told to release with
// TST2 instead of TST1.
void TstTestCycle::skipCal()
{
    HandedCycle t;
    QVERIFY2(t.start(false), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Handed& h = t.h;
    rig.settings.SkipCal = QStringLiteral("True");
    rig.dock()->dockInstrument(instrument({{"events", 2}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.report()));
    const QStringList seq = rig.sentSequence();
    // No test; the event logger is always downloaded; the dock is told to release with TST 2.
    QVERIFY(!seq.contains(QStringLiteral("dock:TST0")));
    QString missing;
    QVERIFY2(inOrder(seq, {"WUE", "CKE", "DED", "CKD", "dock:TST2"}, &missing) >= 0,
             qPrintable(missing + QStringLiteral(" in ") + seq.join(u' ')));
    QVERIFY(!seq.contains(QStringLiteral("dock:TST1")));
    QCOMPARE(h.events.events.size(), 2);
}

// The mask selects sensor slots by bit: 5 is bits 0 and 2 (labels "O2 (000001)" and "N/A"), and 2
// is bit 1 ("LEL (000002)"). Cause 3 ignores the mask. Causes 2 and 9 both give "Unknown". The
// calibrate-now flag replaces the cause lines whatever the cause is.
void TstTestCycle::spanCauseLines_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("calNow");
    QTest::addColumn<QStringList>("middle");
    QTest::newRow("flag, slots 0 and 2") << 0 << 5 << false
                                         << QStringList{"*** O2 (000001): Gas Cal Flag Raised", "*** N/A: Gas Cal Flag Raised"};
    QTest::newRow("failed bump, slot 1") << 1 << 2 << false << QStringList{"*** LEL (000002): Failed Bump Test"};
    QTest::newRow("dock cal due") << 3 << 0 << false << QStringList{"*** Dock's Cal Due Interval Exceeded"};
    QTest::newRow("unknown") << 2 << 7 << false << QStringList{"*** Unknown"};
    QTest::newRow("other value") << 9 << 7 << false << QStringList{"*** Unknown"};
    QTest::newRow("calibrate now") << 0 << 5 << true << QStringList{"*** 'Calibrate Now' Option Enabled"};
}

void TstTestCycle::spanCauseLines()
{
    QFETCH(int, cause);
    QFETCH(int, mask);
    QFETCH(bool, calNow);
    QFETCH(QStringList, middle);
    const std::array<QString, 7> labels{"O2 (000001)", "LEL (000002)", "N/A", "N/A", "N/A", "N/A", "N/A"};
    const QStringList lines = TTestCycle::SpanCauseLines(cause, quint8(mask), labels, calNow);
    // Every list has the same frame: a titled header, "***", the cause lines, "***", then 49
    // asterisks.
    QStringList expected{"************** Gas Calibration Cause(s) **************", "***"};
    expected << middle << "***" << QString(49, QLatin1Char('*'));
    QCOMPARE(lines, expected);
}

// A failed bump in slot 3 of the default instrument must produce one cause line. That line is
// labelled with slot 3's sensor, which begins with "CO (".
void TstTestCycle::spanCalibrationDuringTest()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    // A failed bump in slot 3 makes the dock calibrate it, cause "failed bump".
    rig.dock()->dockInstrument(instrument({{"failedBump", QJsonArray{3}}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    const QStringList lines = rig.logLines();
    const int at = lines.indexOf(QStringLiteral("************** Gas Calibration Cause(s) **************"));
    QVERIFY2(at >= 0, qPrintable(rig.log()));
    // Skips the header and the first "***" line before looking for cause lines.
    const QStringList causes = lines.mid(at + 2).filter(QStringLiteral(": Failed Bump Test"));
    QCOMPARE(causes.size(), 1);
    QVERIFY2(causes.first().startsWith(QStringLiteral("*** CO (")), qPrintable(causes.first()));
}

// Clearing follows storage. If the events are not stored, neither log is cleared, even when the
// sessions are stored. If only the sessions fail, the event logger is cleared but the datalogger
// is not.
void TstTestCycle::logsNotClearedWhenNotStored_data()
{
    QTest::addColumn<int>("eventsResult");
    QTest::addColumn<bool>("sessionsResult");
    QTest::addColumn<bool>("clearEL");
    QTest::addColumn<bool>("clearDL");
    QTest::newRow("both stored") << 0 << true << true << true;
    QTest::newRow("events not stored") << -1 << true << false << false;
    QTest::newRow("sessions not stored") << 0 << false << true << false;
}

void TstTestCycle::logsNotClearedWhenNotStored()
{
    QFETCH(int, eventsResult);
    QFETCH(bool, sessionsResult);
    QFETCH(bool, clearEL);
    QFETCH(bool, clearDL);
    HandedCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Handed& h = t.h;
    h.eventsResult = eventsResult;
    h.sessionsResult = sessionsResult;
    rig.dock()->dockInstrument(
        instrument({{"events", 2}, {"sessions", QJsonArray{QJsonObject{{"number", 1}, {"records", 3}, {"sensors", 4}}}}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    const QStringList seq = rig.sentSequence();
    QCOMPARE(seq.contains(QStringLiteral("CLE")), clearEL);
    QCOMPARE(seq.contains(QStringLiteral("CLD")), clearDL);
    // The instrument's own logs confirm the clears, not only the commands in the sequence.
    QCOMPARE(rig.dock()->lastInstrument()->events().isEmpty(), clearEL);
    QCOMPARE(rig.dock()->lastInstrument()->sessions().isEmpty(), clearDL);
    QCOMPARE(seq.filter(QStringLiteral("dock:TST")).last(), QStringLiteral("dock:TST1"));
}

// One row per state that the removal is tested at, named by TestStateName.
void TstTestCycle::removedAtEachState_data()
{
    QTest::addColumn<TestState>("state");
    for (TestState s : {TestState::isInserted, TestState::isDetected, TestState::isConnected, TestState::isRcvUnit,
                  TestState::isGetSensorTable, TestState::isGetSensor, TestState::isRcvSensor, TestState::isGetCustSevrScrs,
                  TestState::isRcvCustServScrs, TestState::isApplyTemplate, TestState::isSendUnit, TestState::isSentUnit,
                  TestState::isSendSensor, TestState::isSendCustServScrs, TestState::isConfigUploaded,
                  TestState::isTestCalCompletedOk, TestState::isMemory, TestState::isDownloadEvents,
                  TestState::isDownloadSessions, TestState::isDownloadDLRecs, TestState::isSaveSessions,
                  TestState::isClearEL, TestState::isClearDL, TestState::isFinalize}) {
        QTest::addRow("%s", qPrintable(TestStateName(s))) << s;
    }
}

void TstTestCycle::removedAtEachState()
{
    QFETCH(TestState, state);
    HandedCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Handed& h = t.h;
    // 40 records make the session download states last long enough for the removal to land inside
    // them.
    const QJsonArray sessions{QJsonObject{{"number", 1}, {"records", 40}, {"sensors", 4}}};
    bool removed = false;
    bool recordReadBefore = false;
    // Pulls the instrument on the first entry into the target state only. It also notes whether
    // the record (GTR) had already been read, because that decides whether the test may count as
    // complete.
    QObject::connect(&rig.frame().Cycle(), &TTestCycle::StateEntered, &rig.frame(), [&](TestState entered) {
        if (!removed && entered == state) {
            removed = true;
            recordReadBefore = rig.sentSequence().contains(QStringLiteral("dock:GTR"));
            rig.dock()->removeInstrument();
        }
    });
    rig.dock()->dockInstrument(instrument({{"events", 2}, {"sessions", sessions}}));
    QVERIFY2(waitFor([&]() { return removed; }, scaled(30000)), qPrintable(rig.log()));
    QVERIFY2(rig.waitForState(TestState::isRemoved), qPrintable(rig.report()));
    QVERIFY(rig.frame().Core().State().FIdle);
    // Nothing of a test that was not read counts as complete.
    if (!recordReadBefore) {
        QVERIFY(!rig.frame().Core().State().FTestCompleted);
    }

    // The next instrument runs clean, from insertion to release.
    const int discs = rig.discCount();
    const int eventCalls = h.eventCalls;
    rig.dock()->dockInstrument(instrument({{"serial", 777001}, {"events", 1}, {"sessions", sessions}}));
    QVERIFY2(rig.waitForRelease(0, 30000, discs), qPrintable(rig.report()));
    // With VX8_DUMP_TRANSCRIPT set, prints this dock's transcript for diagnosis.
    if (qEnvironmentVariableIsSet("VX8_DUMP_TRANSCRIPT")) {
        for (const auto& e : rig.sim.transcript().entriesFor(rig.dock()->serial())) {
            qWarning().noquote() << e.t << e.channel << e.dir << e.text.left(40);
        }
    }
    QCOMPARE(rig.frame().Core().State().FInstrSerial, 777001u);
    if (!rig.frame().Core().State().FTestCompleted) {
        qWarning().noquote() << rig.log().right(1500) << "\n" << rig.sentSequence().join(u' ').right(600);
    }
    QVERIFY(rig.frame().Core().State().FTestCompleted);
    // No trace of the removed instrument's serial may reach this run's log or written image.
    QVERIFY2(!rig.log().contains(QStringLiteral("000456789")), qPrintable(rig.log()));
    QVERIFY(rig.log().contains(QStringLiteral("KOR7 - Serial #:000777001")));
    QVERIFY(rig.logLines().contains(QStringLiteral("Testing Completed")));
    QCOMPARE(h.eventCalls, eventCalls + 1);
    QCOMPARE(h.events.instrSerial, 777001u);
    QCOMPARE(h.events.events.size(), 1);
    // Its own image was written into it: its serial, not the instrument before's.
    const QList<QByteArray> wue = commandData(rig, "WUE", kor7::UnitMemorySize);
    QVERIFY(!wue.isEmpty());
    // The last unit memory written decodes to the new instrument's serial, 777001.
    QCOMPARE(kor7::decodeUnitConfig(wue.last()).serialNumber, 777001u);
    QCOMPARE(rig.dock()->lastInstrument()->serial(), 777001u);
}

void TstTestCycle::resumesAfterReinsertion()
{
    HandedCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Handed& h = t.h;
    // 120 records make the download long enough to interrupt. The instrument is pulled on the
    // eighth DSD request, after which FMemoryDownload stays set.
    const QJsonObject docked =
        instrument({{"events", 1}, {"sessions", QJsonArray{QJsonObject{{"number", 1}, {"records", 120}, {"sensors", 4}}}}});
    int dsd = 0;
    bool pulled = false;
    QObject::connect(rig.dock(), &sim::SimDock::instrumentCommandReceived, &rig.frame(), [&](const QString& m) {
        if (m == QLatin1String("DSD") && ++dsd == 8 && !pulled) {
            pulled = true;
            rig.dock()->removeInstrument();
        }
    });
    rig.dock()->dockInstrument(docked);
    QVERIFY2(waitFor([&]() { return pulled && rig.state() == TestState::isRemoved && rig.idle(); }, scaled(30000)),
             qPrintable(rig.log()));
    QVERIFY(rig.frame().Core().State().FMemoryDownload);
    // Requests counted before the return, so requests.at(before) is the first one sent after the
    // instrument comes back.
    const int before = int(commandData(rig, "DSD", 4).size());
    // The same instrument comes back: its download goes on where it stopped.
    rig.dock()->dockInstrument(docked);
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.logLines().mid(rig.logLines().size() - 12).join(u'\n')));
    QVERIFY2(rig.logLines().contains(QStringLiteral("Memory Download Interrupted.  Restarting ...")), qPrintable(rig.log()));
    const QStringList restarted = rig.logLines().filter(QStringLiteral("Download Restarted at Session 1 - Record: "));
    QCOMPARE(restarted.size(), 1);
    // The restart record is the last space-separated field of the log line.
    const int from = restarted.first().section(QLatin1Char(' '), -1).toInt();
    QVERIFY2(from > 1, qPrintable(restarted.first()));
    // The first record asked for after the return is the one the download had reached.
    const QList<QByteArray> requests = commandData(rig, "DSD", 4);
    QVERIFY(requests.size() > before);
    const QByteArray first = requests.at(before);
    // Bytes 1 and 2 of the DSD data hold the record number, high byte first: bytes 0x00 0x07 ask
    // for record 7.
    QCOMPARE((quint8(first[1]) << 8) | quint8(first[2]), from);
    // Released with TST 2; every record of the session reached its writer.
    QCOMPARE(rig.sentSequence().filter(QStringLiteral("dock:TST")).last(), QStringLiteral("dock:TST2"));
    QCOMPARE(h.sessions.sessionRecordCounts, QList<int>{120});
    // One empty leading entry plus 120 records, each 104 bytes long.
    QCOMPARE(h.sessions.dlRecords.size(), 121);
    for (int r = 1; r <= 120; ++r) {
        QVERIFY2(h.sessions.dlRecords.at(r).size() == 104, qPrintable(QStringLiteral("record %1").arg(r)));
    }
    QVERIFY(!rig.frame().Core().State().FMemoryDownload);
}

// A third dock goes silent mid-cycle, somewhere between connection and removal. The other two
// docks must still finish their own instruments, each with its own serial.
void TstTestCycle::twoDocksWhileAThirdIsSilent()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}, &error), qPrintable(error));
    // The third dock stops answering, with an instrument the dock had announced.
    rig.dock(2)->dockInstrument(instrument({{"serial", 300003}}));
    // Anywhere between the connection and the release (the first states pass in moments).
    QVERIFY(waitFor(
        [&]() {
            const int state = int(rig.state(2));
            return state >= int(TestState::isConnected) && state < int(TestState::isRemoved);
        },
        scaled(10000)));
    rig.dock(2)->vanish();
    rig.dock(0)->dockInstrument(instrument({{"serial", 100001}}));
    rig.dock(1)->dockInstrument(instrument({{"serial", 200002}}));
    QVERIFY2(rig.waitForRelease(0), qPrintable(rig.log(0)));
    QVERIFY2(rig.waitForRelease(1), qPrintable(rig.log(1)));
    QCOMPARE(rig.frame(0).Core().State().FInstrSerial, 100001u);
    QCOMPARE(rig.frame(1).Core().State().FInstrSerial, 200002u);
    QVERIFY(rig.frame(0).Core().State().FTestCompleted);
    QVERIFY(rig.frame(1).Core().State().FTestCompleted);
    QVERIFY(!rig.frame(2).Core().State().FTestCompleted);
}

// Each fault NAKs the command from its first occurrence up to 20 times. RUE and WUE fail before
// the dock test, so TST0 is never sent. CKE and CKD fail in the downloads after the test, so TST0
// was sent.
void TstTestCycle::instrumentErrors_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("tested");
    QTest::newRow("unit memory not read") << "RUE" << 1 << "*** Error Reading UNIT DATA ***" << false;
    QTest::newRow("unit memory not written") << "WUE" << 1 << "*** Error Writing UNIT Data ***" << false;
    QTest::newRow("event logger not downloaded") << "CKE" << 1 << "** Error Receiving Eventlogger Data **" << true;
    QTest::newRow("session headers not downloaded") << "CKD" << 1 << "*** Error Receiving Session Headers Data ***" << true;
}

void TstTestCycle::instrumentErrors()
{
    QFETCH(QString, command);
    QFETCH(int, occurrence);
    QFETCH(QString, line);
    QFETCH(bool, tested);
    HandedCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    QVERIFY(rig.dock()->addFault(
        QJsonObject{{"command", command}, {"channel", "data"}, {"kind", "nak"}, {"occurrence", occurrence}, {"count", 20}},
        &t.error));
    rig.dock()->dockInstrument(instrument({{"events", 1}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY2(rig.logLines().contains(line), qPrintable(rig.log()));
    const QStringList seq = rig.sentSequence();
    QCOMPARE(seq.contains(QStringLiteral("dock:TST0")), tested);
    // A download that failed clears nothing.
    QVERIFY(!seq.contains(QStringLiteral("CLE")));
    QVERIFY(!seq.contains(QStringLiteral("CLD")));
    QCOMPARE(seq.filter(QStringLiteral("dock:TST")).last(), QStringLiteral("dock:TST1"));
}

QTEST_MAIN(TstTestCycle)
#include "tst_testcycle.moc"
