// The "Dock" page against a simulated dock: what each control shows of the configuration and
// what "Set Config" writes back, the timed-test, PIN and after-test rules, choosing a gas type
// for an inlet, the rights check, and the bytes that reach the dock.
#include "ConfigViewRig.h"
#include "PgTestServer.h"
#include "docklink/DockCodec.h"
#include "gasconfig/GasConfigurationFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

using namespace vx8;
using vx8::test::ConfigViewRig;
using vx8::test::scaled;

namespace {

// Builds the JSON array of setting-flag names that the simulator takes as SettingFlags.
QJsonArray flags(std::initializer_list<const char*> names)
{
    QJsonArray a;
    for (const char* n : names) {
        a.append(QString::fromLatin1(n));
    }
    return a;
}

// Solenoids and gases 1 and 2 plus Ethernet. The dock lambda in showAndKeep_data uses these flags
// when a row gives none, and setConfigWritesExactlyTheEdits uses them as well.
const QJsonArray kTwoInlets = flags({"Sol1Installed", "Sol2Installed", "Gas1Enabled", "Gas2Enabled", "EthernetInstalled"});

// The offsets of a configuration image where two images differ.
QList<int> differences(const QByteArray& a, const QByteArray& b)
{
    // Only the common length is compared, so extra bytes at the end of the longer image are never
    // reported. For example, "abc" against "abd" gives {2}.
    QList<int> out;
    for (int i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            out << i;
        }
    }
    return out;
}

// Both ends are inclusive: within(7, 4, 7) is true and within(8, 4, 7) is false.
bool within(int offset, int first, int last)
{
    return offset >= first && offset <= last;
}

} // namespace

// Each slot builds its own ConfigViewRig, so simulator, page and prompter start fresh.
// installLogin, however, sets a rights context that lasts beyond the slot, so each slot that
// depends on a login installs one first.
class TstDockConfigView : public QObject
{
    Q_OBJECT
private slots:
    void showAndKeep_data();
    void showAndKeep();
    void timedTestEdits_data();
    void timedTestEdits();
    void pinRules();
    void afterTestingQuestions_data();
    void afterTestingQuestions();
    void chooseGasType_data();
    void chooseGasType();
    void outOfRangeInletRestoredAndWritten();
    void rangesFromTheDatabase_data();
    void rangesFromTheDatabase();
    void setConfigWritesExactlyTheEdits();
    void setConfigRefused_data();
    void setConfigRefused();
    void setConfigFailureKeepsTheMark_data();
    void setConfigFailureKeepsTheMark();
    void changeConfigReadsAgain();
    void setDefaults();
    void advancedButton();
    void clearDockEeprom_data();
    void clearDockEeprom();
    void clearDockEepromRetries_data();
    void clearDockEepromRetries();
};

// The first columns describe what the shown page must look like; the columns that start with kept
// hold what CopyPageToRecord leaves in the link's record.
void TstDockConfigView::showAndKeep_data()
{
    QTest::addColumn<QJsonObject>("dock");
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<QString>("typedPumpFlow"); // "" leaves the edit alone
    QTest::addColumn<bool>("timedShown");
    QTest::addColumn<QString>("time1Text");
    QTest::addColumn<bool>("serialEditable");
    QTest::addColumn<bool>("advancedEnabled");
    QTest::addColumn<int>("tabsShown");
    QTest::addColumn<QString>("battery");
    QTest::addColumn<bool>("batteryLow");
    QTest::addColumn<QString>("prompt"); // part of the one message shown, "" none
    QTest::addColumn<int>("irdaIndex");
    QTest::addColumn<int>("audioIndex");
    QTest::addColumn<int>("calIndex");
    QTest::addColumn<QString>("afterTest");
    // What "Set Config" writes (copied into the record).
    QTest::addColumn<int>("keptAudioSpan");
    QTest::addColumn<int>("keptAudioMin");
    QTest::addColumn<int>("keptCalInterval");
    QTest::addColumn<qint64>("keptTime1");
    QTest::addColumn<int>("keptPumpFlow");
    QTest::addColumn<int>("keptLowFlow");

    // The largest qint32. The rows expect this value as the stored time whenever a timed test is
    // off.
    const qint64 off = 2147483647;
    // Fills in kTwoInlets unless the row brings its own SettingFlags. Firmware defaults to 756.
    // The low-battery row changes only the second adc value (768 to 500), which moves the battery
    // text from 3.00 to 1.95 volts.
    auto dock = [](QJsonObject config, int firmware = 756, QJsonArray adc = QJsonArray{200, 768, 300, 500}) {
        if (!config.contains(QStringLiteral("SettingFlags"))) {
            config[QStringLiteral("SettingFlags")] = kTwoInlets;
        }
        return QJsonObject{{"firmwareVersion", firmware}, {"adc", adc}, {"configuration", config}};
    };
    // AutoBumpTime1 450 is in minutes: 450 / 60 = 7 remainder 30, shown as "07:30".
    // ResumeInstrumentON makes the after-test choice read "On".
    const QJsonObject timed{{"AutoBumpTime1", 450},
                            {"SettingFlags", flags({"Sol1Installed", "Sol2Installed", "AutoTimeCal1", "ResumeInstrumentON"})},
                            {"LowFlowPoint", 21}};
    QTest::newRow("Normal, firmware 756: timed tests shown")
        << dock(timed) << 10 << "" << true << "07:30" << false << false << 2 << "3.00 volts" << false << "" << 5 << 1
        << 29 << "On" << 5 << 90 << 30 << qint64(450) << 50 << 21;
    // The record holds the same 450 here, but at firmware 755 the group is hidden and the time is
    // kept as off.
    QTest::newRow("firmware 755: no timed tests, all written as off")
        << dock(timed, 755) << 10 << "" << false << "" << false << false << 2 << "3.00 volts" << false << "" << 5 << 1
        << 29 << "On" << 5 << 90 << 30 << off << 50 << 21;
    // Software types 100 and 999 differ from type 10 only in the editable serial, the enabled
    // advanced group and all four inlet tabs.
    QTest::newRow("SHOP: serial and advanced fields editable, every inlet shown")
        << dock(timed) << 100 << "" << true << "07:30" << true << true << 4 << "3.00 volts" << false << "" << 5 << 1
        << 29 << "On" << 5 << 90 << 30 << qint64(450) << 50 << 21;
    QTest::newRow("QC: serial editable, every inlet shown")
        << dock(timed) << 999 << "" << true << "07:30" << true << true << 4 << "3.00 volts" << false << "" << 5 << 1
        << 29 << "On" << 5 << 90 << 30 << qint64(450) << 50 << 21;
    // 1440 = 24 * 60 is the first minute past 23:59, so the edit stays empty and the time is kept
    // as off.
    QTest::newRow("time above 1439 is off")
        << dock(QJsonObject{{"AutoBumpTime1", 1440}}) << 10 << "" << true << "" << false << false << 2 << "3.00 volts"
        << false << "" << 5 << 1 << 29 << "No Change" << 5 << 90 << 30 << off << 50 << 21;
    // Of these rows, only this one expects a message: AudioMin 200 is reported, and 90 is kept in
    // its place.
    QTest::newRow("Audio Min out of range set to the default")
        << dock(QJsonObject{{"AudioMin", 200}}) << 10 << "" << true << "" << false << false << 2 << "3.00 volts"
        << false << "The Audio Min testing parameter is out of range(200). This will cause errors" << 5 << 1 << 29
        << "No Change" << 5 << 90 << 30 << off << 50 << 21;
    // Span 4 selects combo index 0 and is written back as 3, so the value shown and the value
    // stored differ.
    QTest::newRow("Audio span 4 shown as Industrial - Noisy, written as 3")
        << dock(QJsonObject{{"AudioSpan", 4}}) << 10 << "" << true << "" << false << false << 2 << "3.00 volts"
        << false << "" << 5 << 0 << 29 << "No Change" << 3 << 90 << 30 << off << 50 << 21;
    // Intervals outside the list show the 30 entry (index 29) but leave the stored value
    // unchanged. In range, the rows give index = interval - 1, so 90 gives 89.
    QTest::newRow("calibration interval 0 shows 30, kept")
        << dock(QJsonObject{{"CalInterval", 0}}) << 10 << "" << true << "" << false << false << 2 << "3.00 volts"
        << false << "" << 5 << 1 << 29 << "No Change" << 5 << 90 << 0 << off << 50 << 21;
    QTest::newRow("calibration interval 200 shows 30, kept")
        << dock(QJsonObject{{"CalInterval", 200}}) << 10 << "" << true << "" << false << false << 2 << "3.00 volts"
        << false << "" << 5 << 1 << 29 << "No Change" << 5 << 90 << 200 << off << 50 << 21;
    QTest::newRow("calibration interval 90 with its check")
        << dock(QJsonObject{{"CalInterval", 90},
                            {"SettingFlags", flags({"Sol1Installed", "Sol2Installed", "UseCal_Interval", "ResumeInstrumentOFF"})}})
        << 10 << "" << true << "" << false << false << 2 << "3.00 volts" << false << "" << 5 << 1 << 89 << "Off" << 5
        << 90 << 90 << off << 50 << 21;
    QTest::newRow("low backup battery")
        << dock(QJsonObject{}, 756, QJsonArray{200, 500, 300, 500}) << 10 << "" << true << "" << false << false << 2
        << "1.95 volts" << true << "" << 5 << 1 << 29 << "No Change" << 5 << 90 << 30 << off << 50 << 21;
    QTest::newRow("infrared speed 9600")
        << dock(QJsonObject{{"IrDASpeedMask", 3}}) << 10 << "" << true << "" << false << false << 2 << "3.00 volts"
        << false << "" << 1 << 1 << 29 << "No Change" << 5 << 90 << 30 << off << 50 << 21;
    // Pump flow is 50 when nothing is typed. A typed 12 is written as 30.
    QTest::newRow("pump flow 12 typed is written as 30")
        << dock(QJsonObject{}) << 10 << "12" << true << "" << false << false << 2 << "3.00 volts" << false << "" << 5
        << 1 << 29 << "No Change" << 5 << 90 << 30 << off << 30 << 21;
    QTest::newRow("SHOP keeps the low-flow point")
        << dock(QJsonObject{{"LowFlowPoint", 40}}) << 100 << "" << true << "" << true << true << 4 << "3.00 volts"
        << false << "" << 5 << 1 << 29 << "No Change" << 5 << 90 << 30 << off << 50 << 40;
}

// softwareType is set after start() but before the page is shown; this works because the Context
// callback reads the field each time it is called.
void TstDockConfigView::showAndKeep()
{
    QFETCH(QJsonObject, dock);
    QFETCH(int, softwareType);
    QFETCH(QString, typedPumpFlow);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(dock, &error), qPrintable(error));
    rig.softwareType = softwareType;
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    TDockConfigView& v = *rig.view;

    QTEST(!v.gbTimedBumpCal->isHidden(), "timedShown");
    QTEST(v.edtAutoBump[0]->text(), "time1Text");
    QTEST(!v.edtDockSerialNum->isReadOnly(), "serialEditable");
    QCOMPARE(v.edtDockSerialNum->text(), QStringLiteral("10001"));
    QTEST(v.gbDockAdvanced->isEnabled(), "advancedEnabled");
    // The LCD group is enabled exactly when the advanced group is not.
    QCOMPARE(v.gbLCDDisplay->isEnabled(), !v.gbDockAdvanced->isEnabled());
    int tabs = 0;
    // For each of the four inlets, the pump-gas radio button is visible exactly when that inlet's
    // tab is visible.
    for (int i = 0; i < 4; ++i) {
        tabs += v.pgcGasSetup->isTabVisible(i) ? 1 : 0;
        QCOMPARE(!v.rbPumpGas[i]->isHidden(), v.pgcGasSetup->isTabVisible(i));
    }
    QTEST(tabs, "tabsShown");
    QTEST(v.edtBattery->text(), "battery");
    QFETCH(bool, batteryLow);
    // A low battery is shown in two ways at once: a red background and a tooltip that starts with
    // the warning text.
    QCOMPARE(v.edtBattery->palette().color(QPalette::Base) == QColor(Qt::red), batteryLow);
    QCOMPARE(v.edtBattery->toolTip().startsWith(QStringLiteral("Memory backup battery is too low.")), batteryLow);
    QFETCH(QString, prompt);
    // The prompter records every message. An empty prompt column therefore means that no message
    // was shown at all.
    const QStringList texts = rig.prompter.texts();
    if (prompt.isEmpty()) {
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
    } else {
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains(prompt), qPrintable(texts.first()));
    }
    QTEST(v.cboIrDAConnectSpeed->currentIndex(), "irdaIndex");
    QTEST(v.cboAudioSensitivity->currentIndex(), "audioIndex");
    QTEST(v.cboDockCalInterval->currentIndex(), "calIndex");
    QFETCH(QString, afterTest);
    QCOMPARE(qobject_cast<QRadioButton*>(v.rd_OnAfterTesting->group()->checkedButton())->text(), afterTest);
    QCOMPARE(v.cmd_Ethernet->isEnabled(), rig.link->EthernetInstalled());
    QVERIFY(v.cmd_Email->isHidden() && !v.cmd_Email->isEnabled());
    QVERIFY(v.cbSetConfig->isEnabled());
    QVERIFY(!v.cbGetConfig->isEnabled());
    QCOMPARE(rig.panel[0], QStringLiteral("Last Action: Dock Configuration Received and Displayed..."));
    QCOMPARE(rig.panel[1], QStringLiteral("ETHERNET"));
    // Loading values into the controls must not mark the configuration as edited.
    QVERIFY(!rig.configChanged); // showing is not editing

    if (!typedPumpFlow.isEmpty()) {
        v.edtDockPumpFlow->setText(typedPumpFlow);
    }
    // Copies the page into the link's record without sending anything, so the kept values can be
    // read straight from that record.
    v.CopyPageToRecord();
    const DockConfigRecord& r = rig.link->DockConfigRecord();
    QTEST(int(r.AudioSpan), "keptAudioSpan");
    QTEST(int(r.AudioMin), "keptAudioMin");
    QTEST(int(r.CalInterval), "keptCalInterval");
    QTEST(qint64(r.AutoBumpTime1), "keptTime1");
    QTEST(int(r.PumpFlow), "keptPumpFlow");
    QTEST(int(r.LowFlowPoint), "keptLowFlow");
    QCOMPARE(r.SerialNumber, 10001u);
}

// Typed text, then text after editing, then stored minutes. Examples: "730" becomes 7 * 60 + 30 =
// 450, "2359" becomes 1439, and a single digit "5" is 5 minutes. Hour 24, minute 60, five digits
// or an empty edit mean off.
void TstDockConfigView::timedTestEdits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("kept");
    const qint64 off = 2147483647;
    QTest::newRow("three digits") << "730" << "07:30" << qint64(450);
    QTest::newRow("four digits") << "2359" << "23:59" << qint64(1439);
    QTest::newRow("with separator") << "06:05" << "06:05" << qint64(365);
    QTest::newRow("one digit is minutes") << "5" << "00:05" << qint64(5);
    QTest::newRow("hour 24 is off") << "2460" << "" << off;
    QTest::newRow("minute 60 is off") << "1060" << "" << off;
    QTest::newRow("five digits are off") << "12345" << "" << off;
    QTest::newRow("empty is off") << "" << "" << off;
}

void TstDockConfigView::timedTestEdits()
{
    QFETCH(QString, typed);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.startShown(QJsonObject{{"firmwareVersion", 756}}, &error), qPrintable(error));
    QLineEdit* e = rig.view->edtAutoBump[1];
    // setText does not emit editingFinished, so the signal is emitted by hand to run the page's
    // reformatting.
    e->setText(typed);
    emit e->editingFinished();
    QTEST(e->text(), "shown");
    rig.view->CopyPageToRecord();
    // The second edit maps to AutoBumpTime2.
    QTEST(qint64(rig.link->DockConfigRecord().AutoBumpTime2), "kept");

    // Keys other than digits and the separator are refused.
    e->clear();
    e->setFocus();
    QTest::keyClicks(e, QStringLiteral("1a2:b3"));
    // The letters "a" and "b" are dropped as they are typed, while the digits and the colon pass.
    QCOMPARE(e->text(), QStringLiteral("12:3"));
}

// Clicking the PIN check clears and disables the write-PIN box. A second click enables it again
// but leaves it unchecked and clears the status label.
void TstDockConfigView::pinRules()
{
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"configuration", QJsonObject{{"AccessPIN", 1234},
                                                                   {"SettingFlags", flags({"Sol1Installed", "WritePIN"})}}}},
                       &error),
             qPrintable(error));
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    TDockConfigView& v = *rig.view;
    QCOMPARE(v.edtPIN->text(), QStringLiteral("1234"));
    QVERIFY(v.chkWritePIN->isChecked() && v.chkWritePIN->isEnabled());
    QCOMPARE(v.lblPINStatus->text(), QStringLiteral("PIN Lock Writing Enabled"));

    v.chkCheckPIN->click();
    QVERIFY(!v.chkWritePIN->isChecked());
    QVERIFY(!v.chkWritePIN->isEnabled());
    QCOMPARE(v.lblPINStatus->text(), QStringLiteral("PIN Lock Enabled"));
    QVERIFY(rig.configChanged);
    // Leading zeros are ignored: "0042" is stored as 42.
    v.edtPIN->setText(QStringLiteral("0042"));
    v.CopyPageToRecord();
    QCOMPARE(rig.link->DockConfigRecord().AccessPIN, quint16(42));
    QVERIFY(rig.link->CheckPIN());
    QVERIFY(!rig.link->WritePIN());

    v.chkCheckPIN->click();
    QVERIFY(v.chkWritePIN->isEnabled());
    QCOMPARE(v.lblPINStatus->text(), QString());
    v.CopyPageToRecord();
    QVERIFY(!rig.link->CheckPIN());
}

// Each answer becomes one prompter rule that matches "WARNING:". bit6 and bit7 are read back as
// ResumeInstrumentOFF and ResumeInstrumentON.
void TstDockConfigView::afterTestingQuestions_data()
{
    QTest::addColumn<QStringList>("clicks");  // "On", "Off", "No Change"
    QTest::addColumn<QStringList>("answers"); // answer of each question asked, in order
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("final");
    QTest::addColumn<bool>("bit6");
    QTest::addColumn<bool>("bit7");
    QTest::newRow("On accepted") << QStringList{"On"} << QStringList{"Yes"} << 1 << "On" << false << true;
    QTest::newRow("On declined goes back to Off") << QStringList{"On"} << QStringList{"No"} << 1 << "Off" << true << false;
    QTest::newRow("On asked once since the start-up")
        << QStringList{"On", "Off", "On"} << QStringList{"Yes"} << 1 << "On" << false << true;
    QTest::newRow("No Change asked every time")
        << QStringList{"No Change", "Off", "No Change"} << QStringList{"Yes", "Yes"} << 2 << "No Change" << false << false;
    QTest::newRow("No Change declined goes back to Off")
        << QStringList{"No Change"} << QStringList{"No"} << 1 << "Off" << true << false;
}

void TstDockConfigView::afterTestingQuestions()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, answers);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"configuration", QJsonObject{{"SettingFlags", flags({"Sol1Installed", "ResumeInstrumentOFF"})}}}},
                       &error),
             qPrintable(error));
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    // Marks the start of a start-up. The row "On asked once since the start-up" expects the
    // question for On only once after this call, even when On is clicked twice.
    rig.view->StartUpBegan();
    for (const QString& a : answers) {
        rig.prompter.addRule(QStringLiteral("WARNING:"), a == QLatin1String("Yes") ? Prompter::Yes : Prompter::No);
    }
    TDockConfigView& v = *rig.view;
    for (const QString& c : clicks) {
        QRadioButton* b = c == QLatin1String("On") ? v.rd_OnAfterTesting
                          : c == QLatin1String("Off") ? v.rd_OffAfterTesting
                                                       : v.rb_InstrModeNoChange;
        b->click();
    }
    // Counts every record the prompter kept, so any other message would break the count too.
    QTEST(int(rig.prompter.records().size()), "questions");
    QFETCH(QString, final);
    QCOMPARE(qobject_cast<QRadioButton*>(v.rd_OnAfterTesting->group()->checkedButton())->text(), final);
    QTEST(rig.link->ResumeInstrumentOFF(), "bit6");
    QTEST(rig.link->ResumeInstrumentON(), "bit7");
    // The edited mark is set unless the final choice is Off. Declined questions fall back to Off
    // and leave it unset.
    QCOMPARE(rig.configChanged, final != QLatin1String("Off"));
}

// labels and values list the concentration boxes the inlet shows after the choice, in order.
// values are display units, such as CO 50.0 ppm or O2 19.0 %.
void TstDockConfigView::chooseGasType_data()
{
    QTest::addColumn<QByteArray>("extraIni"); // appended to the example file
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("zeroAir");
    QTest::newRow("single gas") << QByteArray() << "CO Only" << true << "" << QStringList{"CO(ppm)"}
                                << QList<double>{50.0} << false;
    QTest::newRow("mixture") << QByteArray() << "Five Gas" << true << ""
                             << QStringList{"LEL(%)", "O2(%)", "CO(ppm)", "H2S(ppm)", "SO2(ppm)"}
                             << QList<double>{50.0, 19.0, 100.0, 25.0, 5.0} << false;
    QTest::newRow("CO2 selects zero air") << QByteArray() << "CO2" << true
                                          << "A gas cylinder containing 0PPM CO2 is required" << QStringList{"CO2(%)"}
                                          << QList<double>{2.5} << true;
    // An extra type whose section has the unknown code 3. It is refused with one message, and the
    // inlet stays "CO Only" with its single CO(ppm) box at 50.0.
    QTest::newRow("unknown gas code refused")
        << QByteArray("[SupportedGases]\nBad Mix=2\n[Bad MixGas]\nCO=81\nXY=3\n") << "Bad Mix" << false
        << "Invalid gas code \"3\" for XY in Bad MixGas.  The gas inlet has not been changed." << QStringList{"CO(ppm)"}
        << QList<double>{50.0} << false;
}

void TstDockConfigView::chooseGasType()
{
    QFETCH(QByteArray, extraIni);
    QFETCH(QString, type);
    QFETCH(bool, accepted);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{}, &error), qPrintable(error));
    if (!extraIni.isEmpty()) {
        // A second [SupportedGases] would be ignored: the new type goes into the first one.
        QFile f(rig.home.path(QStringLiteral("VX8GasSetup.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray content = f.readAll();
        f.close();
        const QList<QByteArray> lines = extraIni.split('\n');
        content.replace("[SupportedGases]\n", "[SupportedGases]\n" + lines[1] + "\n");
        content += "\n" + lines.mid(2).join('\n');
        QVERIFY(rig.home.writeFile(QStringLiteral("VX8GasSetup.ini"), content));
    }
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    // Inlet index 1 comes from fourValidInlets and starts as "CO Only".
    TfraGasConfiguration* inlet = rig.view->fraGasConfiguration[1];
    const InletBlock before = rig.link->DockConfigRecord().Inlets[1];
    QCOMPARE(inlet->cboDockGasType->currentText(), QStringLiteral("CO Only"));

    const int index = inlet->cboDockGasType->findText(type);
    QVERIFY(index >= 0);
    inlet->cboDockGasType->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's choice
    // would.
    emit inlet->cboDockGasType->activated(index);

    const InletBlock& after = rig.link->DockConfigRecord().Inlets[1];
    QFETCH(QString, message);
    if (message.isEmpty()) {
        QVERIFY2(rig.prompter.texts().isEmpty(), qPrintable(rig.prompter.texts().join('|')));
    } else {
        QCOMPARE(rig.prompter.texts().size(), 1);
        QVERIFY2(rig.prompter.texts().first().startsWith(message), qPrintable(rig.prompter.texts().first()));
    }
    if (accepted) {
        QCOMPARE(gassetup::inletGasTypeName(after), type);
        QVERIFY(rig.configChanged);
        QCOMPARE(rig.panel[0], QStringLiteral("Last Action: Configuration Edited [Not Saved]"));
    } else {
        // The whole block is compared, so a refused type may not leave even one component changed.
        QCOMPARE(after, before); // nothing half-built
        QCOMPARE(inlet->cboDockGasType->currentText(), QStringLiteral("CO Only"));
        QVERIFY(!rig.configChanged);
    }
    QFETCH(QStringList, labels);
    QFETCH(QList<double>, values);
    // Eight concentration slots exist; only the first labels.size() of them may be visible.
    for (int k = 0; k < 8; ++k) {
        const bool shown = k < labels.size();
        QCOMPARE(!inlet->pbsDockGasCont[k]->isHidden(), shown);
        if (shown) {
            QCOMPARE(inlet->lblDockGasCont[k]->text(), labels[k]);
            QCOMPARE(inlet->pbsDockGasCont[k]->value(), values[k]);
        }
    }
    QTEST(rig.view->chkAirInletZero->isChecked(), "zeroAir");
    // Choosing a type only edits the record in memory.
    QVERIFY(rig.sent(QStringLiteral("WEE")).isEmpty()); // nothing sent before "Set Config"
}

// The O2 value 65535 in inlet 0 is out of range. Showing the page restores the defaults, shows one
// message and writes the configuration by itself, without the Set Config button.
void TstDockConfigView::outOfRangeInletRestoredAndWritten()
{
    ConfigViewRig rig;
    QString error;
    QJsonArray inlets = test::fourValidInlets();
    inlets[0] = test::inletJson(QStringLiteral("Quad Mix"), {{21, 500}, {11, 65535}, {81, 1000}, {101, 250}});
    QVERIFY2(rig.startShown(QJsonObject{{"configuration", QJsonObject{{"Inlets", inlets}}}}, &error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return !rig.sent(QStringLiteral("WEE")).isEmpty(); }, scaled(5000)));
    QCOMPARE(rig.prompter.texts(),
             QStringList{QStringLiteral("One or more cal gas concentrations are out of range.  Default concentrations "
                                        "have been restored.  Please verify all concentrations and make changes if "
                                        "necessary.")});
    // Waits for the write to finish before the simulator's stored image is decoded.
    QVERIFY(QTest::qWaitFor([&] { return rig.link->CmdState() != TCmdState::Pending; }, scaled(5000)));
    const auto written = dock::decodeConfiguration(rig.sim.dock(0)->configuration());
    QVERIFY(written);
    // The default is stored as 180 and shown as 18.0, a factor of 10, the same as 500 and 50.0 in
    // rangesFromTheDatabase.
    QCOMPARE(int(written->Inlets[0].Concentration[1]), 180); // the default O2 value
    QCOMPARE(rig.view->fraGasConfiguration[0]->pbsDockGasCont[1]->value(), 18.0);
    // Exactly one write: the restore must not repeat itself.
    QCOMPARE(rig.sent(QStringLiteral("WEE")).size(), 1);
}

void TstDockConfigView::rangesFromTheDatabase_data()
{
    QTest::addColumn<QString>("instrumentType"); // the row asked for
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    // The seed's K7 row: co 10..5000 scaled, i.e. 1.0 to 500.0 ppm.
    QTest::newRow("range row") << "K7" << 1.0 << 500.0;
    // No row: the spin edit is free over what the record holds instead of being pinned to 0.
    QTest::newRow("no range row") << "XX" << 0.0 << 6500.0;
}

// Needs the database test server. ReadCalGasRanges is replaced before the page is shown, because
// the inlet frames take their ranges while loading.
void TstDockConfigView::rangesFromTheDatabase()
{
    QFETCH(QString, instrumentType);
    const auto& server = test::PgTestServer::instance();
    QVERIFY2(server.loaded(), qPrintable(server.error()));
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{}, &error), qPrintable(error));
    const TDBSettings settings = server.settings();
    rig.view->Context.ReadCalGasRanges = [settings, instrumentType](const QString&) {
        return TfraGasConfiguration::ReadCalGasRangesFromDatabase(settings, instrumentType);
    };
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    QDoubleSpinBox* co = rig.view->fraGasConfiguration[1]->pbsDockGasCont[0];
    QTEST(co->minimum(), "min");
    QTEST(co->maximum(), "max");
    QCOMPARE(co->value(), 50.0);
    QCOMPARE(co->decimals(), 1);
    // Set Config sends the value shown, not 0.
    rig.view->CopyPageToRecord();
    // The 50.0 shown goes back into the record as 500.
    QCOMPARE(int(rig.link->DockConfigRecord().Inlets[1].Concentration[0]), 500);
}

// e-mail settings and an administrator-level login are in place before the click, so the write
// includes the e-mail fields and is not refused.
void TstDockConfigView::setConfigWritesExactlyTheEdits()
{
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"configuration", QJsonObject{{"SettingFlags", kTwoInlets}}}}, &error), qPrintable(error));
    rig.email = dock::DockEmailSettings{true, QStringLiteral("bay@example.org"), QStringLiteral("Dock report"), {127, 0, 0, 1}};
    test::installLogin(300);
    QVERIFY(rig.readConfiguration());
    // The dock's stored image before any edit is the baseline for the byte comparison.
    const QByteArray before = rig.sim.dock(0)->configuration();
    QVERIFY(rig.show());
    TDockConfigView& v = *rig.view;

    // Three fields and one inlet.
    v.tbrLCDContrast->setValue(33);
    v.edtDockPumpFlow->setText(QStringLiteral("60"));
    v.chkO2BumpOptimize->click();
    TfraGasConfiguration* inlet = v.fraGasConfiguration[1];
    const int h2s = inlet->cboDockGasType->findText(QStringLiteral("H2S Only"));
    inlet->cboDockGasType->setCurrentIndex(h2s);
    emit inlet->cboDockGasType->activated(h2s);
    inlet->pbsDockGasCont[0]->setValue(20.0);
    QVERIFY(rig.configChanged);

    QVERIFY(QCoro::waitFor(v.cbSetConfigClick()));
    const QList<QByteArray> wee = rig.sent(QStringLiteral("WEE"));
    QCOMPARE(wee.size(), 1);
    // mid(3) drops the three-letter mnemonic and leaves the 504-byte configuration image.
    const QByteArray written = wee.first().mid(3);
    QCOMPARE(written.size(), 504);

    // Every byte that changed must fall inside a field that was edited or inside the e-mail block;
    // a change anywhere else fails with its offset.
    for (int offset : differences(before, written)) {
        const bool expected = offset == 28                   // LCD contrast
                              || offset == 422               // pump flow
                              || within(offset, 4, 7)        // setting bits: O2 bump, e-mailing
                              || within(offset, 112, 171)    // inlet 2
                              || within(offset, 318, 421);   // e-mail recipient, text, server
        QVERIFY2(expected, qPrintable(QStringLiteral("unexpected change at byte %1").arg(offset)));
    }
    const auto record = dock::decodeConfiguration(written);
    QVERIFY(record);
    QCOMPARE(int(record->LCDContrast), 33);
    QCOMPARE(int(record->PumpFlow), 60);
    QVERIFY(dock::dockSetting(record->SettingFlags, 13));
    QVERIFY(dock::dockSetting(record->SettingFlags, 12));
    QCOMPARE(gassetup::inletGasTypeName(record->Inlets[1]), QStringLiteral("H2S Only"));
    QCOMPARE(int(record->Inlets[1].GasCode[0]), 101);
    // 20.0 ppm shown is stored as 200.
    QCOMPARE(int(record->Inlets[1].Concentration[0]), 200);
    QCOMPARE(written.mid(318, 15), QByteArray("bay@example.org"));
    QCOMPARE(written.mid(368, 11), QByteArray("Dock report"));
    QCOMPARE(written.mid(418, 4), QByteArray("\x7f\x00\x00\x01", 4));
    // The recipient is zero-padded after its 15 characters up to 368, where the text field starts
    // (318 + 15 + 35 = 368).
    QCOMPARE(written.mid(318 + 15, 35), QByteArray(35, '\0'));

    // After a successful write: the edited mark is cleared, the status is not red, RegisterDock
    // has run once, Set Config is disabled, Get Config is enabled and the main group is locked.
    QVERIFY(!rig.configChanged);
    QVERIFY(!rig.statusRed);
    QCOMPARE(rig.panel[0], QStringLiteral("Last Action: Configuration Updated"));
    QVERIFY(rig.prompter.texts().contains(QStringLiteral("Dock Configuration Updated!")));
    QCOMPARE(rig.registered, 1);
    QVERIFY(!v.cbSetConfig->isEnabled());
    QVERIFY(v.cbGetConfig->isEnabled());
    QVERIFY(!v.gbDockMainInfo->isEnabled());
}

// level 0 makes installLogin answer with a wrong password. With software type 100, even a plain
// user level writes.
void TstDockConfigView::setConfigRefused_data()
{
    QTest::addColumn<int>("level"); // 0: wrong password
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain user") << int(LevelUser) << 10 << false
                                << "The User ID does not have Adminstrative Level rights to modify the Dock Configuration!";
    QTest::newRow("technician") << int(LevelTechnician) << 10 << false
                                << "The User ID does not have Adminstrative Level rights to modify the Dock Configuration!";
    QTest::newRow("wrong password") << 0 << 10 << false << "User ID and Password are not valid!";
    QTest::newRow("administrator") << int(LevelAdministrator) << 10 << true << "Dock Configuration Updated!";
    QTest::newRow("service login") << int(LevelService) << 10 << true << "Dock Configuration Updated!";
    QTest::newRow("SHOP needs no login") << int(LevelUser) << 100 << true << "Dock Configuration Updated!";
}

void TstDockConfigView::setConfigRefused()
{
    QFETCH(int, level);
    QFETCH(int, softwareType);
    QFETCH(bool, sent);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{}, &error), qPrintable(error));
    rig.softwareType = softwareType;
    // The software type is passed to the rights context too, so the login check sees the same type
    // as the page.
    test::installLogin(level, softwareType);
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    rig.view->tbrLCDContrast->setValue(40);
    QCOMPARE(QCoro::waitFor(rig.view->cbSetConfigClick()), sent);
    QCOMPARE(rig.sent(QStringLiteral("WEE")).size(), sent ? 1 : 0);
    QFETCH(QString, message);
    QVERIFY2(rig.prompter.texts().contains(message), qPrintable(rig.prompter.texts().join('|')));
    // A refused write leaves the edit marked as unsaved.
    QCOMPARE(rig.configChanged, !sent);
}

void TstDockConfigView::setConfigFailureKeepsTheMark_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::newRow("refused") << QJsonObject{{"command", "WEE"}, {"kind", "nak"}};
    QTest::newRow("not answered") << QJsonObject{{"command", "WEE"}, {"kind", "noReply"}};
}

void TstDockConfigView::setConfigFailureKeepsTheMark()
{
    QFETCH(QJsonObject, fault);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{}, &error), qPrintable(error));
    test::installLogin(300);
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    // A short timeout keeps the noReply row from waiting the full 3 seconds set in start().
    rig.link->SetCommandTimeOut(scaled(500));
    QVERIFY2(rig.sim.dock(0)->addFault(fault, &error), qPrintable(error));
    rig.view->tbrLCDContrast->setValue(41);
    QVERIFY(rig.configChanged);

    // Both faults make the click return false after exactly one WEE, with no retry.
    QVERIFY(!QCoro::waitFor(rig.view->cbSetConfigClick()));
    QCOMPARE(rig.sent(QStringLiteral("WEE")).size(), 1);
    QVERIFY(rig.prompter.texts().contains(
        QStringLiteral("ERROR:  Configuration was NOT uploaded Successfully.  Check cable connections and try again.")));
    QVERIFY(!rig.prompter.texts().contains(QStringLiteral("Dock Configuration Updated!")));
    QVERIFY(rig.configChanged); // still "[Not Saved]"
    QVERIFY(rig.statusRed);
    QVERIFY2(rig.panel[0].startsWith(QStringLiteral("Dock Configuration Failed at ")), qPrintable(rig.panel[0]));
    QVERIFY(rig.view->cbSetConfig->isEnabled()); // it can be repeated
    QVERIFY(rig.view->gbDockMainInfo->isEnabled());
    QCOMPARE(rig.registered, 0);
    // After a failure the edit stays in the record and on the page, so Set Config can simply be
    // pressed again.
    QCOMPARE(int(rig.link->DockConfigRecord().LCDContrast), 41); // the edit is still in memory
}

// A serial number of 0 makes Get Config ask for a serial number in an input box. The prompter
// answers 12345 through the rule keyed on the prompt text. sent() reads the whole transcript, so
// its counts include the traffic of startShown.
void TstDockConfigView::changeConfigReadsAgain()
{
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.startShown(QJsonObject{{"configuration", QJsonObject{{"SerialNumber", 0}}}}, &error), qPrintable(error));
    rig.prompter.addInput(QStringLiteral("Please enter the Dock Serial Number"), QStringLiteral("12345"));
    QVERIFY(QCoro::waitFor(rig.view->cbGetConfigClick()));
    QCOMPARE(rig.inputTitles(), QStringList{QStringLiteral("Dock Serial Number Out of Range")});
    QCOMPARE(rig.view->edtDockSerialNum->text(), QStringLiteral("12345"));
    QCOMPARE(rig.sent(QStringLiteral("SLV")).size(), 1);
    QCOMPARE(rig.sent(QStringLiteral("REE")).size(), 2);
    QCOMPARE(rig.panel[0], QStringLiteral("Last Action: Configuration Updated"));

    // When the read is refused, the click returns false, the error is shown on the panel and in a
    // message, and the main and gas groups stay disabled.
    QVERIFY2(rig.sim.dock(0)->addFault(QJsonObject{{"command", "REE"}, {"kind", "nak"}}, &error), qPrintable(error));
    QVERIFY(!QCoro::waitFor(rig.view->cbGetConfigClick()));
    QVERIFY(rig.prompter.texts().contains(QStringLiteral("Error Reading Dock Configuration")));
    QCOMPARE(rig.panel[0], QStringLiteral("Last Action: ERROR Reading Dock Configuration"));
    QVERIFY(!rig.view->gbDockMainInfo->isEnabled());
    QVERIFY(!rig.view->pgcGasSetup->isEnabled());
}

// Combo index 0 is the two-gas dock. Its defaults are filled in on the page only: inlets 1 and 2
// installed, only inlet 1 enabled, every inlet "Quad Mix". Nothing is sent.
void TstDockConfigView::setDefaults()
{
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.startShown(QJsonObject{}, &error), qPrintable(error));
    TDockConfigView& v = *rig.view;
    v.cboDockType->setCurrentIndex(0); // "2 Gas Dock"
    v.cbDockSetDefaults->click();
    QCOMPARE(v.edtDockPumpFlow->text(), QStringLiteral("75"));
    QCOMPARE(v.tbrLCDContrast->value(), 30);
    QCOMPARE(v.cbo_PumpLowFlow->currentText(), QStringLiteral("40"));
    QCOMPARE(v.cboIrDAConnectSpeed->currentIndex(), 5);
    QCOMPARE(v.edtMicGain->text(), QStringLiteral("85"));
    QVERIFY(v.rd_OffAfterTesting->isChecked());
    for (int n = 0; n < 4; ++n) {
        QCOMPARE(v.fraGasConfiguration[n]->cboDockGasType->currentText(), QStringLiteral("Quad Mix"));
        QCOMPARE(v.fraGasConfiguration[n]->chkGasEnabled->isChecked(), n == 0);
        QCOMPARE(v.fraGasConfiguration[n]->chkGasInstalled->isChecked(), n < 2);
    }
    QVERIFY(rig.configChanged);
    QVERIFY(rig.sent(QStringLiteral("WEE")).isEmpty());
    v.CopyPageToRecord();
    QVERIFY(rig.link->Gas1Enabled() && !rig.link->Gas2Enabled());
    QVERIFY(rig.link->Sol2Installed() && !rig.link->Sol3Installed());
}

// Showing the advanced group asks for an administrator login; with a user level it stays hidden.
// Hiding it asks for nothing, so even a wrong password hides it.
void TstDockConfigView::advancedButton()
{
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.startShown(QJsonObject{}, &error), qPrintable(error));
    TDockConfigView& v = *rig.view;
    test::installLogin(LevelUser);
    v.cmd_Advanced->click();
    QVERIFY(v.gbAccessPin->isHidden());
    QCOMPARE(v.cmd_Advanced->text(), QStringLiteral("Advanced >>"));
    test::installLogin(LevelAdministrator);
    v.cmd_Advanced->click();
    QVERIFY(!v.gbAccessPin->isHidden());
    QCOMPARE(v.cmd_Advanced->text(), QStringLiteral("<< Simple"));
    test::installLogin(0); // hiding asks nothing
    v.cmd_Advanced->click();
    QVERIFY(v.gbAccessPin->isHidden());
    QCOMPARE(v.cmd_Advanced->text(), QStringLiteral("Advanced >>"));
}

// Each row calls ClearDockEeprom(writeBack, slaveFirst, silent, 2) on a dock that holds three
// records. Clearing two leaves one. When slave mode is refused, nothing is cleared and all three
// are left.
void TstDockConfigView::clearDockEeprom_data()
{
    QTest::addColumn<bool>("writeBack");
    QTest::addColumn<bool>("slaveFirst");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("refused"); // the command the dock refuses, "" none
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("commands"); // mnemonics sent, in order
    QTest::addColumn<int>("recordsLeft");
    QTest::addColumn<QString>("message");
    QTest::newRow("download: slave, clear two, read, write back")
        << true << true << false << "" << true << QStringList{"SLV", "CLT", "REE", "WEE"} << 1 << "";
    QTest::newRow("without slaving or writing back")
        << false << false << false << "" << true << QStringList{"CLT", "REE"} << 1 << "";
    QTest::newRow("slave mode refused") << true << true << false << "SLV" << false << QStringList{"SLV"} << 3 << "";
    // (The simulated dock clears before its refusal: nothing is read or written after it.)
    QTest::newRow("clear refused") << true << true << false << "CLT" << false << QStringList{"SLV", "CLT"} << 1
                                   << "Clearing of the Dock Eeprom FAILED!";
    QTest::newRow("clear refused, silent") << true << true << true << "CLT" << false << QStringList{"SLV", "CLT"} << 1
                                           << "";
    QTest::newRow("read refused") << true << true << false << "REE" << false << QStringList{"SLV", "CLT", "REE"} << 1
                                  << "Downloading the Dock Eeprom FAILED!";
    // A refused write-back returns false without any message, while refused clearing or reading
    // reports one unless silent is set.
    QTest::newRow("write back refused") << true << true << false << "WEE" << false
                                        << QStringList{"SLV", "CLT", "REE", "WEE"} << 1 << "";
}

void TstDockConfigView::clearDockEeprom()
{
    QFETCH(bool, writeBack);
    QFETCH(bool, slaveFirst);
    QFETCH(bool, silent);
    QFETCH(QString, refused);
    ConfigViewRig rig;
    QString error;
    const QJsonArray records{QJsonObject{{"InstrumentSerial", 1}}, QJsonObject{{"InstrumentSerial", 2}},
                             QJsonObject{{"InstrumentSerial", 3}}};
    QVERIFY2(rig.start(QJsonObject{{"storedRecords", records}}, &error), qPrintable(error));
    rig.softwareType = 100;
    QVERIFY(rig.readConfiguration());
    QVERIFY(rig.show());
    if (!refused.isEmpty()) {
        QVERIFY2(rig.sim.dock(0)->addFault(QJsonObject{{"command", refused}, {"kind", "nak"}}, &error), qPrintable(error));
    }
    // Only the commands sent after this count are listed. 10001 is the serial that start() gives a
    // dock that names none.
    const qsizetype before = rig.sim.transcript().entriesFor(10001, QStringLiteral("control"), QStringLiteral("in")).size();
    QTEST(QCoro::waitFor(rig.view->ClearDockEeprom(writeBack, slaveFirst, silent, 2)), "result");
    QStringList commands;
    const auto entries = rig.sim.transcript().entriesFor(10001, QStringLiteral("control"), QStringLiteral("in"));
    for (qsizetype i = before; i < entries.size(); ++i) {
        commands << QString::fromLatin1(entries[i].bytes.left(3));
    }
    QTEST(commands, "commands");
    if (commands.contains(QStringLiteral("CLT"))) {
        // The count 2 follows the mnemonic as two bytes, high byte first.
        QCOMPARE(rig.sent(QStringLiteral("CLT")).first(), QByteArray("CLT\x00\x02", 5));
    }
    QTEST(int(rig.sim.dock(0)->storedRecords().size()), "recordsLeft");
    QFETCH(QString, message);
    QCOMPARE(rig.prompter.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // Only the first row checks that SHOP (type 100) shows the new record count.
    if (QTest::currentDataTag() == QByteArray("download: slave, clear two, read, write back")) {
        QCOMPARE(rig.view->edtDockRecordCtr->text(), QStringLiteral("1")); // SHOP shows the new count
    }
}

// failures is the number of times CLT is refused before the dock takes it, so runs is failures +
// 1. With 0 every CLT is refused, and the retries stop after seven runs.
void TstDockConfigView::clearDockEepromRetries_data()
{
    QTest::addColumn<int>("failures"); // refusals of CLT before it is taken, 0 for always
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("second run succeeds") << 1 << 2 << QStringList{};
    QTest::newRow("sixth run succeeds") << 5 << 6 << QStringList{};
    QTest::newRow("seven runs, only the last one reports")
        << 0 << 7 << QStringList{QStringLiteral("Clearing of the Dock Eeprom FAILED!")};
}

void TstDockConfigView::clearDockEepromRetries()
{
    QFETCH(int, failures);
    QFETCH(int, runs);
    ConfigViewRig rig;
    QString error;
    QVERIFY2(rig.startShown(QJsonObject{{"storedRecords", QJsonArray{QJsonObject{{"InstrumentSerial", 1}}}}}, &error),
             qPrintable(error));
    QJsonObject fault{{"command", "CLT"}, {"kind", "nak"}};
    if (failures > 0) {
        fault[QStringLiteral("count")] = failures;
    } else {
        fault[QStringLiteral("occurrence")] = 0; // every time
    }
    QVERIFY2(rig.sim.dock(0)->addFault(fault, &error), qPrintable(error));
    // The retries are driven by tmr_ClearDockEeprom. The wait lasts until the timer has stopped
    // and both the run count and the CLT count have reached the expected number.
    rig.view->StartClearDockEepromRetries();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.view->tmr_ClearDockEeprom->isActive() && rig.view->ClearDockEepromRuns() == runs &&
                                 int(rig.sent(QStringLiteral("CLT")).size()) == runs,
                             scaled(10000));
    // After a short pause the counts are checked again, to show that no further run starts once
    // the timer has stopped.
    QTest::qWait(300);
    QCOMPARE(rig.view->ClearDockEepromRuns(), runs);
    QCOMPARE(int(rig.sent(QStringLiteral("CLT")).size()), runs);
    QTEST(rig.prompter.texts(), "messages");
    // None of the retry runs writes the configuration back.
    QCOMPARE(int(rig.sent(QStringLiteral("WEE")).size()), 0);
}

QTEST_MAIN(TstDockConfigView)
#include "tst_dockconfigview.moc"
