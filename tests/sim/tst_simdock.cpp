// The simulated dock seen from plain sockets: configuration, service commands, the test cycle and
// its records, faults (tst_simserver: serving, many docks, discovery, USB, kernel and flash).
#include "SimDockFixture.h"
#include "SimRecords.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace vx8::sim;
using namespace vx8::sim::test;
using vx8::test::scaled;

// Each test slot builds its own SimFixture, so every case starts a fresh simulator whose docks are
// described by the JSON objects passed to open or start.
class TstSimDock : public QObject
{
    Q_OBJECT
private slots:
    void configurationRead();
    void configurationRoundTrip();
    void commandSplitAcrossWrites();
    void unknownCommandRefused();
    void serviceCommands();
    void testCycleAndRecord();
    void storedRecordsDumpAndClear();
    void removalDuringTest();
    void standaloneTest();
    void testOutcomes_data();
    void testOutcomes();
    void searchAfterRelease();
    void newestSessionWins();
    void faults_data();
    void faults();
    void faultAtTestStep();
    void vanishAndReappear();
};

// Reads the configuration image with REE and checks fields at fixed big-endian offsets against the
// scenario. The reply length 507 is "ACK" plus the 504-byte image.
void TstSimDock::configurationRead()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{
                 {"serial", 4321},
                 {"firmwareVersion", 801},
                 {"configuration", QJsonObject{{"AccessPIN", 1234}, {"DockDescription", "Bay 1"}}}}}),
             qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    // The expected length is passed in, so command returns the reply bytes collected up to that
    // size.
    const QByteArray r = c.command("REE", 507);
    QCOMPARE(r.size(), 507);
    // "ACK" and the whole image leave the dock in one write.
    const auto out = sim.transcript().entriesFor(4321, "control", "out");
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].bytes, r);
    QVERIFY(r.startsWith("ACK"));
    const QByteArray img = r.mid(3);
    QCOMPARE(be32(img, 0), 4321u);
    QCOMPARE(be16(img, 8), 801u);
    QCOMPARE(be16(img, 10), 0u); // no stored records
    QCOMPARE(be16(img, 50), 1234u);
    QCOMPARE(img.mid(293, 5), QByteArray("Bay 1"));
    QCOMPARE(int(img[424]), 1);
    // The bytes from 438 to the end of the 504-byte image (66 of them) are compared as one block.
    QCOMPARE(img.mid(438), QByteArray(66, 'h'));
    // The 32-bit field at 36 holds the dock's own address. QHostAddress built from a quint32 reads
    // it as an IPv4 address in host order.
    QCOMPARE(QHostAddress(be32(img, 36)), sim.dock(0)->address());
}

// Edits a read image, writes it back with WEE and expects REE to return it unchanged, including
// bytes the dock does not interpret. An empty dock object leaves every value at the scenario's
// defaults.
void TstSimDock::configurationRoundTrip()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    QByteArray img = c.command("REE", 507).mid(3);
    QCOMPARE(img.size(), 504);
    // Writes the text into the 24-byte field at 293, the same field that holds "Bay 1" in
    // configurationRead.
    putText(img, 293, 24, QStringLiteral("Renamed dock"));
    putBE16(img, 50, 4242);
    putBE32(img, 4, 0xA5A50F0F);
    putBE16(img, 52 + 17, 0xBEEF); // unused inlet bytes must come back as written
    // Fills 318 to 421 with a repeating 'e', 'f', 'g' pattern taken from i % 3. For example, i =
    // 318 gives 'e' and i = 319 gives 'f'.
    for (int i = 318; i < 422; ++i) {
        img[i] = char('e' + (i % 3));
    }
    // WEE is answered with the three-byte "ACK" alone.
    QCOMPARE(c.command("WEE" + img, 3), QByteArray("ACK"));
    const QByteArray back = c.command("REE", 507).mid(3);
    QCOMPARE(back, img);
    // Checks the dock's own stored configuration as well, not only what REE hands back.
    QCOMPARE(sim.dock(0)->configuration(), img);
}

// The 507-byte WEE command arrives as 100 bytes, then after a 50 ms pause the other 407. The dock
// must keep the partial command until the rest comes, and only then apply it.
void TstSimDock::commandSplitAcrossWrites()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    QByteArray img = c.command("REE", 507).mid(3);
    img[300] = 'Z';
    const QByteArray cmd = "WEE" + img;
    c.ctl.write(cmd.left(100));
    c.ctl.flush();
    QTest::qWait(50);
    // Only the first three bytes are compared, because the reply is read to a length of 3 anyway.
    QCOMPARE(c.command(cmd.mid(100), 3).left(3), QByteArray("ACK"));
    QCOMPARE(sim.dock(0)->configuration().at(300), 'Z');
    // Two commands in one write are both answered.
    QCOMPARE(c.command("ENQGST", 7), QByteArray("ACKACKI"));
}

// An unknown command is refused with NAK. The following ENQ still gets ACK, so the refusal neither
// ends the session nor leaves bytes behind that would corrupt the next reply.
void TstSimDock::unknownCommandRefused()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{}}), qPrintable(f.err));
    SimClient& c = f.c;
    QCOMPARE(c.command("XYZ", 3), QByteArray("NAK"));
    QCOMPARE(c.command("ENQ", 3), QByteArray("ACK"));
}

// Exercises the service commands against values taken from the scenario: ADC and peak readings,
// LCD lines, pump settings, the clock, the flash date, master and slave mode, and the e-mail
// event.
void TstSimDock::serviceCommands()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{
                 {"serial", 99},
                 {"adc", QJsonArray{201, 768, 302, 503}},
                 {"peaks", QJsonArray{250, 771, 312, 524}},
                 {"flashDateText", "2024-06-30 12:00:00"},
                 {"configuration", QJsonObject{{"SettingFlags", QJsonArray{"Enable_Emailing"}}}}}}),
             qPrintable(f.err));
    SimServer& sim = f.sim;
    SimDock* dock = sim.dock(0);
    SimClient& c = f.c;
    // The reply is ACK followed by the four "adc" values as big-endian 16-bit words: 201 = 0x00c9,
    // 768 = 0x0300, 302 = 0x012e, 503 = 0x01f7.
    QByteArray r = c.command("ADC", 11);
    QCOMPARE(r, QByteArray("ACK") + QByteArray::fromHex("00c90300012e01f7"));
    // PEK carries trailing padding and text. The reply holds the "peaks" values in the same form:
    // 250 = 0x00fa, 771 = 0x0303, 312 = 0x0138, 524 = 0x020c.
    r = c.command("PEK      PEK Command", 11);
    QCOMPARE(r, QByteArray("ACK") + QByteArray::fromHex("00fa0303013802"
                                                        "0c"));
    // After RAP, the next PEK returns eight zero bytes, so RAP clears the stored peaks.
    QCOMPARE(c.command("RAP      RAP Command", 3), QByteArray("ACK"));
    QCOMPARE(c.command("PEK      PEK Command", 11), QByteArray("ACK") + QByteArray(8, '\0'));
    // LCD takes the line number as a digit and then exactly 16 characters. RLC returns those 16
    // characters, so its reply is 3 + 16 = 19 bytes.
    QCOMPARE(c.command("LCD1Hello dock      ", 3), QByteArray("ACK")); // 16 characters
    QCOMPARE(c.command("RLC1", 19), QByteArray("ACKHello dock      "));
    QCOMPARE(dock->lcdLine(1), QStringLiteral("Hello dock      "));
    // A line that was never written reads back as 16 spaces.
    QCOMPARE(c.command("RLC0", 19), QByteArray("ACK") + QByteArray(16, ' '));
    // PSS takes two raw bytes, the speed (60) and then the channel (3).
    QCOMPARE(c.command(QByteArray("PSS") + char(60) + char(3), 3), QByteArray("ACK"));
    QCOMPARE(dock->pumpSpeed(), 60);
    QCOMPARE(dock->pumpChannel(), 3);
    // Clock: set 2009-03-05 14:07:09, read it back.
    QCOMPARE(c.command(QByteArray("STC") + QByteArray::fromHex("09070e0503"
                                                               "0009"),
                       3),
             QByteArray("ACK"));
    // The RTC reply is ACK plus seven clock bytes in the same order STC used. Byte 3 is the
    // seconds.
    r = c.command("RTC", 10);
    QCOMPARE(r.left(3), QByteArray("ACK"));
    QCOMPARE(r.mid(4, 6), QByteArray::fromHex("070e0503"
                                              "0009"));
    // The seconds were set to 9. The range up to 14 allows for time passing between STC and RTC.
    QVERIFY(quint8(r[3]) >= 9 && quint8(r[3]) < 15);
    QCOMPARE(c.command(QByteArray("STC") + QByteArray::fromHex("00000020"
                                                               "0d0009"),
                       3),
             QByteArray("NAK")); // day 32, month 13
    // GFD returns flashDateText verbatim: 3 + 19 characters = 22.
    QCOMPARE(c.command("GFD", 22), QByteArray("ACK2024-06-30 12:00:00"));
    // MST and SLV both answer "ACKI". Only isSlave shows which mode is active.
    QCOMPARE(c.command("MST", 4), QByteArray("ACKI"));
    QVERIFY(!dock->isSlave());
    QCOMPARE(c.command("SLV", 4), QByteArray("ACKI"));
    QVERIFY(dock->isSlave());
    // Events arrive on the control channel without being asked for. Recording its current size
    // lets waitControl look only at bytes that arrive after this point.
    const int from = int(c.ctlAll().size());
    QCOMPARE(c.command("TEM", 3), QByteArray("ACK"));
    // The dock's SettingFlags include Enable_Emailing, and the test expects TEM to produce event
    // D1 on the control channel.
    QVERIFY(c.waitControl("EVTD1", from)); // e-mailing is on: delivered
}

// Runs one full test cycle on a docked instrument. It then checks the events sent along the way,
// the 276-byte record returned by GTR, the mark the test leaves in the instrument, and the
// stored-record count.
void TstSimDock::testCycleAndRecord()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{{"serial", 555}, {"instrument", instrumentSpec()}}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimDock* dock = sim.dock(0);
    SimClient& c = f.c;
    // The instrument is announced once the dock is slaved.
    QCOMPARE(c.command("SLV", 4), QByteArray("ACKI"));
    QVERIFY(c.waitControl("EVT1"));
    const QByteArray announce = c.ctlAll();
    // Announcement order: EVTA0 first, then EVT4, then EVT1.
    QVERIFY(announce.indexOf("EVTA0") < announce.indexOf("EVT4"));
    QVERIFY(announce.indexOf("EVT4") < announce.indexOf("EVT1"));
    QVERIFY(dock->instrumentConnected());

    const int from = int(c.ctlAll().size());
    // TST with argument byte 0 starts the test. It is written raw rather than through command
    // because events and the ACK share the control channel.
    c.ctl.write(QByteArray("TST", 3) + char(0));
    QVERIFY(c.waitControl("ACK", from));
    QVERIFY(QTest::qWaitFor([&] { return dock->testRunning(); }, scaled(5000)));
    // While the test runs, GST answers "ACKB" instead of the idle "ACKI".
    QCOMPARE(c.reply("GST", 4), QByteArray("ACKB"));
    // The byte after EVT3 is the result code, and 0 is the passing result.
    QVERIFY(c.waitControl(QByteArray("EVT3") + char(0), from));
    const QByteArray events = c.ctlAll().mid(from);
    QVERIFY(events.contains(QByteArray("EVT7") + char(15))); // Cmd_Bumping
    QVERIFY(events.contains(QByteArray("EVT7") + char(6)));  // Cmd_Stb
    // The 16-bit readings start 4 bytes after EVT9. Element 6 is at gas + 4 + 12.
    const int gas = int(events.indexOf("EVT9"));
    QVERIFY(gas >= 0);
    // Fresh-air reading: slot 0 (O2, element 6) reads 20.9 %.
    QCOMPARE(qint16(be16(events, gas + 4 + 2 * 6)), qint16(209));
    QVERIFY(events.contains("EVTED0F3C")); // battery 3.9 V as 0x0F3C hundredths
    QVERIFY(events.contains(QByteArray("EVT8") + char(12) + "Dock test v7"));

    // GTR returns ACK plus the 276-byte record: 3 + 276 = 279.
    const QByteArray gtr = c.command("GTR", 279);
    QCOMPARE(gtr.size(), 279);
    QVERIFY(gtr.startsWith("ACK"));
    const QByteArray rec = gtr.mid(3);
    QCOMPARE(rec, dock->lastTestRecord());
    QCOMPARE(be32(rec, 0), 456789u);
    QCOMPARE(be16(rec, 12), 112u);
    QCOMPARE(int(quint8(rec[14])), 39);
    QCOMPARE(int(quint8(rec[16])), 71); // scenario override
    QVERIFY(be16(rec, 18) & 0x8000);    // overall pass
    QVERIFY(be16(rec, 18) & 0x0400);    // bump only
    // Slot s is stored at 20 + 36 * (6 - s): slot 0 at 236, slot 3 at 128, and slot 1 at 200
    // (checked below). In each block the serial is at +0, the type at +26, the alarm at +14, the
    // cal gas at +18, and the status word at +34.
    const int slot0 = 20 + 36 * 6, slot3 = 20 + 36 * 3;
    QCOMPARE(be32(rec, slot0), 7001u);
    QCOMPARE(int(quint8(rec[slot0 + 26])), 11);
    QCOMPARE(be16(rec, slot0 + 14), 195u);
    QCOMPARE(be32(rec, slot3), 7003u);
    QCOMPARE(int(quint8(rec[slot3 + 26])), 81);
    QCOMPARE(int(quint8(rec[slot3 + 24])), 9); // scenario override
    QCOMPARE(be16(rec, slot3 + 18), 100u);
    QVERIFY(be16(rec, slot3 + 34) & 0x8000);         // bump passed
    QCOMPARE(int(quint8(rec[20 + 36 * 5 + 26])), 0); // slot 1 empty
    // The test left its mark in the instrument.
    QCOMPARE(getLE32(dock->instrument()->image(), 40), be32(rec, 4));

    // Finishing releases the instrument: Cmd_Disc, then disconnected.
    const int end = int(c.ctlAll().size());
    // TST with argument byte 1 ends the test. Event 7 with code 24 must come before EVT2.
    c.ctl.write(QByteArray("TST", 3) + char(1));
    QVERIFY(c.waitControl("EVT2", end));
    const QByteArray tail = c.ctlAll().mid(end);
    QVERIFY(tail.indexOf(QByteArray("EVT7") + char(24)) < tail.indexOf("EVT2"));
    QVERIFY(!dock->instrumentConnected());
    // The record was stored.
    QCOMPARE(be16(c.command("REE", 507).mid(3), 10), 1u);
}

// Three stored records are given, with InstrumentSerial 1000 + i and TestTime 86400 * (i + 1).
// They are dumped over the data channel, partly cleared with CLT, then wiped by writing back a
// zero count.
void TstSimDock::storedRecordsDumpAndClear()
{
    QJsonArray stored;
    for (int i = 0; i < 3; ++i) {
        stored.append(QJsonObject{
            {"InstrumentSerial", 1000 + i},
            {"TestTime", 86400 * (i + 1)},
            {"PassFailFlags", 0x8000},
            {"Sensors", QJsonArray{QJsonObject{{"Slot", 2}, {"SensorSerial", 99}, {"SensorType", 21}}}}});
    }
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{{"storedRecords", stored}}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    QCOMPARE(be16(c.command("REE", 507).mid(3), 10), 3u);
    const int from = int(c.ctlAll().size());
    // STD sends the records on the data channel, 276 bytes each, while the ACK comes on the
    // control channel.
    c.ctl.write("STD");
    QVERIFY(c.waitControl("ACK", from));
    // The acknowledgement came after every record had been sent.
    QVERIFY(QTest::qWaitFor([&] { return c.dataAll().size() >= 3 * 276; }, scaled(2000)));
    const QByteArray dump = c.dataAll();
    QCOMPARE(dump.size(), 3 * 276);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(be32(dump, 276 * i), quint32(1000 + i));
        QCOMPARE(be32(dump, 276 * i + 4), quint32(86400 * (i + 1)));
        // Slot 2 sits at 20 + 36 * (6 - 2) = 164, where the SensorSerial 99 is found.
        QCOMPARE(be32(dump, 276 * i + 20 + 36 * 4), 99u);
    }
    // After CLT with argument bytes 0 and 2, only the third record (serial 1002) remains. The
    // count at 10 reads 1, and the 32-bit field at 12 reads 2.
    QCOMPARE(c.command(QByteArray("CLT") + char(0) + char(2), 3), QByteArray("ACK"));
    const QByteArray cfg = c.command("REE", 507).mid(3);
    QCOMPARE(be16(cfg, 10), 1u);
    QCOMPARE(be32(cfg, 12), 2u);
    QCOMPARE(be32(sim.dock(0)->storedRecords().value(0), 0), 1002u);
    // Writing the configuration back with a record count of 0 initialises the memory.
    QByteArray init = cfg;
    // Both the count at 10 and the field at 12 are zeroed before the write.
    putBE16(init, 10, 0);
    putBE32(init, 12, 0);
    QCOMPARE(c.command("WEE" + init, 3), QByteArray("ACK"));
    QVERIFY(sim.dock(0)->storedRecords().isEmpty());
}

// A very long testDuration keeps the test running, so the instrument can be removed partway
// through.
void TstSimDock::removalDuringTest()
{
    QJsonObject in = instrumentSpec();
    in["testDuration"] = 100000;
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{{"slave", true}, {"instrument", in}}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    // Docked at start while slaved: announced to whoever is connected then; re-announce on IRS.
    QVERIFY(QTest::qWaitFor([&] { return sim.dock(0)->instrumentConnected(); }, scaled(5000)));
    c.ctl.write(QByteArray("TST", 3) + char(0));
    QVERIFY(QTest::qWaitFor([&] { return sim.dock(0)->testRunning(); }, scaled(5000)));
    const int from = int(c.ctlAll().size());
    // Removing mid-test ends the test with result 13, then sends EVT2 before EVT5.
    sim.dock(0)->removeInstrument();
    QVERIFY(c.waitControl("EVT5", from));
    const QByteArray tail = c.ctlAll().mid(from);
    QVERIFY(tail.contains(QByteArray("EVT3") + char(13))); // INST_NOT_INSERTED
    QVERIFY(tail.indexOf("EVT2") < tail.indexOf("EVT5"));
    QVERIFY(!sim.dock(0)->testRunning());
}

// The standalone dock is only started, with no client. The timeline docks the instrument at 100,
// and a client connects only after the test has finished.
void TstSimDock::standaloneTest()
{
    // Without a PC (master mode) the dock tests a docked instrument itself and keeps the record.
    QJsonObject in = instrumentSpec();
    SimFixture f;
    QVERIFY2(f.start({QJsonObject{{"standalone", true},
                                 {"timeline", QJsonArray{QJsonObject{
                                                  {"at", 100}, {"action", "dock"}, {"instrument", in}}}}}}),
             qPrintable(f.err));
    SimServer& sim = f.sim;
    // The spy is created before waiting, so the completion signal cannot be missed. Its first
    // argument is the result code, where 0 means pass.
    QSignalSpy done(sim.dock(0), &SimDock::testCompleted);
    QVERIFY(done.wait(scaled(10000)));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(sim.dock(0)->storedRecords().size(), 1);
    SimClient c;
    QVERIFY(c.open(sim.dock(0)));
    const QByteArray cfg = c.reply("REE", 507).mid(3); // the dock may still be ending its session
    QCOMPARE(be16(cfg, 10), 1u);
    const int from = int(c.ctlAll().size());
    c.ctl.write("STD");
    QVERIFY(c.waitControl("ACK", from));
    // One stored record means exactly 276 bytes on the data channel, starting with
    // instrumentSpec's serial 456789.
    QVERIFY(QTest::qWaitFor([&] { return c.dataAll().size() >= 276; }, scaled(2000)));
    QCOMPARE(be32(c.dataAll(), 0), 456789u);
    // Slaving the dock now does not announce the instrument it already tested.
    QCOMPARE(c.reply("SLV", 4), QByteArray("ACKI"));
    // A 50 ms pause gives any announcement time to arrive before checking that no EVTA was sent.
    QTest::qWait(50);
    QVERIFY(!c.ctlAll().contains("EVTA"));
}

// Each row gives dock settings and instrument overrides merged into instrumentSpec. It then gives
// the expected result byte after EVT3, the code of the last EVT7 before it, and the two-byte EVTB
// payload. The last three columns are the record's pass/fail word at 18 and the status words of
// slots 0 and 3.
void TstSimDock::testOutcomes_data()
{
    QTest::addColumn<QJsonObject>("dockSetup");
    QTest::addColumn<QJsonObject>("instrumentSetup");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastStep");    // last state event before the result
    QTest::addColumn<QByteArray>("span"); // payload of event "B", empty: no calibration
    QTest::addColumn<int>("passFail");
    QTest::addColumn<int>("slot0Status");
    QTest::addColumn<int>("slot3Status");
    const QJsonObject none;
    // 0xFC00 includes both 0x8000 (overall pass) and 0x0400 (bump only), as checked in
    // testCycleAndRecord.
    QTest::newRow("bump passed") << none << QJsonObject{} << 0 << 6 << QByteArray() << 0xFC00 << 0x9100
                                 << 0x9100;
    // In calibration mode, 0xF800 keeps the pass bit but drops 0x0400, and EVTB is sent.
    QTest::newRow("calibration asked for") << none << QJsonObject{{"mode", "cal"}} << 0 << 6
                                           << QByteArray::fromHex("0309") << 0xF800 << 0xB100 << 0xB100;
    QTest::newRow("span flag on slot 3") << none << QJsonObject{{"slot3Flags", 0x22}} << 0 << 6
                                         << QByteArray::fromHex("0008") << 0xF800 << 0xB100 << 0xB100;
    // The slot 3 status 0x3100 lacks 0x8000, the bump-passed bit. Slot 0 keeps it.
    QTest::newRow("bump failed on slot 3") << none << QJsonObject{{"failedBump", QJsonArray{3}}} << 0 << 6
                                           << QByteArray::fromHex("0108") << 0xF800 << 0xB100 << 0x3100;
    // Non-zero results clear 0x8000 from the pass/fail word: 0x7C00 and 0x7400.
    QTest::newRow("no gas") << none << QJsonObject{{"result", 3}} << 3 << 12 << QByteArray() << 0x7C00
                            << 0x7000 << 0x7000;
    QTest::newRow("fresh air failed")
        << none << QJsonObject{{"result", 4}} << 4 << 10 << QByteArray() << 0x7400 << 0x0100 << 0x0100;
    QTest::newRow("low battery") << none << QJsonObject{{"result", 11}} << 11 << 3 << QByteArray() << 0x7C00
                                 << 0x1100 << 0x1100;
    // The dock's AccessPIN 1111 differs from the instrument's pin 1234. With CheckPIN set, the
    // test stops with result 14.
    QTest::newRow("PIN checked and wrong")
        << QJsonObject{{"configuration",
                        QJsonObject{{"AccessPIN", 1111}, {"SettingFlags", QJsonArray{"CheckPIN"}}}}}
        << QJsonObject{} << 14 << 17 << QByteArray() << 0x7C00 << 0x1100 << 0x1100;
    QTest::newRow("PIN checked and right")
        << QJsonObject{{"configuration",
                        QJsonObject{{"AccessPIN", 1234}, {"SettingFlags", QJsonArray{"CheckPIN"}}}}}
        << QJsonObject{} << 0 << 6 << QByteArray() << 0xFC00 << 0x9100 << 0x9100;
}

void TstSimDock::testOutcomes()
{
    QFETCH(QJsonObject, dockSetup);
    QFETCH(QJsonObject, instrumentSetup);
    QFETCH(int, result);
    QFETCH(int, lastStep);
    QFETCH(QByteArray, span);
    QFETCH(int, passFail);
    QFETCH(int, slot0Status);
    QFETCH(int, slot3Status);
    QJsonObject in = instrumentSpec();
    // Overrides replace whole top-level keys of instrumentSpec.
    for (auto it = instrumentSetup.begin(); it != instrumentSetup.end(); ++it) {
        in[it.key()] = it.value();
    }
    // sensors[1] is the slot 3 entry in instrumentSpec, so slot3Flags becomes that sensor's
    // "flags".
    if (in.contains("slot3Flags")) {
        QJsonArray sensors = in["sensors"].toArray();
        QJsonObject s3 = sensors[1].toObject();
        s3["flags"] = in["slot3Flags"];
        sensors[1] = s3;
        in["sensors"] = sensors;
    }
    dockSetup["instrument"] = in;
    SimFixture f;
    QVERIFY2(f.open({dockSetup}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    c.command("SLV", 4);
    QVERIFY(c.waitControl("EVT1"));
    const int from = int(c.ctlAll().size());
    c.ctl.write(QByteArray("TST", 3) + char(0));
    QVERIFY(c.waitControl("EVT3", from));
    // Waits until the result byte after the 4-byte "EVT3" has arrived, not just the marker.
    QVERIFY(QTest::qWaitFor([&] { return c.ctlAll().indexOf("EVT3", from) + 5 <= c.ctlAll().size(); },
                            scaled(2000)));
    const QByteArray ev = c.ctlAll().mid(from);
    const int end = int(ev.indexOf("EVT3"));
    QCOMPARE(int(quint8(ev[end + 4])), result);
    // The last step is the code of the final EVT7 seen before the result.
    QCOMPARE(int(quint8(ev[ev.lastIndexOf("EVT7", end) + 4])), lastStep);
    const int b = int(ev.indexOf("EVTB"));
    QCOMPARE(b >= 0 ? ev.mid(b + 4, 2) : QByteArray(), span);
    const QByteArray rec = c.command("GTR", 279).mid(3);
    QCOMPARE(rec.size(), 276);
    QCOMPARE(int(be16(rec, 18)), passFail);
    QCOMPARE(int(be16(rec, 20 + 36 * 6 + 34)), slot0Status);
    QCOMPARE(int(be16(rec, 20 + 36 * 3 + 34)), slot3Status);
    // The record GTR returns is also the first one the dock stored.
    QCOMPARE(rec, sim.dock(0)->storedRecords().value(0));
}

// DSC releases the instrument without removing it. IRS then searches and finds it again,
// announcing it with EVTA0.
void TstSimDock::searchAfterRelease()
{
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{{"instrument", instrumentSpec()}}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    c.command("SLV", 4);
    QVERIFY(c.waitControl("EVT1"));
    int from = int(c.ctlAll().size());
    c.ctl.write(QByteArray("DSC"));
    QVERIFY(c.waitControl("EVT2", from));
    QVERIFY(!sim.dock(0)->instrumentConnected());
    // The instrument is still in the dock: a search finds it again.
    from = int(c.ctlAll().size());
    c.ctl.write(QByteArray("IRS"));
    QVERIFY(c.waitControl("EVT1", from));
    QVERIFY(c.ctlAll().mid(from).contains("EVTA0"));
    QVERIFY(sim.dock(0)->instrumentConnected());
}

// Opening a second client to the same dock makes the dock send EVTC to the first client and close
// both its sockets. The newer client keeps working and is not sent EVTC.
void TstSimDock::newestSessionWins()
{
    SimFixture f;
    QVERIFY2(f.start({QJsonObject{}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient first;
    QVERIFY(first.open(sim.dock(0)));
    QCOMPARE(first.command("ENQ", 3), QByteArray("ACK"));
    SimClient second;
    QVERIFY(second.open(sim.dock(0)));
    QVERIFY(first.waitControl("EVTC"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return first.ctl.state() == QAbstractSocket::UnconnectedState &&
                   first.data.state() == QAbstractSocket::UnconnectedState;
        },
        scaled(5000)));
    QCOMPARE(second.command("ENQ", 3), QByteArray("ACK"));
    QVERIFY(!second.ctlAll().contains("EVTC"));
}

// Each row gives a fault applied to the dock's reply to one command, and the sizes of the dock's
// separate control writes. The last column is the expected reply prefix.
void TstSimDock::faults_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<int>>("chunkSizes"); // chunks expected on the control channel
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("nak") << QJsonObject{{"command", "REE"}, {"kind", "nak"}} << QByteArray("REE")
                         << QList<int>{3} << QByteArray("NAK");
    // The 507-byte REE reply stops after 200 bytes.
    QTest::newRow("cut short") << QJsonObject{{"command", "REE"}, {"kind", "cut"}, {"bytes", 200}}
                               << QByteArray("REE") << QList<int>{200} << QByteArray("ACK");
    // The reply is sent as two writes of 100 and 407 bytes (507 in all), with a 50 ms gap between
    // them.
    QTest::newRow("split") << QJsonObject{{"command", "REE"}, {"kind", "split"}, {"at", 100}, {"ms", 50}}
                           << QByteArray("REE") << QList<int>{100, 407} << QByteArray("ACK");
    // The GST reply goes out twice in one write: 4 + 4 = 8.
    QTest::newRow("double") << QJsonObject{{"command", "GST"}, {"kind", "double"}} << QByteArray("GST")
                            << QList<int>{8} << QByteArray("ACKIACKI");
    QTest::newRow("delay") << QJsonObject{{"command", "RTC"}, {"kind", "delay"}, {"ms", 100}}
                           << QByteArray("RTC") << QList<int>{10} << QByteArray("ACK");
    // The event bytes come before "ACKI" in the same write: 5 + 4 = 9.
    QTest::newRow("event before the reply") << QJsonObject{{"command", "GST"},
                                                           {"kind", "prepend"},
                                                           {"hex", "45565437"
                                                                   "06"}}
                                            << QByteArray("GST") << QList<int>{9}
                                            << QByteArray("EVT7\x06"
                                                          "ACKI");
    // One extra byte makes the REE reply 508 bytes.
    QTest::newRow("one byte too many") << QJsonObject{{"command", "REE"}, {"kind", "append"}, {"hex", "00"}}
                                       << QByteArray("REE") << QList<int>{508} << QByteArray("ACK");
    // The RTC reply is replaced by the 10 given bytes, which start with "ACK<<".
    QTest::newRow("replaced") << QJsonObject{{"command", "RTC"},
                                             {"kind", "replace"},
                                             {"hex", "41434b3c3c1920"
                                                     "0d0019"}}
                              << QByteArray("RTC") << QList<int>{10} << QByteArray("ACK<<");
    // Only the second ENQ is refused.
    QTest::newRow("second occurrence") << QJsonObject{{"command", "ENQ"}, {"kind", "nak"}, {"occurrence", 2}}
                                       << QByteArray("ENQENQ") << QList<int>{3, 3} << QByteArray("ACK");
}

void TstSimDock::faults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QByteArray, command);
    QFETCH(QList<int>, chunkSizes);
    QFETCH(QByteArray, start);
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{{"faults", QJsonArray{fault}}}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimClient& c = f.c;
    int total = 0;
    // The expected reply length is the sum of the expected chunk sizes.
    for (int n : chunkSizes) {
        total += n;
    }
    // The occurrence row needs three separate commands, so it is checked on its own: ACK, then
    // NAK, then ACK.
    if (command == "ENQENQ") {
        QCOMPARE(c.command("ENQ", 3), QByteArray("ACK"));
        QCOMPARE(c.command("ENQ", 3), QByteArray("NAK"));
        QCOMPARE(c.command("ENQ", 3), QByteArray("ACK"));
        return;
    }
    const QByteArray got = c.command(command, total);
    QCOMPARE(got.size(), total);
    QVERIFY(got.startsWith(start));
    // How the reply left the dock: one entry per write in the dock's transcript.
    QList<int> sizes;
    QByteArray written;
    for (const auto& e : sim.transcript().entriesFor(sim.dock(0)->serial(), "control", "out")) {
        sizes.append(int(e.bytes.size()));
        written += e.bytes;
    }
    QCOMPARE(sizes, chunkSizes);
    QCOMPARE(written, got);
    // The fault is used up: the same command is answered normally afterwards.
    const QByteArray again = c.command(command, 4);
    QVERIFY(again.startsWith("ACK"));
}

// Two faults are set: a control-session close when the test reaches step 15, and no reply to ENQ.
void TstSimDock::faultAtTestStep()
{
    QJsonObject in = instrumentSpec();
    SimFixture f;
    QVERIFY2(
        f.open({QJsonObject{{"instrument", in},
                            {"faults", QJsonArray{QJsonObject{{"testStep", 15}, {"kind", "close"}},
                                                  QJsonObject{{"command", "ENQ"}, {"kind", "noReply"}}}}}}),
        qPrintable(f.err));
    SimClient& c = f.c;
    // No reply at all: the next command is answered with its own reply only.
    c.ctl.write("ENQ");
    c.ctl.flush();
    QCOMPARE(c.command("GST", 4), QByteArray("ACKI"));
    QCOMPARE(c.command("SLV", 4), QByteArray("ACKI"));
    QVERIFY(c.waitControl("EVT1"));
    c.ctl.write(QByteArray("TST", 3) + char(0));
    // The close at step 15 ends the control session during the test.
    QVERIFY(
        QTest::qWaitFor([&] { return c.ctl.state() == QAbstractSocket::UnconnectedState; }, scaled(10000)));
    // Step 14 is reported but step 15 is not, so the session closes before step 15's event is
    // sent.
    QVERIFY(c.ctlAll().contains(QByteArray("EVT7") + char(14)));
    QVERIFY(!c.ctlAll().contains(QByteArray("EVT7") + char(15)));
}

// A GTR fault makes the dock vanish. It sends nothing, drops both sessions and stops accepting
// connections on its port. After reappear it listens on the same port again.
void TstSimDock::vanishAndReappear()
{
    SimFixture f;
    QVERIFY2(
        f.start({QJsonObject{{"faults", QJsonArray{QJsonObject{{"command", "GTR"}, {"kind", "vanish"}}}}}}),
        qPrintable(f.err));
    SimServer& sim = f.sim;
    SimDock* dock = sim.dock(0);
    // The port is read before vanishing, so it can be checked after the dock reappears.
    const quint16 port = dock->controlPort();
    SimClient c;
    QVERIFY(c.open(dock));
    c.ctl.write("GTR");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return c.ctl.state() == QAbstractSocket::UnconnectedState &&
                   c.data.state() == QAbstractSocket::UnconnectedState;
        },
        scaled(5000)));
    QVERIFY(c.ctlAll().isEmpty());
    QVERIFY(dock->isVanished());
    QTcpSocket probe;
    probe.connectToHost(dock->address(), port);
    // Connecting to the saved port fails while the dock has vanished.
    QVERIFY(!probe.waitForConnected(scaled(1000)));
    dock->reappear();
    QCOMPARE(dock->controlPort(), port);
    SimClient again;
    QVERIFY(again.open(dock));
    QCOMPARE(again.command("ENQ", 3), QByteArray("ACK"));
}

QTEST_GUILESS_MAIN(TstSimDock)
#include "tst_simdock.moc"
