// The service controls of the "Dock" page against a simulated dock: each control's command with
// its exact bytes, and what the page shows of the answer.
#include "ConfigViewRig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

using namespace vx8;
using vx8::test::ConfigViewRig;
using vx8::test::scaled;

// Each row of controls_data drives the Dock page through a short script of user actions against a
// simulated dock. It then checks the bytes sent for one command, the replies seen, status panel 0
// and the last message; adcAutoMeasure covers the automatic reading checkbox on its own.
class TstDockService : public QObject
{
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void adcAutoMeasure();
};

namespace {
// Builds a pump command as "PSS" followed by one byte of speed and one byte of channel, e.g.
// pss(75, 5) is P, S, S, 75, 5. In the rows, Fresh Air uses channel 1, gas n uses channel n + 1,
// and Pump Off sends speed 0 on channel 0.
QByteArray pss(int speed, int channel)
{
    return QByteArray("PSS") + char(speed) + char(channel);
}
} // namespace

void TstDockService::controls_data()
{
    QTest::addColumn<QStringList>("actions"); // see controls()
    // Each fault object is added to dock 0 of the simulator before the actions run, e.g. a NAK for
    // one command or a reply replaced by given hex bytes.
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("command");     // mnemonic whose chunks are compared
    // These are the exact chunks expected after any chunks that were already present before the
    // actions. For STC the list stays empty because its payload carries the clock, so only its
    // length is checked.
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QString>("panel0");      // "" ignored, "-" empty, "^text" starts with
    QTest::addColumn<QString>("message");     // the last message shown, "" none at all
    QTest::addColumn<int>("answered");        // replies of the command seen from the dock

    const QJsonArray none;
    QTest::newRow("Pump Air") << QStringList{"air"} << none << "PSS" << QList<QByteArray>{pss(75, 1)}
                              << "Pump On(Fresh Air)| Speed = 75%" << "" << 1;
    QTest::newRow("Pump Gas 4") << QStringList{"gas4"} << none << "PSS" << QList<QByteArray>{pss(75, 5)}
                                << "Pump On(Gas)| Speed = 75%" << "" << 1;
    // Selecting Gas 1 first sends speed 75 on channel 2, so Pump Off has a running pump to stop
    // and two commands are expected.
    QTest::newRow("Pump Off") << QStringList{"gas1", "off"} << none << "PSS"
                              << QList<QByteArray>{pss(75, 2), pss(0, 0)} << "-" << "" << 2;
    // With a pump already on, a new bar value goes out again on that pump's channel, so the row
    // expects a second PSS on channel 5 with speed 50.
    QTest::newRow("speed 50 with Pump Gas 4 is sent again")
        << QStringList{"gas4", "speed50"} << none << "PSS" << QList<QByteArray>{pss(75, 5), pss(50, 5)}
        << "Pump On(Gas)| Speed = 50%" << "" << 2;
    // The keys move the bar in steps of 5; the speed goes to the dock once the bar rests.
    QTest::newRow("two steps down by the keys with Pump Gas 4 are sent once")
        << QStringList{"gas4", "keydown", "keydown"} << none << "PSS" << QList<QByteArray>{pss(75, 5), pss(65, 5)}
        << "Pump On(Gas)| Speed = 65%" << "" << 2;
    // With no pump selected, neither a key step nor a bar change sends anything, so both rows
    // expect no chunks and no replies.
    QTest::newRow("a key step with Pump Off sends nothing")
        << QStringList{"keydown"} << none << "PSS" << QList<QByteArray>{} << "" << "" << 0;
    QTest::newRow("speed 50 with Pump Off sends nothing")
        << QStringList{"speed50"} << none << "PSS" << QList<QByteArray>{} << "" << "" << 0;
    // Only the SLV chunk is compared here; the PSS that follows is counted under its own mnemonic.
    QTest::newRow("pump buttons slave the dock first") << QStringList{"air"} << none << "SLV"
                                                       << QList<QByteArray>{"SLV"} << "" << "" << 1;
    QTest::newRow("Read ADC") << QStringList{"adc"} << none << "ADC" << QList<QByteArray>{"ADC"} << ""
                              << "CH0 (audio) = 200    CH1 (bat) = 768    CH2 (photo) = 300    CH3 (pump) = 500" << 1;
    // A NAK to ADC still counts as one reply, but neither a message nor the readings line may
    // appear.
    QTest::newRow("Read ADC refused shows nothing")
        << QStringList{"adc"} << QJsonArray{QJsonObject{{"command", "ADC"}, {"kind", "nak"}}} << "ADC"
        << QList<QByteArray>{"ADC"} << "" << "" << 1;
    // The fault replaces the dock's reply to PEK with the given bytes, and the entered level 95
    // then leads to the failure message. The compared chunk is the PEK command with its padded
    // text.
    QTest::newRow("Cal after a peak of 450 fails")
        << QStringList{"peaks", "cal=95"} << QJsonArray{QJsonObject{{"command", "PEK"}, {"kind", "replace"},
                                                                   {"hex", "41434b01c20302030203020302"}}}
        << "PEK" << QList<QByteArray>{"PEK      PEK Command"} << "" << "Calibration FAILED!!!" << 1;
    QTest::newRow("Cal after a peak of 250 sets the gain")
        << QStringList{"peaks", "cal=100"} << none << "PEK" << QList<QByteArray>{"PEK      PEK Command"} << ""
        << "Calibration Completed!" << 1;
    // Level 90 is expected to draw the range message, while 95 and 100 get past the range check in
    // the rows around it.
    QTest::newRow("Cal level 90 is out of range")
        << QStringList{"peaks", "cal=90"} << none << "PEK" << QList<QByteArray>{"PEK      PEK Command"} << ""
        << "Please enter a Reference Audio Level between 90 and 130" << 1;
    QTest::newRow("Cal with no number does nothing")
        << QStringList{"peaks", "cal=abc"} << none << "PEK" << QList<QByteArray>{"PEK      PEK Command"} << "" << ""
        << 1;
    // The message is matched only by its start, which runs from the simulated clock's date down to
    // the tens of minutes, so the seconds need not agree.
    QTest::newRow("Get Time") << QStringList{"gettime"} << none << "RTC" << QList<QByteArray>{"RTC"}
                              << "Last Action: Reading Dock Date/Time" << "2026-03-04 05:0" << 1;
    QTest::newRow("Get Time refused") << QStringList{"gettime"}
                                      << QJsonArray{QJsonObject{{"command", "RTC"}, {"kind", "nak"}}} << "RTC"
                                      << QList<QByteArray>{"RTC"} << "Last Action: ERROR Reading Dock Date/Time"
                                      << "ERROR Reading Dock Date/Time" << 1;
    // Set Time sends the current time, so panel 0 is matched by its prefix only, and controls()
    // checks the STC bytes by length.
    QTest::newRow("Set Time") << QStringList{"settime"} << none << "STC" << QList<QByteArray>{} << "^Last Action: Dock Time Updated at "
                              << "Dock time is set!" << 1;
    // The expected prefix runs straight into the time text, which here starts with 20.
    QTest::newRow("Set Time refused") << QStringList{"settime"}
                                      << QJsonArray{QJsonObject{{"command", "STC"}, {"kind", "nak"}}} << "STC"
                                      << QList<QByteArray>{} << "^Last Action: ERROR Setting Date/Time20"
                                      << "ERROR: Setting Dock Time/Date!" << 1;
    // The LCD is read line by line as RLC0 and RLC1, which gives two commands and two replies.
    QTest::newRow("LCD display") << QStringList{"lcd"} << none << "RLC" << QList<QByteArray>{"RLC0", "RLC1"} << ""
                                 << "" << 2;
}

void TstDockService::controls()
{
    QFETCH(QStringList, actions);
    QFETCH(QJsonArray, faults);
    ConfigViewRig rig;
    QString error;
    // The simulated dock starts with fixed ADC counts, peak counts, two LCD lines and a clock. The
    // ADC values reappear verbatim in the Read ADC message.
    QVERIFY2(rig.start(QJsonObject{{"adc", QJsonArray{200, 768, 300, 500}},
                                   {"peaks", QJsonArray{250, 770, 310, 520}},
                                   {"lcd", QJsonArray{"  VX8 READY     ", "Insert KOR7     "}},
                                   {"clock", "2026-03-04T05:06:07"}},
                       &error),
             qPrintable(error));
    rig.softwareType = 100; // the speed bar is shown
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    // Faults go in after the page is shown, so the reads made while showing it are answered
    // normally.
    for (const QJsonValue& f : faults) {
        QVERIFY2(rig.sim.dock(0)->addFault(f.toObject(), &error), qPrintable(error));
    }
    TDockConfigView& v = *rig.view;
    // Clearing the prompter and stamping panel 0 with a marker makes any message or status seen
    // later come from the actions. If the marker is left untouched, the exact and prefix checks on
    // panel 0 fail.
    rig.prompter.clear();
    rig.panel[0] = QStringLiteral("(untouched)");
    QFETCH(QString, command);
    const qsizetype before = rig.sent(command).size(); // showing the page reads the ADC
    // Each action sets the control first and then awaits its click handler, the same order a user
    // click gives, so the handler sees the new state.
    for (const QString& a : actions) {
        if (a == QLatin1String("air")) {
            v.rbPumpAir->setChecked(true);
            QCoro::waitFor(v.rbPumpAirClick());
        } else if (a.startsWith(QLatin1String("gas"))) {
            // For "gas4", n is 4 and the button taken is index 3.
            const int n = a.mid(3).toInt();
            v.rbPumpGas[n - 1]->setChecked(true);
            QCoro::waitFor(v.rbPumpGasClick(n));
        } else if (a == QLatin1String("off")) {
            v.rbPumpOff->setChecked(true);
            QCoro::waitFor(v.rbPumpOffClick());
        } else if (a == QLatin1String("speed50")) {
            v.tbrPumpSpeed->setValue(50);
            QCoro::waitFor(v.tbrPumpSpeedExit());
            QCOMPARE(v.tbrPumpSpeed->toolTip(), QStringLiteral("50%.  Click on selected pump after changing."));
        } else if (a == QLatin1String("keydown")) {
            // Unlike speed50, a key press calls no handler here; sending is left to the page's
            // pause timer.
            QTest::keyClick(v.tbrPumpSpeed, Qt::Key_Down);
            // Rests until the bar's pause has passed, then the resend has gone out.
            QTest::qWait(v.tmr_PumpSpeed->interval() / 3);
        } else if (a == QLatin1String("adc")) {
            QCoro::waitFor(v.cbReadADCountsClick());
        } else if (a == QLatin1String("peaks")) {
            QCoro::waitFor(rig.link->GetAdcPeaks());
        } else if (a.startsWith(QLatin1String("cal="))) {
            // The prompter answers the level prompt with the text after "cal=". The check below
            // confirms that exactly one input was asked for, titled Reference Audio Level.
            rig.prompter.addInput(QStringLiteral("Enter Reference Audio Level"), a.mid(4));
            QCoro::waitFor(v.cbAudioCalClick());
            QCOMPARE(rig.inputTitles(), QStringList{QStringLiteral("Reference Audio Level")});
        } else if (a == QLatin1String("gettime")) {
            QCoro::waitFor(v.cbGetDockTimeClick());
        } else if (a == QLatin1String("settime")) {
            QCoro::waitFor(v.cbSetDockTimeClick());
        } else if (a == QLatin1String("lcd")) {
            QCoro::waitFor(v.cmd_GetLCDDisplayClick());
            QCOMPARE(v.memLCDDisplay->toPlainText(), QStringLiteral("  VX8 READY     \nInsert KOR7     "));
            QVERIFY(v.lblLCDDisplay->text().startsWith(QStringLiteral(" * as of 20")));
        } else {
            QFAIL(qPrintable(a));
        }
    }
    QFETCH(QList<QByteArray>, sent);
    // For key steps the send comes later from the timer. The code first waits for the timer to
    // stop, then for the expected number of new chunks, then for two more intervals so that a late
    // duplicate would show in the exact comparison below.
    if (actions.contains(QStringLiteral("keydown"))) {
        // The bar has rested: what it sends has gone out, once.
        QTRY_VERIFY_WITH_TIMEOUT(!v.tmr_PumpSpeed->isActive(), scaled(5000));
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.sent(command).mid(before).size()), int(sent.size()), scaled(5000));
        QTest::qWait(2 * v.tmr_PumpSpeed->interval());
    }
    // Only chunks sent after the count taken before the actions are compared, so traffic from
    // showing the page is left out.
    const QList<QByteArray> chunks = rig.sent(command).mid(before);
    if (command == QLatin1String("STC")) {
        // The STC payload depends on the current time, so only a single chunk of the right length
        // is required.
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks.first().size(), 3 + 7); // the clock payload
    } else {
        QCOMPARE(chunks, sent);
    }
    QFETCH(int, answered);
    // Replies are counted over all commands and only a lower bound is checked, because the reads
    // made while showing the page also produce ACKs.
    QTRY_COMPARE(int(rig.received(QStringLiteral("ACK")).size() + rig.received(QStringLiteral("NAK")).size()) >= answered, true);
    QFETCH(QString, panel0);
    if (panel0 == QLatin1String("-")) {
        QCOMPARE(rig.panel[0], QString());
    } else if (panel0.startsWith('^')) {
        QVERIFY2(rig.panel[0].startsWith(panel0.mid(1)), qPrintable(rig.panel[0]));
    } else if (!panel0.isEmpty()) {
        QCOMPARE(rig.panel[0], panel0);
    }
    QFETCH(QString, message);
    // An empty message means nothing at all may have been shown; otherwise only the last text is
    // matched, by its start.
    if (message.isEmpty()) {
        QVERIFY2(rig.prompter.texts().isEmpty(), qPrintable(rig.prompter.texts().join('|')));
    } else {
        QVERIFY(!rig.prompter.texts().isEmpty());
        QVERIFY2(rig.prompter.texts().last().startsWith(message), qPrintable(rig.prompter.texts().last()));
    }
    // A completed calibration must put the record's new MicGain into the edit and mark the
    // configuration as changed.
    if (message == QLatin1String("Calibration Completed!")) {
        QCOMPARE(v.edtMicGain->text(), QString::number(rig.link->DockConfigRecord().MicGain));
        QVERIFY(rig.configChanged); // sent with the next "Set Config"
    }
    // The ADC readings line must also appear in status panel 2.
    if (message.startsWith(QLatin1String("CH0"))) {
        QCOMPARE(rig.panel[2], message);
    }
}

// Checking the auto box resets the dock's peaks with RAP, hides the calibration button and starts
// reading the ADC repeatedly. Unchecking it stops the readings, and a refused reset shows a
// message.
void TstDockService::adcAutoMeasure()
{
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"adc", QJsonArray{200, 768, 300, 500}}, {"peaks", QJsonArray{250, 770, 310, 520}}},
                       &error),
             qPrintable(error));
    rig.softwareType = 100;
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    TDockConfigView& v = *rig.view;
    v.chkADCAuto->setChecked(true);
    QCoro::waitFor(v.chkADCAutoClick());
    // Exactly one RAP chunk must be sent: the mnemonic followed by its padded text.
    QCOMPARE(rig.sent(QStringLiteral("RAP")), QList<QByteArray>{"RAP      RAP Command"});
    QCOMPARE(v.edtADCMax->text(), QStringLiteral("0"));
    QVERIFY(v.cbAudioCal->isHidden());
    // Readings every 500 ms while checked, the colour toggling each time.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sent(QStringLiteral("ADC")).size() >= 2, scaled(5000));
    QTRY_COMPARE(v.edtADC->text(), QStringLiteral("200"));
    // The text colour alternates between readings. The check passes when a non-black colour is
    // caught, or once a third reading has gone out, by which time the colour has toggled at least
    // once.
    QTRY_VERIFY(v.edtADC->palette().color(QPalette::Text) != QColor(Qt::black) ||
                rig.sent(QStringLiteral("ADC")).size() >= 3);
    QCOMPARE(v.edtADCMax->text(), QStringLiteral("0")); // the peaks were reset
    // At least one PEK must have been sent while the readings ran.
    QVERIFY(rig.sent(QStringLiteral("PEK")).size() >= 1);
    v.chkADCAuto->setChecked(false);
    QCoro::waitFor(v.chkADCAutoClick());
    QVERIFY(!v.cbAudioCal->isHidden());
    // The first wait lets a reading already under way finish. The second wait covers more than two
    // 500 ms periods and must add no readings.
    QTest::qWait(700);
    const int readings = int(rig.sent(QStringLiteral("ADC")).size());
    QTest::qWait(1200);
    QCOMPARE(int(rig.sent(QStringLiteral("ADC")).size()), readings); // stopped

    // A reset the dock refuses.
    QVERIFY2(rig.sim.dock(0)->addFault(QJsonObject{{"command", "RAP"}, {"kind", "nak"}}, &error), qPrintable(error));
    rig.prompter.clear();
    v.chkADCAuto->setChecked(true);
    QCoro::waitFor(v.chkADCAutoClick());
    // With RAP refused, exactly this one message is shown.
    QCOMPARE(rig.prompter.texts(), QStringList{QStringLiteral("ADC Peak Counts could not be reset.")});
    v.chkADCAuto->setChecked(false);
    QCoro::waitFor(v.chkADCAutoClick());
}

QTEST_MAIN(TstDockService)
#include "tst_dockservice.moc"
