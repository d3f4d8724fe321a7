// The dock link against the simulator: every command over TCP and over the in-process USB
// backend, time-outs, NAK, the one-pending-command rule, user data, session loss, split and
// merged replies, and many docks at once (tst_docklinkpeer: what a simulated dock does not send).

#include "DockTestSupport.h"

#include "common/Prompter.h"
#include "docklink/CalderwickVX8Dock.h"
#include "tests/support/TestSupport.h"
#include "transport/InProcessUsbBackend.h"
#include "transport/USBDevice.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace vx8;
using namespace vx8::test;
using vx8::sim::SimChannel;
using vx8::sim::SimDock;
using vx8::sim::SimServer;

namespace {

// One simulated dock and the link to it, over "tcp" or "usb".
struct Harness
{
    UnattendedPrompter prompter;
    SimServer sim;
    std::unique_ptr<TUSBDevice> usb;
    std::unique_ptr<TCalderwickVX8Dock> dock;
    QString error;

    Harness() { prompter.setEcho(false); }

    bool open(const QString& transport, QJsonObject setup = {}, int commandTimeOut = 10000)
    {
        // The transport key always comes from the argument and overrides any transport in setup;
        // serial 10001 is only a default that a caller's setup can replace.
        setup.insert("transport", transport);
        if (!setup.contains("serial"))
            setup.insert("serial", 10001);
        // The simulator must be loaded and listening before the link is built, because the TCP
        // branch below reads the address and ports from its first dock.
        if (!sim.loadScenario(simScenario(QJsonArray{setup}), &error) || !sim.start(&error))
            return false;
        // The dock gets no parent and reports through the harness's prompter, so prompts raised
        // during a test can be checked through prompter.texts() or records().
        dock = std::make_unique<TCalderwickVX8Dock>(nullptr, &prompter);
        // The 10000 ms default is what secondCommandWhilePending expects CommandTimeOut() to still
        // return after a refused GetTestRecords.
        dock->SetCommandTimeOut(commandTimeOut);
        // Generous for a busy machine: the rest of a split reply may come this late.
        DockTiming timing;
        timing.holdSplitMs = scaled(300);
        dock->SetTiming(timing);
        // For "usb" no address is set: the link reaches the simulated dock through the in-process
        // backend, and usb stays null for every other transport.
        if (transport == QLatin1String("usb")) {
            usb = std::make_unique<TUSBDevice>(&prompter, nullptr, std::make_shared<InProcessUsbBackend>());
            dock->SetUSBDevice(usb.get());
        } else {
            dock->SetEthernetAddress(sim.dock(0)->address().toString());
            dock->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
        }
        // run() yields an empty optional if the task does not finish in time, so both a hang and a
        // false result count as a failed open.
        const auto enabled = run(dock->EnableDock(true), scaled(10000));
        if (!enabled || !*enabled) {
            error = QStringLiteral("the link did not come up");
            return false;
        }
        if (usb)
            usb->SetHalted(false); // the owner clears the halt after enabling
        return true;
    }

    // Every Harness scenario holds exactly one dock, so index 0 is always it.
    SimDock* simDock() const { return sim.dock(0); }

    // Chunks the dock received on a channel, as the transcript has them.
    QList<QByteArray> received(const QString& channel)
    {
        QList<QByteArray> out;
        // Only "in" entries for this dock's serial are kept, so the list holds what the link sent,
        // one chunk per transcript entry.
        for (const auto& e : sim.transcript().entriesFor(simDock()->serial(), channel, QStringLiteral("in")))
            out.append(e.bytes);
        return out;
    }

    // Joining drops the chunk boundaries, so callers can only search the whole control stream for
    // byte sequences.
    QByteArray controlIn() { return received(QStringLiteral("control")).join(); }

    // Collapses "did not finish within the scaled limit" and "finished with false" into a single
    // false.
    bool ok(QCoro::Task<bool>&& task, int ms = 20000)
    {
        const auto r = run(std::move(task), scaled(ms));
        return r && *r;
    }
};

QByteArray recordImage(quint32 serial)
{
    // A record whose fields read back distinctly: testRecordDump checks the serial, sensor 6 and
    // the date and pass/fail flag derived from this image.
    TestRecord r;
    r.InstrumentSerial = serial;
    // 86400 seconds is one day; testRecordDump expects this to read back as 2000-01-02 00:00.
    r.TestTime = 86400;
    // testRecordDump expects PassFailGlobal() to be true for a record with only this bit set.
    r.PassFailFlags = 0x8000;
    r.Sensors[6].SensorSerial = 0x00455654; // spells "EVT"
    r.Sensors[6].SensorType = 11;
    return dock::encodeTestRecord(r);
}

QString storedRecordsHex(int n)
{
    // Concatenates n record images with serials 5000, 5001, … as one hex string, e.g. n = 1 gives
    // only the image for 5000.
    QString hex;
    for (int i = 0; i < n; ++i)
        hex += QString::fromLatin1(recordImage(quint32(5000 + i)).toHex());
    return hex;
}

QCoro::Task<bool> busyAnswer(TCalderwickVX8Dock* d)
{
    // Succeeds only when the dock both acknowledged and reported not busy, so a busy reply also
    // counts as a failure in outcomes.
    const dock::BusyReply reply = co_await d->GetIsDockBusy();
    co_return reply.acknowledged && !reply.busy;
}

QCoro::Task<bool> lcdAnswer(TCalderwickVX8Dock* d)
{
    // Only the acknowledgement matters here; the text itself is not checked.
    const dock::TextReply reply = co_await d->ReadLCDText(0);
    co_return reply.acknowledged;
}

QCoro::Task<bool> commandByName(TCalderwickVX8Dock& d, const QString& command)
{
    if (command == QLatin1String("ENQ"))
        return d.SendENQ();
    if (command == QLatin1String("REE"))
        return d.GetConfiguration();
    if (command == QLatin1String("GTR"))
        return d.GetTestRecord();
    if (command == QLatin1String("ADC"))
        return d.GetAdcCounts();
    if (command == QLatin1String("GST"))
        return busyAnswer(&d);
    return lcdAnswer(&d);
}

} // namespace

// Each slot builds its own simulator and link, so no state carries from one test to the next.
class TstDockLink : public QObject
{
    Q_OBJECT

private slots:
    void everyCommand_data();
    void everyCommand();
    void testRecordDump_data();
    void testRecordDump();
    void outcomes_data();
    void outcomes();
    void nakStopsTimer();
    void secondCommandWhilePending_data();
    void secondCommandWhilePending();
    void userDataInChunks();
    void userDataChecks();
    void closingOneSessionClosesTheOther();
    void splitAndMergedReplies();
    void commandFromEventHandler();
    void emailFieldsFilledBeforeWrite();
    void sixteenDocksOneSilent();
    void unpluggingUsbDock();
    void noUsbDevice_data();
    void noUsbDevice();
    void usbHaltedStillSends();
};

// ---- Every command ----------------------------------------------------------------------------

void TstDockLink::everyCommand_data()
{
    // Shared by the data functions of testRecordDump and secondCommandWhilePending, so each of
    // those runs once per transport.
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("usb") << QStringLiteral("usb");
}

void TstDockLink::everyCommand()
{
    QFETCH(QString, transport);
    Harness h;
    QVERIFY2(h.open(transport, QJsonObject{{"adc", QJsonArray{200, 768, 300, 500}},
                                           {"peaks", QJsonArray{250, 770, 310, 520}},
                                           {"flashDateText", "2025-01-15 10:00:00"}}),
             qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    SimDock* s = h.simDock();

    QVERIFY(h.ok(d.GetConfiguration()));
    // The link's decoded record must match the simulator's own image decoded the same way, field
    // by field.
    QCOMPARE(d.DockConfigRecord(), *dock::decodeConfiguration(s->configuration()));
    QCOMPARE(d.DockConfigRecord().SerialNumber, 10001u);

    // The description field is padded with NUL bytes to 24; the check below reads only the first
    // 12 bytes of the image, starting at offset 293.
    d.DockConfigRecord().DockDescription = QByteArray("Written back").leftJustified(24, '\0');
    d.SetGas2Enabled(true);
    QVERIFY(h.ok(d.WriteConfiguration()));
    QCOMPARE(s->configuration().mid(293, 12), QByteArray("Written back"));
    // Gas 2 must reach the dock as setting flag 17 of the written image.
    QVERIFY(dock::dockSetting(dock::decodeConfiguration(s->configuration())->SettingFlags, 17));

    QVERIFY(h.ok(d.GetTestRecord()));
    // A simulator with no last test record sends 276 zero bytes, so that is what the link's record
    // must re-encode to.
    QCOMPARE(dock::encodeTestRecord(d.TestRecord()),
             s->lastTestRecord().isEmpty() ? QByteArray(276, '\0') : s->lastTestRecord());

    QVERIFY(h.ok(d.GetAdcCounts()));
    QCOMPARE(d.AdcCounts(), (dock::AdcValues{200, 768, 300, 500}));
    QVERIFY(d.AdcCountsFresh());
    const auto volts = run(d.LithiumBatVoltage(), scaled(10000));
    // LithiumBatVoltage returns the third ADC count, 300, without any conversion.
    QCOMPARE(volts, std::optional<int>(300));
    QVERIFY(h.ok(d.GetAdcPeaks()));
    QCOMPARE(d.AdcPeaks(), (dock::AdcValues{250, 770, 310, 520}));
    QVERIFY(d.CalibrateAudioGain(110.0)); // e^11 / (10 × 250)
    QCOMPARE(d.DockConfigRecord().MicGain, quint8(24));
    QVERIFY(h.ok(d.ResetAdcPeaks()));
    QVERIFY(h.ok(d.GetAdcPeaks()));
    QCOMPARE(d.AdcPeaks(), (dock::AdcValues{0, 0, 0, 0}));
    // With all peaks reset to zero the calibration is refused and MicGain keeps the 24 computed
    // before.
    QVERIFY(!d.CalibrateAudioGain(110.0));
    QCOMPARE(d.DockConfigRecord().MicGain, quint8(24));

    const QDateTime when(QDate(2009, 3, 5), QTime(14, 7, 9));
    QVERIFY(h.ok(d.SetDateTime(when)));
    QCOMPARE(d.DateTime(), when);
    // The field is cleared first so that a valid value afterwards can only come from the RTC read.
    d.SetDateTimeField(QDateTime());
    QVERIFY(h.ok(d.GetDateTime()));
    QVERIFY(d.DateTime().isValid());
    // A minute of slack between the read-back time and the time that was set.
    QVERIFY(qAbs(d.DateTime().secsTo(when)) < 60);

    QVERIFY(h.ok(d.SetLCDText(0, QStringLiteral("ABC"))));
    // Short text is padded with spaces to the 16-character line, and longer text (next step) is
    // cut to 16.
    QCOMPARE(s->lcdLine(0), QStringLiteral("ABC             "));
    QVERIFY(h.ok(d.SetLCD1(QStringLiteral("0123456789ABCDEFGHIJ"))));
    QCOMPARE(s->lcdLine(1), QStringLiteral("0123456789ABCDEF"));
    const auto text = run(d.ReadLCDText(0), scaled(20000));
    QVERIFY(text && text->acknowledged);
    QCOMPARE(text->text, QStringLiteral("ABC             "));
    QCOMPARE(run(d.FLCDLine1(), scaled(10000)), std::optional<QString>(QStringLiteral("0123456789ABCDEF")));

    QVERIFY(h.ok(d.SetPumpStatus(250, 2)));
    // The requested speed of 250 arrives as 100 (the 0x64 byte in the PSS command below), so the
    // speed is capped before it is sent.
    QCOMPARE(s->pumpSpeed(), 100);
    QCOMPARE(s->pumpChannel(), 2);

    const auto busy = run(d.GetIsDockBusy(), scaled(20000));
    QVERIFY(busy && busy->acknowledged);
    QVERIFY(!busy->busy);
    // SetDockMode(true) sends SLV and false sends MST; the simulator's slave flag follows each
    // command.
    const auto slave = run(d.SetDockMode(true), scaled(20000));
    QVERIFY(slave && slave->acknowledged);
    QVERIFY(!slave->busy);
    QVERIFY(s->isSlave());
    const auto master = run(d.SetDockMode(false), scaled(20000));
    QVERIFY(master && master->acknowledged);
    QVERIFY(!s->isSlave());

    const auto flashText = run(d.GetFlashDateTime(), scaled(20000));
    QVERIFY(flashText && flashText->acknowledged);
    QCOMPARE(flashText->text, QStringLiteral("2025-01-15 10:00:00"));

    QVERIFY(h.ok(d.DisconnectInstrument()));
    QVERIFY(h.ok(d.StartIrDASearch()));
    QVERIFY(h.ok(d.SendTestEmail()));
    QVERIFY(h.ok(d.SendENQ()));
    QVERIFY(h.ok(d.PerFormTest(2)));
    QVERIFY(h.ok(d.ClearTestRecords(300)));
    // LastCommand holds the three-letter name of the most recent command, without its argument
    // bytes.
    QCOMPARE(d.LastCommand(), QStringLiteral("CLT"));

    // The exact bytes the dock received, in order.
    const QByteArray in = h.controlIn();
    // Each expected sequence is searched for on its own in the joined stream; the count 300 goes
    // out as the two bytes 0x01 0x2C (1 × 256 + 44).
    for (const QByteArray& expected : {QByteArray("REE"),
                                       QByteArray("WEE"),
                                       QByteArray("GTR"),
                                       QByteArray("ADC"),
                                       QByteArray("PEK      PEK Command"),
                                       QByteArray("RAP      RAP Command"),
                                       QByteArray("STC") + QByteArray("\x09\x07\x0e\x05\x03\x00\x09", 7),
                                       QByteArray("RTC"),
                                       QByteArray("LCD0ABC             "),
                                       QByteArray("LCD10123456789ABCDEF"),
                                       QByteArray("RLC0"),
                                       QByteArray("RLC1"),
                                       QByteArray("PSS\x64\x02", 5),
                                       QByteArray("GST"),
                                       QByteArray("SLV"),
                                       QByteArray("MST"),
                                       QByteArray("GFD"),
                                       QByteArray("DSC"),
                                       QByteArray("IRS"),
                                       QByteArray("TEM"),
                                       QByteArray("ENQ"),
                                       QByteArray("TST\x02", 4),
                                       QByteArray("CLT\x01\x2c", 5)})
        QVERIFY2(in.contains(expected), expected.constData());
    // No command in the whole run may have raised a prompt.
    QVERIFY(h.prompter.records().isEmpty());
}

void TstDockLink::testRecordDump_data()
{
    everyCommand_data();
}

// "STD" streams the records on the user-data channel; the ACK on the control channel ends it.
void TstDockLink::testRecordDump()
{
    QFETCH(QString, transport);
    Harness h;
    QVERIFY2(h.open(transport,
                    QJsonObject{
                        {"storedRecords",
                         QJsonArray{QJsonObject{{"hex", storedRecordsHex(1)}},
                                    QJsonObject{{"hex", QString::fromLatin1(recordImage(5001).toHex())}},
                                    QJsonObject{{"hex", QString::fromLatin1(recordImage(5002).toHex())}}}}}),
             qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    int userEvents = 0;
    // Counts user data passed to the handler; records taken in by the dump must not reach it.
    d.OnRcvUserData = [&](QObject*, const QByteArray&) { ++userEvents; };
    // The configuration reports RecordCount 3, matching the three stored records in the scenario.
    QVERIFY(h.ok(d.GetConfiguration()));
    QCOMPARE(d.DockConfigRecord().RecordCount, quint16(3));
    // GetTestRecords may change the time-out while the dump runs, but it must restore the previous
    // value when the ACK ends it.
    const int timeout = d.CommandTimeOut();
    QVERIFY(h.ok(d.GetTestRecords()));
    QCOMPARE(d.CommandTimeOut(), timeout);
    // Capture is switched off again once the dump is over.
    QVERIFY(!d.CaptureUserData());
    // 3 records × 276 bytes = 828 bytes captured.
    QCOMPARE(d.DataloggerSize(), 3u * 276u);
    QCOMPARE(userEvents, 0);
    for (int i = 0; i < 3; ++i) {
        // Each index loads one record from the captured block; their serials come back in order
        // 5000, 5001, 5002.
        QVERIFY(d.LoadRecord(i));
        QCOMPARE(d.TestRecord().InstrumentSerial, quint32(5000 + i));
        QCOMPARE(d.TestRecord().Sensors[6].SensorSerial, 0x00455654u);
        QCOMPARE(d.TestRecordDateTime(), QDateTime(QDate(2000, 1, 2), QTime(0, 0)));
        QVERIFY(d.PassFailGlobal());
    }
    QVERIFY(!d.LoadRecord(3)); // not captured: the record stays as it was
    QCOMPARE(d.TestRecord().InstrumentSerial, 5002u);
    // A negative index is rejected just like one past the end.
    QVERIFY(!d.LoadRecord(-1));
}

// ---- Failure modes of one command -------------------------------------------------------------

// One command, one injected fault, one expected outcome.
void TstDockLink::outcomes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("fault");
    // timeOuts is the number of OnCmdTimeOut events the command must raise: 1 for a reply that
    // never completes, 0 for one that is rejected or accepted at once.
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("timeOuts");

    for (const QString& t : {QStringLiteral("tcp"), QStringLiteral("usb")}) {
        // Each row name is prefixed with its transport so that the two sets of rows stay distinct.
        const QByteArray p = t.toLatin1() + ": ";
        QTest::newRow(p + "no reply") << t << "ENQ" << QJsonObject{{"kind", "noReply"}} << false << 1;
        // A NAK fails the command at once, with no time-out event.
        QTest::newRow(p + "NAK") << t << "ENQ" << QJsonObject{{"kind", "nak"}} << false << 0;
        // A reply cut short is awaited until the command's time-out: its rest may still come.
        QTest::newRow(p + "REE cut to 503")
            << t << "REE" << QJsonObject{{"kind", "cut"}, {"bytes", 506}} << false << 1;
        QTest::newRow(p + "GTR cut short")
            << t << "GTR" << QJsonObject{{"kind", "cut"}, {"bytes", 100}} << false << 1;
        QTest::newRow(p + "ADC cut short")
            << t << "ADC" << QJsonObject{{"kind", "cut"}, {"bytes", 7}} << false << 1;
        QTest::newRow(p + "GST without its character")
            << t << "GST" << QJsonObject{{"kind", "cut"}, {"bytes", 3}} << false << 1;
        QTest::newRow(p + "RLC cut short")
            << t << "RLC0" << QJsonObject{{"kind", "cut"}, {"bytes", 10}} << false << 1;
        // A reply one byte too long is rejected immediately rather than awaited, so no time-out is
        // raised.
        QTest::newRow(p + "REE one byte too long")
            << t << "REE" << QJsonObject{{"kind", "append"}, {"hex", "00"}} << false << 0;
        QTest::newRow(p + "REE split, rest within the hold")
            << t << "REE" << QJsonObject{{"kind", "split"}, {"at", 200}, {"ms", 20}} << true << 0;
        // The rest later than the hold of a cut event (the link's default is 50 ms; these
        // tests hold 300 ms): the reply is gathered all the same.
        QTest::newRow(p + "REE split, rest after 700 ms")
            << t << "REE" << QJsonObject{{"kind", "split"}, {"at", 2}, {"ms", 700}} << true << 0;
        QTest::newRow(p + "GTR split, rest after 700 ms")
            << t << "GTR" << QJsonObject{{"kind", "split"}, {"at", 100}, {"ms", 700}} << true << 0;
        // The rest comes after 3000 ms, past the 1500 ms time-out set in outcomes, so the command
        // fails with one time-out event.
        QTest::newRow(p + "GTR split, rest after the time-out")
            << t << "GTR" << QJsonObject{{"kind", "split"}, {"at", 100}, {"ms", 3000}} << false << 1;
        // Two full replies in one write: the first completes the command and the second must not
        // break it; outcomes checks the record is still the zero image.
        QTest::newRow(p + "GTR twice in one write")
            << t << "GTR" << QJsonObject{{"kind", "double"}} << true << 0;
        // Extra bytes after a complete reply in the same write are handled separately and do not
        // spoil the reply.
        QTest::newRow(p + "REE followed by an event in one write")
            << t << "REE" << QJsonObject{{"kind", "append"}, {"hex", "45565431"}} << true << 0;
        QTest::newRow(p + "late reply")
            << t << "ENQ" << QJsonObject{{"kind", "delay"}, {"ms", 100}} << true << 0;
    }
}

void TstDockLink::outcomes()
{
    QFETCH(QString, transport);
    QFETCH(QString, command);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, result);
    QFETCH(int, timeOuts);
    Harness h;
    // A short time-out, scaled(1500), keeps the no-reply rows fast; the run limit of 10000 below
    // stays well above it.
    QVERIFY2(h.open(transport, {}, scaled(1500)), qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    int timeOutEvents = 0;
    // The event must name the link itself as its sender.
    d.OnCmdTimeOut = [&](QObject* sender) {
        QCOMPARE(sender, &d);
        ++timeOutEvents;
    };
    // Known records before the command, to see that a failed reply leaves them alone.
    QVERIFY(h.ok(d.GetConfiguration()));
    const DockConfigRecord config = d.DockConfigRecord();
    // A known serial, 777, so that a failed GTR that overwrote the record would show.
    d.TestRecord().InstrumentSerial = 777;
    const TestRecord record = d.TestRecord();

    // The fault is bound to the command's name; the simulator applies it to the next matching
    // command.
    fault.insert("command", command);
    h.simDock()->addFault(fault);
    QCoro::Task<bool> task = commandByName(d, command);
    const auto r = run(std::move(task), scaled(10000));
    QVERIFY(r.has_value());
    QCOMPARE(*r, result);
    QCOMPARE(timeOutEvents, timeOuts);
    if (!result) {
        // A failed reply must leave both records exactly as they were before the command.
        QCOMPARE(d.DockConfigRecord(), config);
        QCOMPARE(d.TestRecord(), record);
    }
    if (command == QLatin1String("GTR") && result)
        QCOMPARE(dock::encodeTestRecord(d.TestRecord()), QByteArray(276, '\0'));
    // The link is still usable and the timer is not left running.
    QVERIFY(h.ok(d.SendENQ()));
    QCOMPARE(d.CmdState(), TCmdState::Acknowledged);
}

void TstDockLink::nakStopsTimer()
{
    Harness h;
    // An unscaled 200 ms time-out, so the 600 ms wait below covers three of them.
    QVERIFY2(h.open("tcp", {}, 200), qPrintable(h.error));
    int timeOuts = 0;
    h.dock->OnCmdTimeOut = [&](QObject*) { ++timeOuts; };
    h.simDock()->addFault(QJsonObject{{"command", "ENQ"}, {"kind", "nak"}});
    QVERIFY(!h.ok(h.dock->SendENQ()));
    // After a NAK the state is Failed, not Pending, and no timer event follows.
    QCOMPARE(h.dock->CmdState(), TCmdState::Failed);
    QTest::qWait(600); // three time-outs' worth
    QCOMPARE(timeOuts, 0);
}

void TstDockLink::secondCommandWhilePending_data()
{
    everyCommand_data();
}

// A second command while one is pending returns false at once and sends nothing; it does not
// change how the pending command's reply is read.
void TstDockLink::secondCommandWhilePending()
{
    QFETCH(QString, transport);
    Harness h;
    QVERIFY2(h.open(transport), qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    // The delay keeps REE pending long enough for the next two calls to meet it.
    h.simDock()->addFault(QJsonObject{{"command", "REE"}, {"kind", "delay"}, {"ms", 150}});
    d.TestRecord().InstrumentSerial = 4242;
    // start() returns at the coroutine's first suspension, so the command is already sent and
    // Pending here.
    auto first = start(d.GetConfiguration());
    QCOMPARE(d.CmdState(), TCmdState::Pending);
    auto second = start(d.GetTestRecord());
    // The refusal happens before any suspension: the task is already done with false when start()
    // returns.
    QVERIFY(second->done);
    QCOMPARE(second->value, std::optional<bool>(false));
    // GetTestRecords is refused the same way, and the checks below show that it neither turned
    // capture on nor changed the time-out.
    auto third = start(d.GetTestRecords());
    QVERIFY(third->done);
    QCOMPARE(third->value, std::optional<bool>(false));
    QVERIFY(!d.CaptureUserData());
    QCOMPARE(d.CommandTimeOut(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(first->done, scaled(10000));
    QCOMPARE(first->value, std::optional<bool>(true));
    QCOMPARE(d.DockConfigRecord().SerialNumber, 10001u);
    // GetTestRecord sent nothing, so the seeded 4242 is untouched.
    QCOMPARE(d.TestRecord().InstrumentSerial, 4242u);
    const QByteArray in = h.controlIn();
    // Only the first command's bytes went out on the control channel.
    QCOMPARE(in, QByteArray("REE"));
}

// ---- User data --------------------------------------------------------------------------------

void TstDockLink::userDataInChunks()
{
    Harness h;
    QVERIFY2(h.open("tcp"), qPrintable(h.error));
    // A longer pause between chunks than the dock's 50 ms, so that a busy machine still reads
    // each chunk on its own at the far end.
    DockTiming timing = h.dock->Timing();
    timing.tcpChunkPauseMs = scaled(200);
    h.dock->SetTiming(timing);
    QList<int> remain;
    // Progress is reported after each chunk with the total and the bytes still to send.
    h.dock->OnFlashProgress = [&](QObject*, int total, int left) {
        QCOMPARE(total, 2049);
        remain.append(left);
    };
    QByteArray data(2049, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char('!' + i % 90);
    QVERIFY(h.ok(h.dock->SendUserData(data)));
    // 2049 bytes go out as 1024 + 1024 + 1, leaving 2049 − 1024 = 1025, then 1, then 0.
    QCOMPARE(remain, (QList<int>{1025, 1, 0}));
    // The send completes before the far end has read everything, so the test waits for all 2049
    // bytes to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(h.received("data").join().size(), 2049, scaled(5000));
    QList<int> sizes;
    for (const QByteArray& c : h.received("data"))
        sizes.append(int(c.size()));
    QCOMPARE(sizes, (QList<int>{1024, 1024, 1}));
    QCOMPARE(h.received("data").join(), data);

    // A message of at most 1024 bytes goes in one piece and reports no progress.
    remain.clear();
    QVERIFY(h.ok(h.dock->SendUserData(QByteArray(1024, 'u'))));
    QVERIFY(remain.isEmpty());
    // The data channel now holds 2049 + 1024 = 3073 bytes in total.
    QTRY_COMPARE_WITH_TIMEOUT(h.received("data").join().size(), 2049 + 1024, scaled(5000));
}

void TstDockLink::userDataChecks()
{
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    // A link that was never enabled and has no transport set.
    TCalderwickVX8Dock d(nullptr, &prompter);
    // value_or(true) turns a hang into a failure; a 1 MiB (0x100000 bytes) message is refused for
    // its size before the enabled check, since only one prompt appears for this call.
    QVERIFY(!run(d.SendUserData(QByteArray(0x100000, 'x')), 5000).value_or(true));
    QVERIFY(!run(d.SendUserData(QByteArray(10, 'x')), 5000).value_or(true));
    // One prompt per refused call, in call order.
    QTRY_COMPARE(prompter.texts(), (QStringList{QStringLiteral("Error, Message too long!"),
                                                QStringLiteral("Send Error, Dock not Enabled!")}));
    // A command on a disabled link fails at once and leaves the state Failed.
    QVERIFY(!run(d.SendENQ(), 5000).value_or(true));
    QCOMPARE(d.CmdState(), TCmdState::Failed);
}

// ---- Sessions ---------------------------------------------------------------------------------

void TstDockLink::closingOneSessionClosesTheOther()
{
    // The same checks run twice, closing first the data channel and then the control channel, each
    // time on a fresh harness.
    for (const SimChannel channel : {SimChannel::Data, SimChannel::Control}) {
        Harness h;
        QVERIFY2(h.open("tcp"), qPrintable(h.error));
        int closed = 0;
        h.dock->OnTCPClosed = [&](QObject*) { ++closed; };
        int errors = 0;
        h.dock->OnTCPError = [&](QObject*, int, int, const QString&) { ++errors; };
        // A command waiting when the link goes fails.
        h.simDock()->addFault(QJsonObject{{"command", "ENQ"}, {"kind", "noReply"}});
        auto pending = start(h.dock->SendENQ());
        // Waits until the simulator has the ENQ, so the close really happens while the command is
        // pending.
        QTRY_VERIFY_WITH_TIMEOUT(h.controlIn().contains("ENQ"), scaled(5000));
        h.simDock()->closeChannel(channel);
        QTRY_VERIFY_WITH_TIMEOUT(pending->done, scaled(5000));
        QCOMPARE(pending->value, std::optional<bool>(false));
        QTRY_COMPARE_WITH_TIMEOUT(closed, 1, scaled(5000));
        QVERIFY(!h.dock->IsEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!h.simDock()->controlConnected() && !h.simDock()->dataConnected(),
                                 scaled(5000));
        // A short pause lets a late second close event show up before the counts are checked.
        QTest::qWait(100);
        QCOMPARE(closed, 1);
        QCOMPARE(errors, 0);
        // The link comes back.
        QCOMPARE(run(h.dock->EnableDock(true), scaled(10000)), std::optional<bool>(true));
        QVERIFY(h.ok(h.dock->SendENQ()));
    }
}

void TstDockLink::splitAndMergedReplies()
{
    Harness h;
    QVERIFY2(h.open("tcp"), qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    int connected = 0;
    d.OnInstrumentConnected = [&](QObject*) { ++connected; };
    // The ACK is held back and leaves in one chunk with the next event.
    h.simDock()->addFault(QJsonObject{{"command", "ENQ"}, {"kind", "merge"}});
    auto enq = start(d.SendENQ());
    QTRY_VERIFY_WITH_TIMEOUT(h.controlIn().contains("ENQ"), scaled(5000));
    // The event the ACK was held for; the link must complete ENQ and also raise
    // OnInstrumentConnected from the same chunk.
    h.simDock()->sendEvent('1');
    QTRY_VERIFY_WITH_TIMEOUT(enq->done, scaled(5000));
    QCOMPARE(enq->value, std::optional<bool>(true));
    QCOMPARE(connected, 1);

    // A configuration split in three places arrives whole.
    h.simDock()->addFault(QJsonObject{{"command", "REE"}, {"kind", "split"}, {"at", 2}, {"ms", 20}});
    QVERIFY(h.ok(d.GetConfiguration()));
    // The pieces are joined into one record identical to the simulator's image.
    QCOMPARE(d.DockConfigRecord(), *dock::decodeConfiguration(h.simDock()->configuration()));
}

// A handler that sends a command of its own (as the frames do) sees its reply: nothing is
// handled inside the socket's notification.
void TstDockLink::commandFromEventHandler()
{
    Harness h;
    QVERIFY2(h.open("tcp"), qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    std::shared_ptr<TaskResult<bool>> fromHandler;
    // The state handler sends a command of its own; the test only passes if that command's reply
    // is still read after the handler returns.
    d.OnStateChange = [&](QObject*, TDockState state) {
        QCOMPARE(state, TDockState::Cmd_Stb);
        fromHandler = start(d.GetConfiguration());
    };
    // Event '7' with a one-byte payload of value 6, which the handler expects to arrive as
    // Cmd_Stb.
    h.simDock()->sendEvent('7', QByteArray(1, char(6)));
    QTRY_VERIFY_WITH_TIMEOUT(fromHandler && fromHandler->done, scaled(5000));
    QCOMPARE(fromHandler->value, std::optional<bool>(true));
    QCOMPARE(d.DockConfigRecord().SerialNumber, 10001u);
}

void TstDockLink::emailFieldsFilledBeforeWrite()
{
    Harness h;
    QVERIFY2(h.open("tcp"), qPrintable(h.error));
    TCalderwickVX8Dock& d = *h.dock;
    QVERIFY(h.ok(d.GetConfiguration()));
    // The simulator's default configuration fills the recipient field with 50 'e' bytes.
    QCOMPARE(d.DockConfigRecord().EmailRecipient, QByteArray(50, 'e'));
    // Without e-mail settings the filler goes back.
    QVERIFY(h.ok(d.WriteConfiguration()));
    // Without e-mail settings the 50 bytes at offset 318 go back unchanged.
    QCOMPARE(h.simDock()->configuration().mid(318, 50), QByteArray(50, 'e'));
    d.SetEmailSettings(dock::DockEmailSettings{
        true, QStringLiteral("gas@example.org"), QStringLiteral("Bay 3"), {127, 0, 0, 1}});
    // The configuration is read again first, so only the e-mail settings differ from the dock's
    // image before the write.
    QVERIFY(h.ok(d.GetConfiguration()));
    QVERIFY(h.ok(d.WriteConfiguration()));
    const QByteArray image = h.simDock()->configuration();
    // Recipient at offset 318, then the name at 368, each NUL-padded to 50 bytes, then the four
    // address bytes at 418 in the order given.
    QCOMPARE(image.mid(318, 50), QByteArray("gas@example.org").leftJustified(50, '\0'));
    QCOMPARE(image.mid(368, 50), QByteArray("Bay 3").leftJustified(50, '\0'));
    QCOMPARE(image.mid(418, 4), QByteArray("\x7f\x00\x00\x01", 4));
}

// ---- Many docks -------------------------------------------------------------------------------

// Sixteen docks at once, one of which stops answering: the others' commands all complete while
// the silent one waits for its time-out.
void TstDockLink::sixteenDocksOneSilent()
{
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    SimServer sim;
    QJsonArray docks;
    for (int i = 0; i < 16; ++i)
        docks.append(QJsonObject{{"serial", 20001 + i}});
    QString error;
    // One simulator serves all 16 docks, with serials 20001 to 20016.
    QVERIFY2(sim.loadScenario(simScenario(docks), &error) && sim.start(&error), qPrintable(error));
    const int silent = 5;
    // The check at the end expects the silent dock to complete no round at all.
    sim.dock(silent)->addFault(QJsonObject{{"command", "ENQ"}, {"kind", "noReply"}, {"occurrence", 0}});

    std::vector<std::unique_ptr<TCalderwickVX8Dock>> links;
    for (int i = 0; i < 16; ++i) {
        auto d = std::make_unique<TCalderwickVX8Dock>(nullptr, &prompter);
        d->SetEthernetAddress(sim.dock(i)->address().toString());
        d->SetPorts(sim.dock(i)->controlPort(), sim.dock(i)->dataPort());
        // Every link gets the same scaled 4000 ms time-out.
        d->SetCommandTimeOut(scaled(4000));
        links.push_back(std::move(d));
    }
    // All links are enabled one after another before any command runs.
    for (auto& d : links)
        QCOMPARE(run(d->EnableDock(true), scaled(10000)), std::optional<bool>(true));

    constexpr int rounds = 20;
    // -1 until the silent dock's time-out fires; the handler then records how many rounds had
    // completed.
    int completedBeforeTimeOut = -1;
    int completed = 0;
    links[silent]->OnCmdTimeOut = [&](QObject*) { completedBeforeTimeOut = completed; };
    auto loop = [&](TCalderwickVX8Dock* d) -> QCoro::Task<bool> {
        for (int r = 0; r < rounds; ++r) {
            // A loop stops at its first failed ENQ, so the silent dock's loop ends at its
            // time-out.
            const bool ok = co_await d->SendENQ();
            if (!ok)
                co_return false;
            ++completed;
        }
        co_return true;
    };
    std::vector<std::shared_ptr<TaskResult<bool>>> results;
    for (auto& d : links)
        results.push_back(start(loop(d.get())));
    QTRY_VERIFY_WITH_TIMEOUT(results[silent]->done, scaled(20000));
    QCOMPARE(results[silent]->value, std::optional<bool>(false));
    // 15 docks × 20 rounds = 300: every other dock finished all its rounds before the silent
    // dock's time-out fired.
    QCOMPARE(completedBeforeTimeOut, 15 * rounds);
    for (int i = 0; i < 16; ++i)
        if (i != silent)
            QCOMPARE(results[std::size_t(i)]->value, std::optional<bool>(true));
}

// ---- USB --------------------------------------------------------------------------------------

void TstDockLink::unpluggingUsbDock()
{
    Harness h;
    QVERIFY2(h.open("usb"), qPrintable(h.error));
    int removed = 0;
    // Counts removal events from the USB device rather than from the dock link.
    h.usb->OnDeviceRemoved = [&](QObject*) { ++removed; };
    h.simDock()->addFault(QJsonObject{{"command", "ENQ"}, {"kind", "noReply"}});
    auto pending = start(h.dock->SendENQ());
    QTRY_VERIFY_WITH_TIMEOUT(h.controlIn().contains("ENQ"), scaled(5000));
    // The simulated device disappears from the bus while ENQ is pending.
    h.simDock()->vanish();
    QTRY_VERIFY_WITH_TIMEOUT(pending->done, scaled(5000));
    QCOMPARE(pending->value, std::optional<bool>(false));
    QTRY_COMPARE_WITH_TIMEOUT(removed, 1, scaled(5000));
    QVERIFY(!h.dock->IsEnabled());
    // A short pause catches a duplicate removal event.
    QTest::qWait(100);
    QCOMPARE(removed, 1);
    // With the device gone the link stays disabled and further commands fail.
    QVERIFY(!run(h.dock->SendENQ(), 5000).value_or(true));
}

void TstDockLink::noUsbDevice_data()
{
    QTest::addColumn<bool>("libusb");
    QTest::newRow("in-process backend") << false;
    QTest::newRow("libusb backend") << true;
}

// Without any dock on the machine (libusb) or on the in-process bus.
void TstDockLink::noUsbDevice()
{
    QFETCH(bool, libusb);
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    // With empty device ids, the libusb backend has nothing to match; the in-process bus has no
    // simulator registered.
    TUSBDevice usb(&prompter, nullptr,
                   libusb ? UsbBackend::create(UsbBackend::Kind::LibUsb, UsbDeviceIds{})
                          : std::shared_ptr<UsbBackend>(std::make_shared<InProcessUsbBackend>()));
    TCalderwickVX8Dock d(nullptr, &prompter);
    d.SetUSBDevice(&usb);
    QCOMPARE(run(d.EnableDock(true), 5000), std::optional<bool>(false));
    QVERIFY(!d.IsEnabled());
    QTRY_VERIFY(prompter.texts().contains(QStringLiteral("No devices found!")));
    // A short pause makes sure no second prompt follows the first.
    QTest::qWait(20);
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("No devices found!")});
    QVERIFY(!run(d.SendENQ(), 5000).value_or(true));
}

// A command sent while the device is still halted is announced and goes out once the halt is
// cleared.
void TstDockLink::usbHaltedStillSends()
{
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    SimServer sim;
    QString error;
    // Built without Harness, so the halt that the device holds after enabling is left in place.
    QVERIFY2(sim.loadScenario(simScenario(QJsonArray{QJsonObject{{"serial", 10009}, {"transport", "usb"}}}),
                              &error) &&
                 sim.start(&error),
             qPrintable(error));
    TUSBDevice usb(&prompter, nullptr, std::make_shared<InProcessUsbBackend>());
    TCalderwickVX8Dock d(nullptr, &prompter);
    d.SetUSBDevice(&usb);
    QCOMPARE(run(d.EnableDock(true), scaled(5000)), std::optional<bool>(true));
    // Enabling succeeds but leaves the device halted.
    QVERIFY(usb.Halted());
    auto enq = start(d.SendENQ());
    // The prompt appears, yet the command is still waiting rather than failed.
    QTRY_VERIFY(prompter.texts().contains(QStringLiteral("Cant Send, Usb Device is Halted!")));
    QVERIFY(!enq->done);
    // Clearing the halt lets the queued ENQ go out and be answered.
    usb.SetHalted(false);
    QTRY_VERIFY_WITH_TIMEOUT(enq->done, scaled(5000));
    QCOMPARE(enq->value, std::optional<bool>(true));
    // Disabling yields false, the link's new enabled state, and closes the USB device.
    QCOMPARE(run(d.EnableDock(false), scaled(5000)), std::optional<bool>(false));
    QVERIFY(!usb.IsConnected());
}
// Runs the slots without a GUI application; the coroutines and QTRY waits depend on its event
// loop.
QTEST_GUILESS_MAIN(TstDockLink)
#include "tst_docklink.moc"
