// The options dialog, off screen, against a real registry file and a real sounds folder in a
// temporary program folder: what the controls show for stored settings, what OK stores, Cancel,
// the calibration exclusion, the lot numbers' cleaning, the printer and firmware rules, the sound
// list and its preview, and the main window's menu item and frame refresh.
#include "app/GlobalVars.h"
#include "app/MainWindow.h"
#include "app/OptionsDialog.h"
#include "app/WavePlayer.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace vx8;

namespace {

// A valid wave file: 16-bit mono PCM, `samples` samples of silence.
QByteArray waveFile(int samples = 800)
{
    // Each lambda writes its value in little-endian byte order, as the RIFF layout requires, into
    // a zeroed buffer of its own width.
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // Silence is two zero bytes per 16-bit sample, so the default 800 samples make a 1600-byte
    // data chunk.
    const QByteArray data(samples * 2, '\0');
    // The format chunk body in WAVE order: format 1 (PCM), 1 channel, 8000 samples per second,
    // 16000 bytes per second (8000 × 2), 2 bytes per frame and 16 bits per sample, 16 bytes in
    // all.
    QByteArray fmt = le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
    // The RIFF size counts everything after its own field: "WAVE", two chunk headers and their
    // bodies; with 800 samples that is 4 + 8 + 16 + 8 + 1600 = 1636.
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt + "data" +
                      le32(quint32(data.size())) + data;
    // The whole file is 8 bytes longer than the RIFF size, 1644 bytes by default;
    // waveFileCheck_data cuts and patches it at fixed offsets that follow from this layout.
    return "RIFF" + le32(quint32(body.size())) + body;
}

// A player that records what it was asked to play and plays nothing.
class RecordingPlayer : public TWavePlayer
{
public:
    // Full paths in call order; playPreview compares them with the sounds folder plus the chosen
    // name.
    QStringList played;
    // Reporting success without playing leaves the dialog waiting for the end of a sound, which
    // playPreview then signals itself.
    bool Play(const QString& path) override
    {
        played << path;
        return true;
    }
};

// The settings the dialog shows, as a freshly started program would hold them.
struct Rig
{
    // Declared first, so the temporary folder exists before the dialog is built; the dialog,
    // declared last, is destroyed first.
    test::TempHome home;
    UnattendedPrompter prompter;
    TGlobalVars vars;
    // Read by the printerInstalled callback each time it runs, so a test may change it after the
    // dialog is built.
    bool printer = true;
    // Counts only saves made through the dialog's callback; a direct SaveRegistryDefaults call
    // leaves it unchanged.
    int saves = 0;
    QList<QPair<QString, QString>> dockUpdates;
    std::unique_ptr<TfrmOptions1> dialog;

    Rig()
    {
        prompter.setEcho(false);
        vars.SettingsLoaded = true;
        vars.InstrFlashAvailable = true;
        // Two wave files differing in the case of their extension, plus a text file that soundList
        // expects the list to leave out.
        home.writeFile(QStringLiteral("Sounds/beep.wav"), waveFile());
        home.writeFile(QStringLiteral("Sounds/Alarm.WAV"), waveFile());
        home.writeFile(QStringLiteral("Sounds/readme.txt"), "not a sound");
        TfrmOptions1::Environment env;
        env.vars = &vars;
        env.prompter = &prompter;
        // The lambda reads the member at call time rather than copying it, so
        // certificatesNeedAPrinter can switch the printer off before OK.
        env.printerInstalled = [this] { return printer; };
        // Counts first, then does the real save, so OK both writes the registry file and shows up
        // in the count.
        env.saveRegistryDefaults = [this] {
            ++saves;
            return SaveRegistryDefaults(vars, prompter);
        };
        // The trailing slash matters: the tests build expected paths and messages as this folder
        // followed directly by a file name.
        env.soundsFolder = home.path(QStringLiteral("Sounds/"));
        dialog = std::make_unique<TfrmOptions1>(env);
        // Each notification is appended as a (calNow, skipCal) pair in call order, the shape
        // calibrationExclusion compares against.
        dialog->OnGlobalDockUpdate = [this](const QString& calNow, const QString& skipCal) {
            dockUpdates.append({calNow, skipCal});
        };
    }
    void show()
    {
        dialog->show();
        // Waiting until the window is exposed lets the clicks and visibility checks that follow
        // act on a shown dialog.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QString stored(const QString& name) const
    {
        return Registry(home.registryPath()).value(RegKey::Program, name).value_or(QStringLiteral("<none>"));
    }
    QByteArray registryBytes() const
    {
        QFile f(home.registryPath());
        // An unreadable or absent file yields a fixed marker, so a before-and-after comparison
        // still means something when no file was written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
};

// The main window of a program folder of its own with the options dialog its menu shows, wired as
// the program wires it; the prompter is the program's for the life of the object.
struct WindowRig
{
    // While alive, makes the given prompter the program-wide one through Prompter::setInstance and
    // clears it again on destruction.
    struct ProgramPrompter
    {
        explicit ProgramPrompter(Prompter* p) { Prompter::setInstance(p); }
        ~ProgramPrompter() { Prompter::setInstance(nullptr); }
    };
    test::TempHome home;
    UnattendedPrompter prompter;
    // Members are built in order and destroyed in reverse: the instance is set before the window
    // exists, and cleared after the window is gone but before the prompter it points to.
    ProgramPrompter programPrompter{&prompter};
    std::unique_ptr<TfrmMain> window;
    TfrmOptions1* dialog = nullptr; // owned by the window

    WindowRig()
    {
        prompter.setEcho(false);
        TfrmMain::Options o;
        // A no-op, so nothing the window hands to terminate ends the test process.
        o.terminate = [](int) {};
        o.printerInstalled = [] { return false; };
        window = std::make_unique<TfrmMain>(o);
        window->LoadRegistryDefaults();
        // No vars are given here, unlike Rig; menuItemAfterTheRightsCheck expects the dialog to
        // show what was set through GlobalVars().
        TfrmOptions1::Environment env;
        env.prompter = &prompter;
        // OK saves through the window, so the file okRefreshesEveryLiveFrame reads back is this
        // rig's own registry file.
        env.saveRegistryDefaults = [this] { return window->SaveRegistryDefaults(); };
        dialog = new TfrmOptions1(env, window.get());
        // The window's Options1 menu item shows this dialog; both window tests reach it only
        // through that item.
        window->SetOptionsDialog(dialog);
    }
};

void choose(QComboBox* box, const QString& text)
{
    // findText matches whole item texts, case included, so "Alarm.WAV" and "alarm.wav" are
    // different entries.
    const int i = box->findText(text);
    // A missing entry fails the test with its text; QVERIFY2 returns from this helper only.
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick, so it
    // is emitted here to run what the dialog connected to it.
    emit box->activated(i);
}

// A user's click: the page holding the control comes to the front first.
void click(TfrmOptions1& dialog, QWidget* control)
{
    // A control on a tab that is not current is hidden and would not receive the click, so its
    // page is brought forward first.
    for (QWidget* page : {dialog.tsOptDock, dialog.tsOptInstr, dialog.tsOptCertificates}) {
        if (page->isAncestorOf(control)) {
            dialog.pge_Options->setCurrentWidget(page);
        }
    }
    QVERIFY(control->isVisible());
    // Clicks near the left edge at mid-height, where a check box's indicator sits, rather than at
    // the middle of a wide widget that may lie past its text.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
}

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
    }
    return out;
}

} // namespace

// QTest runs each private slot as a test in declared order; a slot ending in _data fills the rows
// of the test of the same name, which then runs once per row.
class TstOptions : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndTexts();
    void listsShowStoredValues_data();
    void listsShowStoredValues();
    void userChoicesStored();
    void calibrationExclusion_data();
    void calibrationExclusion();
    void lotNumbersCleaned_data();
    void lotNumbersCleaned();
    void certificatesNeedAPrinter_data();
    void certificatesNeedAPrinter();
    void upgradeNeedsAFirmwareFile_data();
    void upgradeNeedsAFirmwareFile();
    void cancelChangesNothing();
    void soundList_data();
    void soundList();
    void playPreview_data();
    void playPreview();
    void waveFileCheck_data();
    void waveFileCheck();
    void menuItemAfterTheRightsCheck();
    void okRefreshesEveryLiveFrame();
};

void TstOptions::layoutAndTexts()
{
    Rig rig;
    rig.show();
    TfrmOptions1& d = *rig.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
    QVERIFY(!d.isModal());
    // Only lower bounds on the size are checked, so a larger layout still passes.
    QVERIFY(d.width() >= 365 && d.height() >= 194);
    QCOMPARE(d.minimumSize(), d.maximumSize()); // fixed border
    QCOMPARE(d.pge_Options->count(), 3);
    QCOMPARE(d.pge_Options->tabText(0), QStringLiteral("Dock"));
    QCOMPARE(d.pge_Options->tabText(1), QStringLiteral("KOR7"));
    QCOMPARE(d.pge_Options->tabText(2), QStringLiteral("Certificates"));
    QCOMPARE(d.cmbOK->text(), QStringLiteral("&OK"));
    QCOMPARE(d.cmdCancel->text(), QStringLiteral("&Cancel"));
    // The dock list holds 1 to 10 seconds, the instrument list 5 to 30 in steps of 5.
    QCOMPARE(items(d.cboExpressDockTimeout),
             (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    QCOMPARE(items(d.cboMLCmdTimeout), (QStringList{"5", "10", "15", "20", "25", "30"}));
    // One entry per day from 1 to 180, the last checked by its text.
    QCOMPARE(d.cboCalDueReminder->count(), 180);
    QCOMPARE(d.cboCalDueReminder->itemText(179), QStringLiteral("180"));
    // The 25-character limit is what the "typed past 25 characters" row of lotNumbersCleaned
    // relies on.
    QCOMPARE(d.edt_CalGasLotNum->maxLength(), 25);
    QCOMPARE(d.edt_CalGasPONum->maxLength(), 25);
    QCOMPARE(d.grpCalibrationOptions->title(), QStringLiteral("Calibration Options"));
    QCOMPARE(d.chkUpgradeInstr->text(), QStringLiteral("Upgrade Instrument"));
    // Tooltips are compared verbatim, spelling and double blanks included.
    QCOMPARE(d.cboExpressDockTimeout->toolTip(),
             QStringLiteral("Time the software will wait for a reponse to command or a Network Ping sent to the Dock"));
    QCOMPARE(d.chk_CalibrateNow->toolTip(),
             QStringLiteral("This option will force the instrument to Zero and Span Calibrate  everytime"));
    QCOMPARE(d.edt_CalGasPONum->toolTip(), d.edt_CalGasLotNum->toolTip());
    // Every control sits inside the dialog, none of them cut off.
    for (QWidget* page : {d.tsOptDock, d.tsOptInstr, d.tsOptCertificates}) {
        d.pge_Options->setCurrentWidget(page);
        // Processing events lets the newly current page lay itself out before geometry is read.
        QApplication::processEvents();
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Only visible direct children of the page are checked; nested widgets are placed by
            // their own parents.
            if (w->isVisibleTo(page) && w->parentWidget() == page) {
                QVERIFY2(page->rect().contains(w->geometry()), qPrintable(w->objectName()));
                QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(w->objectName()));
            }
        }
    }
}

void TstOptions::listsShowStoredValues_data()
{
    // value is what the settings hold when shown, shown the expected current text, entries the
    // expected list length, and okStores what OK writes back to the settings and the file.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("okStores");

    QTest::newRow("dock 7 s") << "DockTimeout" << 7 << "7" << 10 << 7;
    QTest::newRow("dock 1 s") << "DockTimeout" << 1 << "1" << 10 << 1;
    QTest::newRow("dock 10 s") << "DockTimeout" << 10 << "10" << 10 << 10;
    // 15 lies outside 1 to 10, so it is added: 10 + 1 = 11 entries.
    QTest::newRow("dock 15 s: an entry of its own") << "DockTimeout" << 15 << "15" << 11 << 15;
    // 12 and 34 get no entry of their own but are shown and stored as 10 and 30, while 3 and 35
    // each add one: 6 + 1 = 7.
    QTest::newRow("instrument 12 s shows 10") << "InstrCommandTimeout" << 12 << "10" << 6 << 10;
    QTest::newRow("instrument 30 s") << "InstrCommandTimeout" << 30 << "30" << 6 << 30;
    QTest::newRow("instrument 34 s shows 30") << "InstrCommandTimeout" << 34 << "30" << 6 << 30;
    QTest::newRow("instrument 3 s: an entry of its own") << "InstrCommandTimeout" << 3 << "3" << 7 << 3;
    QTest::newRow("instrument 35 s: an entry of its own") << "InstrCommandTimeout" << 35 << "35" << 7 << 35;
    QTest::newRow("reminder 30 days") << "CalDueReminderInterval" << 30 << "30" << 180 << 30;
    QTest::newRow("reminder 180 days") << "CalDueReminderInterval" << 180 << "180" << 180 << 180;
    // 400 is added to the 180 days: 181 entries.
    QTest::newRow("reminder 400 days: an entry of its own") << "CalDueReminderInterval" << 400 << "400" << 181 << 400;
}

// The list shows the stored value; one the list does not hold is shown as an entry of its own, in
// its numeric place, and OK stores it unchanged.
void TstOptions::listsShowStoredValues()
{
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(int, entries);
    QFETCH(int, okStores);
    Rig rig;
    QComboBox* box = nullptr;
    int* field = nullptr;
    // Picks the combo box and the setting field by name; any other name falls to the reminder
    // interval.
    if (setting == QLatin1String("DockTimeout")) {
        box = rig.dialog->cboExpressDockTimeout;
        field = &rig.vars.DockTimeout;
    } else if (setting == QLatin1String("InstrCommandTimeout")) {
        box = rig.dialog->cboMLCmdTimeout;
        field = &rig.vars.InstrCommandTimeout;
    } else {
        box = rig.dialog->cboCalDueReminder;
        field = &rig.vars.CalDueReminderInterval;
    }
    *field = value;
    rig.show();
    QCOMPARE(box->currentText(), shown);
    QCOMPARE(box->count(), entries);
    // In numeric order.
    for (int i = 1; i < box->count(); ++i) {
        // An added value must land in its place: 3 among 5 to 30 comes first, 35 last, 15 after
        // 10.
        QVERIFY(box->itemText(i - 1).toInt() < box->itemText(i).toInt());
    }
    rig.dialog->cmbOK->click();
    QVERIFY(!rig.dialog->isVisible());
    QCOMPARE(*field, okStores);
    QCOMPARE(rig.stored(setting), QString::number(okStores));
    // Exactly one save per OK, and no message for a value outside the list.
    QCOMPARE(rig.saves, 1);
    QVERIFY(rig.prompter.records().isEmpty());
}

// Entries the user picks are stored, also over an entry of its own.
void TstOptions::userChoicesStored()
{
    Rig rig;
    // 400 is not a listed day count, so the reminder list opens with 181 entries.
    rig.vars.CalDueReminderInterval = 400;
    rig.show();
    choose(rig.dialog->cboExpressDockTimeout, QStringLiteral("4"));
    choose(rig.dialog->cboMLCmdTimeout, QStringLiteral("25"));
    // Picking 90 over the entry of its own drops 400 from the settings.
    choose(rig.dialog->cboCalDueReminder, QStringLiteral("90"));
    rig.dialog->cmbOK->click();
    QCOMPARE(rig.vars.DockTimeout, 4);
    QCOMPARE(rig.vars.InstrCommandTimeout, 25);
    QCOMPARE(rig.vars.CalDueReminderInterval, 90);
    QCOMPARE(rig.stored(QStringLiteral("DockTimeout")), QStringLiteral("4"));
    QCOMPARE(rig.stored(QStringLiteral("InstrCommandTimeout")), QStringLiteral("25"));
    QCOMPARE(rig.stored(QStringLiteral("CalDueReminderInterval")), QStringLiteral("90"));
    // Shown again: the entry of its own is gone with the value.
    rig.show();
    // With 90 stored the list is back to its 180 listed days.
    QCOMPARE(rig.dialog->cboCalDueReminder->count(), 180);
    QCOMPARE(rig.dialog->cboCalDueReminder->currentText(), QStringLiteral("90"));
}

void TstOptions::calibrationExclusion_data()
{
    // skipCal and calNow are the stored texts, clicks the boxes clicked in order, and the two
    // flags the checked states expected afterwards.
    QTest::addColumn<QString>("skipCal");
    QTest::addColumn<QString>("calNow");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("skipChecked");
    QTest::addColumn<bool>("nowChecked");

    // With both stored "True", only Calibrate Now shows checked.
    QTest::newRow("stored both: Calibrate Now wins") << "True" << "True" << QStringList() << false << true;
    QTest::newRow("Skip stored, Calibrate Now clicked") << "True" << "False" << QStringList{"now"} << false << true;
    QTest::newRow("Now stored, Skip clicked") << "False" << "True" << QStringList{"skip"} << true << false;
    // Calibrate Now shows checked; clicking it unchecks it and Skip stays off, so neither is on.
    QTest::newRow("both may be off") << "False" << "True" << QStringList{"now"} << false << false;
    // skip checks Skip, now checks Calibrate Now and unchecks Skip, and the last skip reverses
    // that again.
    QTest::newRow("back and forth") << "False" << "False" << QStringList{"skip", "now", "skip"} << true << false;
    // "true" is not "True", so Skip shows unchecked.
    QTest::newRow("flag text is case-sensitive") << "true" << "False" << QStringList() << false << false;
}

// Checking one of the two calibration options unchecks the other; OK stores them and tells the
// frames.
void TstOptions::calibrationExclusion()
{
    QFETCH(QString, skipCal);
    QFETCH(QString, calNow);
    QFETCH(QStringList, clicks);
    QFETCH(bool, skipChecked);
    QFETCH(bool, nowChecked);
    Rig rig;
    rig.vars.SkipCal = skipCal;
    rig.vars.CalNow = calNow;
    rig.show();
    // "now" clicks Calibrate Now; any other word clicks Skip.
    for (const QString& c : clicks) {
        click(*rig.dialog, c == QLatin1String("now") ? rig.dialog->chk_CalibrateNow : rig.dialog->chk_SkipCal);
    }
    QCOMPARE(rig.dialog->chk_SkipCal->isChecked(), skipChecked);
    QCOMPARE(rig.dialog->chk_CalibrateNow->isChecked(), nowChecked);
    QCOMPARE(rig.vars.SkipCal, skipCal); // nothing stored before OK
    rig.dialog->cmbOK->click();
    // Checked states become the "True" and "False" texts the settings and the file hold.
    const QString skip = skipChecked ? QStringLiteral("True") : QStringLiteral("False");
    const QString now = nowChecked ? QStringLiteral("True") : QStringLiteral("False");
    QCOMPARE(rig.vars.SkipCal, skip);
    QCOMPARE(rig.vars.CalNow, now);
    QCOMPARE(rig.stored(QStringLiteral("SkipCal")), skip);
    QCOMPARE(rig.stored(QStringLiteral("CalNow")), now);
    // One notification per OK, with calNow first and skipCal second.
    QCOMPARE(rig.dockUpdates, (QList<QPair<QString, QString>>{{now, skip}}));
}

void TstOptions::lotNumbersCleaned_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << "LOT-2026/17" << "LOT-2026/17";
    // Parentheses go, blanks at both ends are trimmed, blanks inside stay: "  Lot (A) 12 " becomes
    // "Lot A 12".
    QTest::newRow("parentheses dropped, blanks trimmed") << "  Lot (A) 12 " << "Lot A 12";
    QTest::newRow("refused characters dropped") << "ab;c\"d<e>f*g" << "abcdefg";
    QTest::newRow("letters outside ASCII dropped") << QString::fromUtf8("Ä1ß2é3") << "123";
    QTest::newRow("allowed punctuation kept") << "#$%&'!,.-/" << "#$%&'!,.-/";
    // Nothing is left after cleaning, so "N/A" is stored instead of an empty text.
    QTest::newRow("only refused characters: N/A") << "(((;)))" << "N/A";
    QTest::newRow("emptied: N/A") << "" << "N/A";
    // 30 characters typed, but the field's limit keeps the first 25, so the last five never reach
    // the dialog.
    QTest::newRow("typed past 25 characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123" << "ABCDEFGHIJKLMNOPQRSTUVWXY";
}

// Lot and order numbers are stored without the refused characters, as the next start reads them.
void TstOptions::lotNumbersCleaned()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Rig rig;
    rig.show();
    // Both fields get the same text and must come out the same way.
    for (QLineEdit* edit : {rig.dialog->edt_CalGasLotNum, rig.dialog->edt_CalGasPONum}) {
        // Cleared first because the field shows the stored value when the dialog opens.
        edit->clear();
        edit->setFocus();
        edit->insert(typed); // as typed or pasted: at most 25 characters
    }
    rig.dialog->cmbOK->click();
    QCOMPARE(rig.vars.CalGasLotNum, stored);
    QCOMPARE(rig.vars.CalGasPONum, stored);
    QCOMPARE(rig.stored(QStringLiteral("CalGasLotNum")), stored);
    QCOMPARE(rig.stored(QStringLiteral("CalGasPONum")), stored);
    // What the next start makes of it is what is in use now.
    QCOMPARE(cleanLotNumber(rig.stored(QStringLiteral("CalGasLotNum"))), stored);
}

void TstOptions::certificatesNeedAPrinter_data()
{
    QTest::addColumn<bool>("printer");
    QTest::addColumn<bool>("cal");
    QTest::addColumn<bool>("bump");
    QTest::addColumn<QString>("calStored");
    QTest::addColumn<QString>("bumpStored");
    QTest::addColumn<bool>("message");
    QTest::newRow("printer, both") << true << true << true << "True" << "True" << false;
    QTest::newRow("printer, bump only") << true << false << true << "False" << "True" << false;
    // Nothing on paper without a printer (the warning); the certificates are still kept as PDF files.
    QTest::newRow("no printer, cal") << false << true << false << "True" << "False" << true;
    QTest::newRow("no printer, bump") << false << false << true << "False" << "True" << true;
    // Nothing checked means no warning, printer or not.
    QTest::newRow("no printer, none asked") << false << false << false << "False" << "False" << false;
}

void TstOptions::certificatesNeedAPrinter()
{
    QFETCH(bool, printer);
    QFETCH(bool, cal);
    QFETCH(bool, bump);
    QFETCH(QString, calStored);
    QFETCH(QString, bumpStored);
    QFETCH(bool, message);
    Rig rig;
    // Set before OK, when the dialog asks the callback.
    rig.printer = printer;
    rig.show();
    // Set directly, without a click, since only what OK stores is under test here.
    rig.dialog->chkPrintCalCertificates->setChecked(cal);
    rig.dialog->chkPrintBumpCertificates->setChecked(bump);
    rig.dialog->cmbOK->click();
    QCOMPARE(rig.vars.PrintCalCerticate, calStored);
    QCOMPARE(rig.vars.PrintBumpCerticate, bumpStored);
    QCOMPARE(rig.stored(QStringLiteral("PrintCalCerticate")), calStored);
    QCOMPARE(rig.stored(QStringLiteral("PrintBumpCerticate")), bumpStored);
    const QStringList expected =
        message ? QStringList{QStringLiteral("There is no defined default printer.  All print options will be "
                                             "disabled until a default printer is installed.")}
                : QStringList();
    // The warning appears once at most, and only when a certificate box is checked with no
    // printer.
    QCOMPARE(rig.prompter.texts(), expected);
}

void TstOptions::upgradeNeedsAFirmwareFile_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("message");
    QTest::newRow("firmware found") << true << "/opt/kor7/" << QString();
    // A trailing separator, backslash or slash, is dropped from the folder in the message, and the
    // two lines are joined by CR LF.
    QTest::newRow("none, folder with a trailing backslash")
        << false << "C:\\Calderwick\\KOR7\\"
        << "Flash File for KOR7 was not found, flashing can't be enabled!\r\nFlash Location: C:\\Calderwick\\KOR7";
    QTest::newRow("none, folder with a trailing slash")
        << false << "/opt/kor7/" << "Flash File for KOR7 was not found, flashing can't be enabled!\r\nFlash Location: /opt/kor7";
    // With no folder set the message ends in "Flash Location: " and nothing after it.
    QTest::newRow("none, no folder set")
        << false << "" << "Flash File for KOR7 was not found, flashing can't be enabled!\r\nFlash Location: ";
}

// "Upgrade Instrument" can only be checked with a firmware file; the setting changes with OK only.
void TstOptions::upgradeNeedsAFirmwareFile()
{
    QFETCH(bool, available);
    QFETCH(QString, location);
    QFETCH(QString, message);
    Rig rig;
    // An empty location writes nothing, leaving the folder unset.
    if (!location.isEmpty()) {
        QVERIFY(WriteRegistryString(RegKey::Flash, QStringLiteral("KOR7"), location));
    }
    // Overrides the rig's default of an available firmware file.
    rig.vars.InstrFlashAvailable = available;
    rig.show();
    click(*rig.dialog, rig.dialog->chkUpgradeInstr);
    // The click is undone when there is no firmware file.
    QCOMPARE(rig.dialog->chkUpgradeInstr->isChecked(), available);
    // The message appears only when the check is refused.
    QCOMPARE(rig.prompter.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(rig.vars.FlashInstr, QStringLiteral("False")); // not before OK
    rig.dialog->cmbOK->click();
    const QString flag = available ? QStringLiteral("True") : QStringLiteral("False");
    QCOMPARE(rig.vars.FlashInstr, flag);
    QCOMPARE(rig.stored(QStringLiteral("FlashInstr")), flag);
}

// Cancel leaves the settings and the registry file as they were, whatever was changed; the next
// showing shows the settings again.
void TstOptions::cancelChangesNothing()
{
    Rig rig;
    // 15 is not a listed dock timeout, so the dialog has to show it as an entry of its own after
    // Cancel.
    rig.vars.DockTimeout = 15;
    rig.vars.FaultSoundFile = QStringLiteral("beep.wav");
    rig.vars.PlaySoundOnFault = QStringLiteral("True");
    // Saved directly, not through the dialog, so saves stays 0 and the file holds a baseline whose
    // bytes are compared after Cancel.
    QVERIFY(SaveRegistryDefaults(rig.vars, rig.prompter));
    const QByteArray before = rig.registryBytes();
    rig.show();
    TfrmOptions1& d = *rig.dialog;
    // Every kind of control is changed below: lists, edits, check boxes, the sound list and a
    // certificate box.
    choose(d.cboExpressDockTimeout, QStringLiteral("3"));
    choose(d.cboMLCmdTimeout, QStringLiteral("5"));
    choose(d.cboCalDueReminder, QStringLiteral("7"));
    d.edt_CalGasLotNum->setText(QStringLiteral("changed"));
    d.edt_CalGasPONum->setText(QStringLiteral("changed"));
    click(d, d.chk_CalibrateNow);
    click(d, d.chkUpgradeInstr);
    click(d, d.chk_PlayInstrFaultTone);
    choose(d.cbo_SoundList, QStringLiteral("Alarm.WAV"));
    d.chkPrintCalCertificates->setChecked(true);
    d.cmdCancel->click();
    QVERIFY(!d.isVisible());

    // Each setting keeps the value it held before the dialog was shown.
    QCOMPARE(rig.vars.DockTimeout, 15);
    QCOMPARE(rig.vars.InstrCommandTimeout, 30);
    QCOMPARE(rig.vars.CalDueReminderInterval, 30);
    QCOMPARE(rig.vars.CalGasLotNum, QStringLiteral("N/A"));
    QCOMPARE(rig.vars.CalNow, QStringLiteral("False"));
    QCOMPARE(rig.vars.FlashInstr, QStringLiteral("False"));
    QCOMPARE(rig.vars.PlaySoundOnFault, QStringLiteral("True"));
    QCOMPARE(rig.vars.FaultSoundFile, QStringLiteral("beep.wav"));
    QCOMPARE(rig.vars.PrintCalCerticate, QStringLiteral("False"));
    // The file must match byte for byte; a save of unchanged values would still count in saves.
    QCOMPARE(rig.registryBytes(), before);
    QCOMPARE(rig.saves, 0);
    QVERIFY(rig.dockUpdates.isEmpty());
    QVERIFY(rig.prompter.records().isEmpty());

    // Escape is a Cancel too.
    rig.show();
    // The second showing starts from the settings, not from what was chosen before Cancel.
    QCOMPARE(d.cboExpressDockTimeout->currentText(), QStringLiteral("15"));
    QCOMPARE(d.edt_CalGasLotNum->text(), QStringLiteral("N/A"));
    QVERIFY(!d.chk_CalibrateNow->isChecked());
    QVERIFY(d.chk_PlayInstrFaultTone->isChecked());
    QCOMPARE(d.cbo_SoundList->currentText(), QStringLiteral("beep.wav"));
    d.edt_CalGasLotNum->setText(QStringLiteral("changed again"));
    // The key goes to the dialog itself, not to the focused edit.
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QCOMPARE(rig.vars.CalGasLotNum, QStringLiteral("N/A"));
    QCOMPARE(rig.registryBytes(), before);
}

void TstOptions::soundList_data()
{
    // stored and flag are the sound settings when shown, choice the entry picked ("" picks none),
    // selected the current text expected and okStores what OK stores.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("okStores");

    QTest::newRow("stored sound selected and kept") << "beep.wav" << "True" << "" << "beep.wav" << "beep.wav";
    QTest::newRow("another chosen") << "beep.wav" << "True" << "Alarm.WAV" << "beep.wav" << "Alarm.WAV";
    // gone.wav is not in the folder, so nothing is selected and OK replaces the stored name with
    // an empty one.
    QTest::newRow("stored file gone: no selection, none stored") << "gone.wav" << "True" << "" << "" << "";
    // A choice is stored even with the fault tone off.
    QTest::newRow("stored file gone, one chosen") << "gone.wav" << "False" << "beep.wav" << "" << "beep.wav";
    QTest::newRow("nothing stored") << "" << "False" << "" << "" << "";
    // The stored name is trimmed before it is matched, and OK stores the trimmed name.
    QTest::newRow("stored with blanks around it") << " beep.wav " << "True" << "" << "beep.wav" << "beep.wav";
}

// The list holds the folder's wave files (any case of ".wav", files only, by name); the stored
// sound is selected when its file is there.
void TstOptions::soundList()
{
    QFETCH(QString, stored);
    QFETCH(QString, flag);
    QFETCH(QString, choice);
    QFETCH(QString, selected);
    QFETCH(QString, okStores);
    Rig rig;
    // A folder named like a wave file, which the list must leave out.
    QVERIFY(QDir().mkpath(rig.home.path(QStringLiteral("Sounds/folder.wav"))));
    rig.vars.FaultSoundFile = stored;
    rig.vars.PlaySoundOnFault = flag;
    rig.show();
    TfrmOptions1& d = *rig.dialog;
    // readme.txt and the folder are left out; "Alarm.WAV" sorts before "beep.wav".
    QCOMPARE(items(d.cbo_SoundList), (QStringList{"Alarm.WAV", "beep.wav"}));
    QCOMPARE(d.cbo_SoundList->toolTip(), QStringLiteral("Sound Files Folder: ") + rig.home.path("Sounds/"));
    QCOMPARE(d.cbo_SoundList->currentText(), selected);
    QCOMPARE(d.chk_PlayInstrFaultTone->isChecked(), flag == QLatin1String("True"));
    QCOMPARE(rig.vars.FaultSoundFile, stored); // nothing changes before OK
    if (!choice.isEmpty()) {
        choose(d.cbo_SoundList, choice);
        // SelectedSound returns the name just chosen.
        QCOMPARE(d.SelectedSound(), choice);
    }
    d.cmbOK->click();
    QCOMPARE(rig.vars.FaultSoundFile, okStores);
    QCOMPARE(rig.stored(QStringLiteral("FaultSoundFile")), okStores);
    // The fault tone flag is stored as it was shown, since no row clicks its box.
    QCOMPARE(rig.vars.PlaySoundOnFault, flag);
}

void TstOptions::playPreview_data()
{
    // afterChoice deletes or overwrites the chosen file after it was picked, recording installs a
    // RecordingPlayer, and message may hold %1 for the sounds folder.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("afterChoice");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("playEnabledAfter");

    // With nothing selected the message appears and Play ends up disabled.
    QTest::newRow("nothing selected") << "" << "" << true << "No WAV file selected!" << false;
    // A sound that starts playing keeps Play disabled until it ends.
    QTest::newRow("a sound") << "beep.wav" << "" << true << "" << false;
    // The file is gone only after the list was read, so the list still offers it.
    QTest::newRow("the file went after the list was read")
        << "beep.wav" << "delete" << false << "The sound file %1beep.wav does not exist." << true;
    QTest::newRow("not a wave file") << "Alarm.WAV" << "garble" << false << "The file %1Alarm.WAV is not a wave sound file."
                                     << true;
}

// "Play" plays the selected sound from the sounds folder; without one, or when the player cannot
// play it, a message says so.
void TstOptions::playPreview()
{
    QFETCH(QString, choice);
    QFETCH(QString, afterChoice);
    QFETCH(bool, recording);
    QFETCH(QString, message);
    QFETCH(bool, playEnabledAfter);
    Rig rig;
    // The last two rows install no player, and the test expects the dialog's own player to refuse
    // the file with these messages.
    auto* player = recording ? new RecordingPlayer : nullptr;
    if (player) {
        rig.dialog->SetWavePlayer(player);
    }
    rig.show();
    TfrmOptions1& d = *rig.dialog;
    QVERIFY(d.cb_PlayWAV->isEnabled());
    const QString folder = rig.home.path(QStringLiteral("Sounds/"));
    if (!choice.isEmpty()) {
        choose(d.cbo_SoundList, choice);
    }
    if (afterChoice == QLatin1String("delete")) {
        // Removed after the list was filled, so the entry stays but its file does not.
        QVERIFY(QFile::remove(folder + choice));
    } else if (afterChoice == QLatin1String("garble")) {
        // Same name, now bytes that are not a wave file.
        QVERIFY(rig.home.writeFile(QStringLiteral("Sounds/") + choice, "RIFF0000AVI LIST"));
    }
    click(d, d.cb_PlayWAV);
    // The folder ends in "/", so the message reads the folder followed directly by the file name.
    const QString expected = message.contains(QLatin1String("%1")) ? message.arg(folder) : message;
    QCOMPARE(rig.prompter.texts(), expected.isEmpty() ? QStringList() : QStringList{expected});
    if (player) {
        // Play gets the sounds folder plus the selected name.
        QCOMPARE(player->played, choice.isEmpty() ? QStringList() : QStringList{folder + choice});
    }
    QCOMPARE(d.cb_PlayWAV->isEnabled(), playEnabledAfter);
    // The end of the sound, or another choice, enables it again.
    if (player && !choice.isEmpty()) {
        // The recording player never plays, so the test emits finished itself.
        emit player->finished();
        QVERIFY(d.cb_PlayWAV->isEnabled());
    }
    // A new pick enables Play in every row, the "nothing selected" row included.
    choose(d.cbo_SoundList, QStringLiteral("beep.wav"));
    QVERIFY(d.cb_PlayWAV->isEnabled());
}

void TstOptions::waveFileCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    const QByteArray good = waveFile();
    QTest::newRow("wave") << good << true;
    // 10 bytes stop inside the 12-byte RIFF header.
    QTest::newRow("cut inside the header") << good.left(10) << false;
    // 36 bytes are the 12-byte RIFF header, the 8-byte format chunk header and its 16-byte body,
    // so the file ends just before the data chunk.
    QTest::newRow("cut before the data chunk") << good.left(36) << false;
    // 12 bytes: a RIFF header whose form type is not WAVE.
    QTest::newRow("not WAVE") << QByteArray("RIFF\x04\0\0\0AVI ", 12) << false;
    QByteArray lying = good;
    // Offset 16 is the format chunk's size field, after "RIFF", the RIFF size, "WAVE" and "fmt ",
    // 4 bytes each.
    qToLittleEndian<quint32>(0x7fffffff, lying.data() + 16); // the format chunk claims 2 GB
    QTest::newRow("format chunk longer than the file") << lying << false;
    QByteArray dataFirst = good;
    // Bytes 12 to 15 hold "fmt "; renaming that chunk leaves the file with no format chunk.
    dataFirst.replace(12, 4, "junk");
    QTest::newRow("no format chunk") << dataFirst << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TstOptions::waveFileCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    test::TempHome home;
    QVERIFY(home.writeFile(QStringLiteral("s.wav"), bytes));
    const QString reason = TWavePlayer::CheckWaveFile(home.path(QStringLiteral("s.wav")));
    // An empty reason means the file passed.
    QCOMPARE(reason.isEmpty(), ok);
    TWavePlayer player;
    if (!ok) {
        // Play refuses the same files, and ErrorText gives the same reason CheckWaveFile returned.
        QVERIFY(!player.Play(home.path(QStringLiteral("s.wav"))));
        QCOMPARE(player.ErrorText(), reason);
    }
    // A missing file and a folder both give a reason, in every row.
    QVERIFY(!TWavePlayer::CheckWaveFile(home.path(QStringLiteral("missing.wav"))).isEmpty());
    QVERIFY(!TWavePlayer::CheckWaveFile(home.folder()).isEmpty());
}

// "&Options..." shows the dialog only after the rights check; shown twice it stays one window.
void TstOptions::menuItemAfterTheRightsCheck()
{
    WindowRig rig;
    TfrmMain& window = *rig.window;
    TfrmOptions1* dialog = rig.dialog;
    // Wired by the window when the dialog was handed to it.
    QVERIFY(dialog->OnGlobalDockUpdate);

    // No login dialog (as in an unattended run): refused.
    window.LoginSuppressed = false;
    window.Options1->trigger();
    QVERIFY(!dialog->isVisible());
    // Login suppressed: shown, not modal, with the settings of the program.
    window.LoginSuppressed = true;
    // Set just before the trigger; the dialog showing 6 means it reads the settings when shown.
    GlobalVars()->DockTimeout = 6;
    window.Options1->trigger();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->cboExpressDockTimeout->currentText(), QStringLiteral("6"));
    dialog->edt_CalGasLotNum->setText(QStringLiteral("typing"));
    window.Options1->trigger(); // already open: what was typed stays
    QCOMPARE(dialog->edt_CalGasLotNum->text(), QStringLiteral("typing"));
    // Three triggers still leave one dialog among the window's children.
    QCOMPARE(window.findChildren<TfrmOptions1*>().size(), 1);
    dialog->cmdCancel->click();
}

// OK writes the registry file and every live frame shows the new calibration policy; the frame
// that serves the listening docks is not a live frame.
void TstOptions::okRefreshesEveryLiveFrame()
{
    WindowRig rig;
    TfrmMain& window = *rig.window;
    TfrmOptions1* dialog = rig.dialog;
    window.LoginSuppressed = true;
    // DockFrames holds them in creation order: two live frames, then the listening one.
    window.CreateOneDockFrame(QStringLiteral("LIVE"));
    window.CreateOneDockFrame(QStringLiteral("LIVE"));
    window.CreateOneDockFrame(QStringLiteral("LISTENING"));
    // The counts are set by hand; the test expects frames 0 and 1 to be refreshed and frame 2 left
    // alone.
    window.LiveDockCount = 2;
    window.ListeningDockCount = 1;
    for (TfraDockInfo* f : window.DockFrames) {
        QVERIFY(f->lbl_Info->text().isEmpty());
    }
    struct Step
    {
        const char* click;
        QString text;
        QString calNow, skipCal;
    };
    // Order matters, since each showing starts from what the previous OK stored: Now is checked
    // from both off, then Skip unchecks Now, then clicking Skip again leaves both off and the
    // labels empty.
    const Step steps[] = {
        {"now", QStringLiteral("Instruments Will Always Calibrate"), "True", "False"},
        {"skip", QStringLiteral("Instruments Will NOT Calibrate"), "False", "True"},
        {"skip", QString(), "False", "False"},
    };
    for (const Step& s : steps) {
        window.Options1->trigger();
        QVERIFY(dialog->isVisible());
        click(*dialog, qstrcmp(s.click, "now") == 0 ? dialog->chk_CalibrateNow : dialog->chk_SkipCal);
        dialog->cmbOK->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(window.DockFrames[0]->lbl_Info->text(), s.text);
        QCOMPARE(window.DockFrames[1]->lbl_Info->text(), s.text);
        QVERIFY(window.DockFrames[2]->lbl_Info->text().isEmpty());
        // The file is read afresh at each step, so each check sees the latest save.
        const Registry file(rig.home.registryPath());
        QCOMPARE(file.value(RegKey::Program, QStringLiteral("CalNow")).value_or(QString()), s.calNow);
        QCOMPARE(file.value(RegKey::Program, QStringLiteral("SkipCal")).value_or(QString()), s.skipCal);
    }
}

// QTEST_MAIN creates the application object that the widgets need and runs the slots of
// TstOptions.
QTEST_MAIN(TstOptions)
#include "tst_options.moc"
