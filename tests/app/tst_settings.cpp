// LoadRegistryDefaults and SaveRegistryDefaults against a real registry file in a temporary
// program folder.
#include "app/AppException.h"
#include "app/GlobalVars.h"
#include "app/RegistrySettings.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vx8;

namespace {

// "Name=Value" entries of the program key, or "QC:Name=Value" for the QC key.
void writeRegistry(const QStringList& entries)
{
    // Each entry is split at its first '=', so a value may itself contain '='. A failing QVERIFY
    // returns only from this helper; the calling test carries on but is marked failed.
    for (const QString& e : entries) {
        QString key = RegKey::Program;
        QString rest = e;
        if (rest.startsWith(QLatin1String("QC:"))) {
            key = RegKey::QC;
            // 3 is the length of "QC:"; 6 below is the length of "FLASH:".
            rest = rest.mid(3);
        } else if (rest.startsWith(QLatin1String("FLASH:"))) {
            key = RegKey::Flash;
            rest = rest.mid(6);
        }
        const qsizetype eq = rest.indexOf(u'=');
        QVERIFY(WriteRegistryString(key, rest.left(eq), rest.mid(eq + 1)));
    }
}

QString field(const TGlobalVars& v, const QString& name)
{
    // This turns a field into text so data rows can name any field. Numbers go through
    // QString::number, bools become "true" or "false", and text flags are returned as stored.
    if (name == QLatin1String("SoftwareType")) return QString::number(v.SoftwareType);
    if (name == QLatin1String("DockTimeout")) return QString::number(v.DockTimeout);
    if (name == QLatin1String("InstrCommandTimeout")) return QString::number(v.InstrCommandTimeout);
    if (name == QLatin1String("CalDueReminderInterval")) return QString::number(v.CalDueReminderInterval);
    if (name == QLatin1String("NetworkVerificationInMinutes")) return QString::number(v.NetworkVerificationInMinutes);
    if (name == QLatin1String("ListeningModeInterval")) return QString::number(v.ListeningModeInterval);
    if (name == QLatin1String("ListeningModeUnits")) return QString::number(v.ListeningModeUnits);
    if (name == QLatin1String("QC02GasValue")) return QString::number(v.QC02GasValue);
    if (name == QLatin1String("FlashInstr")) return v.FlashInstr;
    if (name == QLatin1String("SkipCal")) return v.SkipCal;
    if (name == QLatin1String("CalNow")) return v.CalNow;
    if (name == QLatin1String("SetO2GasCalFlag")) return v.SetO2GasCalFlag;
    if (name == QLatin1String("CalGasLotNum")) return v.CalGasLotNum;
    if (name == QLatin1String("CalGasPONum")) return v.CalGasPONum;
    if (name == QLatin1String("PrintCalCerticate")) return v.PrintCalCerticate;
    if (name == QLatin1String("PrintBumpCerticate")) return v.PrintBumpCerticate;
    if (name == QLatin1String("PlaySoundOnFault")) return v.PlaySoundOnFault;
    if (name == QLatin1String("FaultSoundFile")) return v.FaultSoundFile;
    if (name == QLatin1String("SerialUpdateMode")) return v.SerialUpdateMode ? "true" : "false";
    if (name == QLatin1String("InstrFlashAvailable")) return v.InstrFlashAvailable ? "true" : "false";
    if (name == QLatin1String("QCDir")) return v.QCDir;
    if (name == QLatin1String("CertificateFolder")) return v.CertificateFolder;
    // An unknown name returns text that matches no expected value, so a misspelt field fails the
    // comparison instead of passing.
    return QStringLiteral("?unknown field ") + name;
}

// Fakes the settings environment. The lambdas capture this, so printer and flashFound are read
// when the loader calls them; Env must therefore outlive every use of the returned environment.
struct Env
{
    UnattendedPrompter prompter;
    bool printer = false;
    bool flashFound = false;
    SettingsEnvironment env()
    {
        prompter.setEcho(false);
        SettingsEnvironment e;
        e.prompter = &prompter;
        e.printerInstalled = [this] { return printer; };
        e.latestInstrFlash = [this](QString& file, QString& folder) {
            // The folder is always filled in, the file only when flashFound is set, and the return
            // value tells the loader which case applies.
            folder = QStringLiteral("/opt/kor7");
            if (flashFound) {
                file = QStringLiteral("/opt/kor7/k7.bin");
            }
            return flashFound;
        };
        e.programFile = QCoreApplication::applicationFilePath();
        return e;
    }
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void emptyRegistryGivesDefaults();
    void loadRules_data();
    void loadRules();
    void networkVerificationWriteBack_data();
    void networkVerificationWriteBack();
    void qcModeWithoutFolderKeyThrowsAndWritesNothing();
    void qcModeFolder_data();
    void qcModeFolder();
    void faultSoundMustExist();
    void gasSetupDate_data();
    void gasSetupDate();
    void saveWritesTheTableAndNothingElse();
    void saveQcMode();
    void saveNothingWhenNeverLoaded();
    void saveReportsFailedWrites();
    void loadAndSaveLeaveAnUpToDateFileAlone();
};

void TestSettings::emptyRegistryGivesDefaults()
{
    test::TempHome home;
    TGlobalVars vars;
    Env e;
    // Loading from an empty registry must still proceed and give no caption suffix.
    const SettingsLoadResult r = LoadRegistryDefaults(vars, e.env());
    QVERIFY(r.proceed);
    QCOMPARE(r.captionSuffix, QString());
    QCOMPARE(vars.SoftwareType, 10);
    QCOMPARE(vars.DockTimeout, 10);
    QCOMPARE(vars.InstrCommandTimeout, 30);
    QCOMPARE(vars.CalDueReminderInterval, 30);
    QCOMPARE(vars.NetworkVerificationInMinutes, 5);
    QCOMPARE(vars.ListeningModeInterval, 10);
    QCOMPARE(vars.ListeningModeUnits, 1);
    // These flags are text, and their default is the string "False", not a bool.
    for (const QString& flag : {vars.FlashInstr, vars.SkipCal, vars.CalNow, vars.SetO2GasCalFlag,
                                vars.PrintCalCerticate, vars.PrintBumpCerticate, vars.PlaySoundOnFault}) {
        QCOMPARE(flag, QStringLiteral("False"));
    }
    QCOMPARE(vars.CalGasLotNum, QStringLiteral("N/A"));
    QCOMPARE(vars.CalGasPONum, QStringLiteral("N/A"));
    QCOMPARE(vars.FaultSoundFile, QString());
    QVERIFY(!vars.InstrFlashAvailable);
    QVERIFY(vars.SettingsLoaded);
    // The load writes this value back even though nothing was stored before.
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("NetworkVerificationInMinutes")), QStringLiteral("5"));
    // No firmware wanted: no message. No gas setup file: no gas date.
    QCOMPARE(e.prompter.records().size(), 0);
    QCOMPARE(vars.GasIniDate, TGlobalVars::initialDate());
}

void TestSettings::loadRules_data()
{
    QTest::addColumn<QStringList>("registry");
    QTest::addColumn<bool>("printer");
    QTest::addColumn<bool>("flashFound");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("message"); // a prompt text expected, or empty for none

    // Each row names one field to check. printer, flash and message are optional and default to no
    // printer, no flash file and no expected prompt.
    auto row = [](const char* name, QStringList reg, const char* f, const char* expected, bool printer = false,
                  bool flash = false, const char* message = "") {
        QTest::newRow(name) << reg << printer << flash << QString::fromLatin1(f) << QString::fromLatin1(expected)
                            << QString::fromLatin1(message);
    };
    // SoftwareType accepts only certain values. 0, negatives, non-numbers, 55 and 65546 all fall
    // back to 10, while 100 and 300 are kept; 300 also turns on SerialUpdateMode.
    row("type 0 keeps 10", {"SoftwareType=0"}, "SoftwareType", "10");
    row("type abc keeps 10", {"SoftwareType=abc"}, "SoftwareType", "10");
    row("type 100", {"SoftwareType=100"}, "SoftwareType", "100");
    row("type 300 serial mode", {"SoftwareType=300"}, "SerialUpdateMode", "true");
    row("type -1 keeps 10", {"SoftwareType=-1"}, "SoftwareType", "10");
    row("type 65546 keeps 10", {"SoftwareType=65546"}, "SoftwareType", "10");
    row("type 55 unknown keeps 10", {"SoftwareType=55"}, "SoftwareType", "10");
    row("dock timeout 7", {"DockTimeout=7"}, "DockTimeout", "7");
    // A blank value, 0, a negative number or a fraction falls back to the default of 10.
    row("dock timeout blank", {"DockTimeout= "}, "DockTimeout", "10");
    row("dock timeout 0", {"DockTimeout=0"}, "DockTimeout", "10");
    row("dock timeout -5", {"DockTimeout=-5"}, "DockTimeout", "10");
    row("dock timeout 7.5", {"DockTimeout=7.5"}, "DockTimeout", "10");
    // 2147483 is INT_MAX / 1000 rounded down, and 35791 below is INT_MAX / 60000 rounded down
    // (2147483647 / 60000 ≈ 35791.4). Too-large values are clamped to these figures rather than
    // reset to the default.
    row("dock timeout huge", {"DockTimeout=99999999999999999999999"}, "DockTimeout", "2147483");
    row("instr timeout 3000000000", {"InstrCommandTimeout=3000000000"}, "InstrCommandTimeout", "2147483");
    row("instr timeout 12", {"InstrCommandTimeout=12"}, "InstrCommandTimeout", "12");
    row("instr timeout x", {"InstrCommandTimeout=x"}, "InstrCommandTimeout", "30");
    row("reminder 200", {"CalDueReminderInterval=200"}, "CalDueReminderInterval", "200");
    row("reminder -3", {"CalDueReminderInterval=-3"}, "CalDueReminderInterval", "30");
    row("listening 60", {"ListeningModeInterval=60"}, "ListeningModeInterval", "60");
    row("listening -60", {"ListeningModeInterval=-60"}, "ListeningModeInterval", "10");
    row("listening huge", {"ListeningModeInterval=4000000000"}, "ListeningModeInterval", "35791");
    row("units 2", {"ListeningModeUnits=2"}, "ListeningModeUnits", "2");
    row("units 0", {"ListeningModeUnits=0"}, "ListeningModeUnits", "1");
    row("verification 15", {"NetworkVerificationInMinutes=15"}, "NetworkVerificationInMinutes", "15");
    row("verification 0", {"NetworkVerificationInMinutes=0"}, "NetworkVerificationInMinutes", "5");
    row("verification -7", {"NetworkVerificationInMinutes=-7"}, "NetworkVerificationInMinutes", "5");
    row("verification huge", {"NetworkVerificationInMinutes=999999999"}, "NetworkVerificationInMinutes", "35791");
    // Text flags are trimmed but their case is kept; an empty flag becomes "False".
    row("flag trimmed", {"SkipCal= True "}, "SkipCal", "True");
    row("flag lower case kept", {"CalNow=true"}, "CalNow", "true");
    row("flag empty", {"SetO2GasCalFlag="}, "SetO2GasCalFlag", "False");
    // Lot and order numbers are trimmed and lose characters such as parentheses, angle brackets
    // and double quotes, while commas stay. If nothing is left, the value becomes "N/A".
    row("lot cleaned", {"CalGasLotNum=  AB-12 (x) 7 "}, "CalGasLotNum", "AB-12 x 7");
    row("lot only dropped chars", {"CalGasLotNum=()<>"}, "CalGasLotNum", "N/A");
    row("order with comma and quote", {"CalGasPONum=PO 1,2 \"q\""}, "CalGasPONum", "PO 1,2 q");
    // The certificate folder is trimmed, and a blank value falls back to "Certificates".
    row("certificate folder default", {}, "CertificateFolder", "Certificates");
    row("certificate folder blank", {"CertificateFolder=  "}, "CertificateFolder", "Certificates");
    row("certificate folder set", {"CertificateFolder= /srv/vx8/certs "}, "CertificateFolder", "/srv/vx8/certs");
    // Asking for flashing without a flash file turns FlashInstr off and prompts once.
    row("flash wanted, no file", {"FlashInstr=True"}, "FlashInstr", "False", false, false,
        "Flash File for KOR7 not found, flashing disabled!");
    row("flash wanted, file", {"FlashInstr=True"}, "FlashInstr", "True", false, true);
    // InstrFlashAvailable follows the flash file lookup even when flashing was not asked for.
    row("flash file available", {}, "InstrFlashAvailable", "true", false, true);
    // Without a printer nothing is printed (the message), but the certificates asked for are still
    // kept as PDF files: the settings stay.
    row("cal cert, no printer", {"PrintCalCerticate=True", "PrintBumpCerticate=False"}, "PrintCalCerticate",
        "True", false, false,
        "There is no defined default printer.  All print options will be disabled until a default printer is "
        "installed.");
    // The order of the two entries is reversed from the previous row, and both settings still
    // survive.
    row("bump cert, no printer, both kept", {"PrintBumpCerticate=True", "PrintCalCerticate=True"},
        "PrintBumpCerticate", "True", false, false,
        "There is no defined default printer.  All print options will be disabled until a default printer is "
        "installed.");
    row("bump cert with printer", {"PrintBumpCerticate=True"}, "PrintBumpCerticate", "True", true);
    // The QC value is read only in QC mode. Outside it, the default of 18 stays even though 21 is
    // stored.
    row("qc value not read outside QC", {"QC:QC02GasValue=21"}, "QC02GasValue", "18");
}

void TestSettings::loadRules()
{
    QFETCH(QStringList, registry);
    QFETCH(bool, printer);
    QFETCH(bool, flashFound);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QFETCH(QString, message);
    test::TempHome home;
    writeRegistry(registry);
    TGlobalVars vars;
    Env e;
    e.printer = printer;
    e.flashFound = flashFound;
    const SettingsLoadResult r = LoadRegistryDefaults(vars, e.env());
    QVERIFY(r.proceed);
    // The :: is needed because the QFETCH local named field hides the helper function.
    QCOMPARE(::field(vars, field), expected);
    if (!message.isEmpty()) {
        // This checks only that the expected prompt appears; other prompts may also appear, and a
        // row without a message checks nothing about prompts.
        QVERIFY2(e.prompter.texts().contains(message), qPrintable(e.prompter.texts().join(u'|')));
    }
}

void TestSettings::networkVerificationWriteBack_data()
{
    QTest::addColumn<QString>("stored"); // "<missing>" for no value
    QTest::addColumn<QString>("afterLoad");
    QTest::newRow("missing") << "<missing>" << "5";
    QTest::newRow("x is rewritten") << "x" << "5";
    // Loading uses 5 for a stored 0 (see loadRules), yet it leaves the stored 0 alone; only a
    // missing or non-numeric value is rewritten.
    QTest::newRow("0 is not rewritten") << "0" << "0";
    QTest::newRow("12 stays") << "12" << "12";
}

void TestSettings::networkVerificationWriteBack()
{
    QFETCH(QString, stored);
    QFETCH(QString, afterLoad);
    test::TempHome home;
    if (stored != QLatin1String("<missing>")) {
        writeRegistry({QStringLiteral("NetworkVerificationInMinutes=") + stored});
    }
    // The older name NetworkVerifyInterval is written each time. Its value 3 is never adopted (the
    // missing row ends at 5), and the load removes it.
    writeRegistry({QStringLiteral("NetworkVerifyInterval=3")});
    TGlobalVars vars;
    Env e;
    LoadRegistryDefaults(vars, e.env());
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("NetworkVerificationInMinutes")), afterLoad);
    QVERIFY(!Registry::machine().value(RegKey::Program, QStringLiteral("NetworkVerifyInterval")).has_value());
}

void TestSettings::qcModeWithoutFolderKeyThrowsAndWritesNothing()
{
    test::TempHome home;
    // 999 selects QC mode, and no QC:QCDir is written, so the load must fail.
    writeRegistry({QStringLiteral("SoftwareType=999"), QStringLiteral("DockTimeout=4"),
                   QStringLiteral("CalGasLotNum=LOT7")});
    QFile f(home.registryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file bytes are captured before the load so that any write, even a reformat, would show.
    const QByteArray before = f.readAll();
    f.close();

    TGlobalVars vars;
    Env e;
    QString message;
    try {
        LoadRegistryDefaults(vars, e.env());
    } catch (const AppError& err) {
        message = err.message();
    }
    QCOMPARE(message, QStringLiteral(
                          "*** \"QCDir\" registry key does not exist.  Contact supervisor for assistance. ***"));
    QVERIFY(!vars.SettingsLoaded);
    // The close sequence that follows must not overwrite the stored values with defaults.
    QVERIFY(!SaveRegistryDefaults(vars, e.prompter));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestSettings::qcModeFolder_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("folder exists") << true;
    QTest::newRow("folder missing") << false;
}

void TestSettings::qcModeFolder()
{
    QFETCH(bool, folderExists);
    test::TempHome home;
    const QString qc = home.path(QStringLiteral("qc"));
    if (folderExists) {
        QVERIFY(QDir().mkpath(qc));
    }
    // The QC values go under the QC key; the folder path is written whether or not it exists.
    writeRegistry({QStringLiteral("SoftwareType=999"), QStringLiteral("QC:QCDir=") + qc,
                   QStringLiteral("QC:QC02GasValue=21")});
    TGlobalVars vars;
    Env e;
    const SettingsLoadResult r = LoadRegistryDefaults(vars, e.env());
    QCOMPARE(r.captionSuffix, QStringLiteral(" (QC)"));
    QCOMPARE(vars.QCDir, qc);
    QCOMPARE(vars.QC02GasValue, 21);
    // QCDir and the QC value are read in both cases; only proceed and the missing-folder prompt
    // depend on the folder existing.
    QCOMPARE(r.proceed, folderExists);
    const QString missing = QStringLiteral("The QC Directory CANNOT BE FOUND (QC Dir: ") + qc +
                            QStringLiteral(")!\n\r\n\rQC Mode CANNOT function properly.  Please contact your "
                                           "Supervisor for assistance!");
    QCOMPARE(e.prompter.texts().contains(missing), !folderExists);
}

void TestSettings::faultSoundMustExist()
{
    test::TempHome home;
    // The stored name is relative and is checked against the Sounds folder under the program
    // folder.
    QVERIFY(home.writeFile(QStringLiteral("Sounds/alarm.wav"), "RIFF"));
    writeRegistry({QStringLiteral("FaultSoundFile=alarm.wav")});
    {
        TGlobalVars vars;
        Env e;
        LoadRegistryDefaults(vars, e.env());
        QCOMPARE(vars.FaultSoundFile, QStringLiteral("alarm.wav"));
    }
    writeRegistry({QStringLiteral("FaultSoundFile=gone.wav")});
    TGlobalVars vars;
    Env e;
    LoadRegistryDefaults(vars, e.env());
    QCOMPARE(vars.FaultSoundFile, QString());
}

void TestSettings::gasSetupDate_data()
{
    QTest::addColumn<int>("fileDaysAfter");  // gas setup file date relative to GasIniDate, in days
    QTest::addColumn<int>("fileHoursAfter"); // and hours
    QTest::addColumn<bool>("warning");
    // A warning appears only when the file's date falls on a later day: three hours later on the
    // same day gives none, the next day gives one, and an earlier day gives none.
    QTest::newRow("same day later") << 0 << 3 << false;
    QTest::newRow("next day") << 1 << 0 << true;
    QTest::newRow("a day earlier") << -1 << 0 << false;
}

void TestSettings::gasSetupDate()
{
    QFETCH(int, fileDaysAfter);
    QFETCH(int, fileHoursAfter);
    QFETCH(bool, warning);
    test::TempHome home;
    const QDateTime stored(QDate(2025, 3, 10), QTime(8, 0, 0));
    const QLocale locale = QLocale::system();
    // The stored date is written in the system locale's format, the same one parseGasDate reads
    // back below.
    writeRegistry({QStringLiteral("GasIniDate=") + formatGasDate(stored, locale)});
    QVERIFY(home.writeFile(QStringLiteral("VX8GasSetup.ini"), "[Gas]\n"));
    const QDateTime fileDate = stored.addDays(fileDaysAfter).addSecs(fileHoursAfter * 3600);
    {
        QFile f(home.path(QStringLiteral("VX8GasSetup.ini")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(fileDate, QFileDevice::FileModificationTime));
    }
    TGlobalVars vars;
    Env e;
    LoadRegistryDefaults(vars, e.env());
    QCOMPARE(vars.GasIniDate, stored);
    QCOMPARE(e.prompter.records().size(), warning ? 1 : 0);
    if (warning) {
        QVERIFY(e.prompter.texts().first().startsWith(QStringLiteral("A new gas setup file has been installed")));
        // GasFileDate is filled only when the warning is shown; otherwise it keeps its initial
        // date.
        QCOMPARE(vars.GasFileDate, fileDate);
    } else {
        QCOMPARE(vars.GasFileDate, TGlobalVars::initialDate());
    }
    // The stored date survives a save unchanged.
    QVERIFY(SaveRegistryDefaults(vars, e.prompter));
    QCOMPARE(parseGasDate(ReadRegistryString(RegKey::Program, QStringLiteral("GasIniDate")), locale), stored);
}

void TestSettings::saveWritesTheTableAndNothingElse()
{
    test::TempHome home;
    writeRegistry({QStringLiteral("ListeningModeInterval=20"), QStringLiteral("SetO2GasCalFlag=True")});
    TGlobalVars vars;
    Env e;
    LoadRegistryDefaults(vars, e.env());
    // Changes made after the load show which values the save writes from memory.
    vars.DockTimeout = 7;
    // The comma, quotes and backslash must survive the round trip through the registry file.
    vars.CalGasLotNum = QStringLiteral("LOT, \"7\" \\ 8");
    vars.ListeningModeInterval = 44;      // written by the dock set-up dialog, not here
    vars.NetworkVerificationInMinutes = 9; // same
    vars.SetO2GasCalFlag = QStringLiteral("False"); // never written
    QVERIFY(SaveRegistryDefaults(vars, e.prompter));

    // The file is parsed directly so every stored name is listed, including names this test would
    // not think to read.
    const QList<Registry::Key> keys = [&] {
        QFile f(home.registryPath());
        f.open(QIODevice::ReadOnly);
        return Registry::parse(QString::fromUtf8(f.readAll()));
    }();
    QStringList names;
    for (const auto& k : keys) {
        if (k.name.compare(RegKey::Program, Qt::CaseInsensitive) == 0) {
            for (const auto& v : k.values) {
                names << v.first;
            }
        } else {
            // Every key other than the program key must be left without values.
            QVERIFY2(k.values.isEmpty(), qPrintable(k.name));
        }
    }
    names.sort();
    // The first 13 names are the ones the save writes; the other three are in the file only
    // because they were written beforehand or by the load.
    QStringList expected = {"SoftwareType", "InstrCommandTimeout", "CalDueReminderInterval", "FlashInstr",
                            "PlaySoundOnFault", "FaultSoundFile", "CalGasLotNum", "CalGasPONum",
                            "PrintCalCerticate", "PrintBumpCerticate", "DockTimeout", "SkipCal", "CalNow",
                            // present before the save:
                            "ListeningModeInterval", "SetO2GasCalFlag", "NetworkVerificationInMinutes"};
    expected.sort();
    QCOMPARE(names, expected);
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("DockTimeout")), QStringLiteral("7"));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("CalGasLotNum")), QStringLiteral("LOT, \"7\" \\ 8"));
    // The save leaves this value at 20 and the verification interval at 5 from the load, ignoring
    // the changes made in memory.
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("ListeningModeInterval")), QStringLiteral("20"));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("SetO2GasCalFlag")), QStringLiteral("True"));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("NetworkVerificationInMinutes")), QStringLiteral("5"));
    // GasIniDate is 1990: not written.
    QVERIFY(!Registry::machine().value(RegKey::Program, QStringLiteral("GasIniDate")).has_value());
}

void TestSettings::saveQcMode()
{
    test::TempHome home;
    const QString qc = home.path(QStringLiteral("qc"));
    QVERIFY(QDir().mkpath(qc));
    writeRegistry({QStringLiteral("SoftwareType=999"), QStringLiteral("QC:QCDir=") + qc,
                   QStringLiteral("QC:QC02GasValue=21")});
    TGlobalVars vars;
    Env e;
    LoadRegistryDefaults(vars, e.env());
    QVERIFY(SaveRegistryDefaults(vars, e.prompter));
    // The save writes the QC O2 value under QCO2CalGasValue, although the load reads QC02GasValue.
    QCOMPARE(ReadRegistryString(RegKey::QC, QStringLiteral("QCO2CalGasValue")), QStringLiteral("21"));
    QCOMPARE(ReadRegistryString(RegKey::QC, QStringLiteral("QCDir")), qc);
    // The next start still reads the value under its reading name.
    QCOMPARE(ReadRegistryString(RegKey::QC, QStringLiteral("QC02GasValue")), QStringLiteral("21"));
    // A QC folder that went away is not written back.
    QVERIFY(QDir(qc).removeRecursively());
    // The changed path does not exist either, and the save still reports success while keeping the
    // old value.
    vars.QCDir = qc + QStringLiteral("-changed");
    QVERIFY(SaveRegistryDefaults(vars, e.prompter));
    QCOMPARE(ReadRegistryString(RegKey::QC, QStringLiteral("QCDir")), qc);
}

void TestSettings::saveNothingWhenNeverLoaded()
{
    test::TempHome home;
    writeRegistry({QStringLiteral("SoftwareType=100"), QStringLiteral("DockTimeout=3")});
    // SettingsLoaded is still false, so the save must return false and write nothing.
    TGlobalVars vars; // the hand-over to the administrator program never loads the settings
    UnattendedPrompter p;
    p.setEcho(false);
    QVERIFY(!SaveRegistryDefaults(vars, p));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("SoftwareType")), QStringLiteral("100"));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("DockTimeout")), QStringLiteral("3"));
    // Nothing was added either, not even a value the save would normally write.
    QVERIFY(!Registry::machine().value(RegKey::Program, QStringLiteral("CalGasLotNum")).has_value());
}

void TestSettings::saveReportsFailedWrites()
{
    test::TempHome home;
    TGlobalVars vars;
    Env e;
    LoadRegistryDefaults(vars, e.env());
    // Clearing the prompter leaves only the save's messages to count.
    e.prompter.clear();
    // A registry path whose folder cannot be created: every write fails.
    QVERIFY(home.writeFile(QStringLiteral("blocker"), "x"));
    qputenv("VX8_REGISTRY", home.path(QStringLiteral("blocker/registry.reg")).toLocal8Bit());
    QVERIFY(!SaveRegistryDefaults(vars, e.prompter));
    const QStringList texts = e.prompter.texts();
    // There is one message per value in the save table (the 13 names seen above), first "Software
    // Type" and last "Cal Now", so a failed write does not stop the values after it.
    QCOMPARE(texts.size(), 13);
    QCOMPARE(texts.first(), QStringLiteral("Could not update Registry with updated \"Software Type\" value!"));
    QCOMPARE(texts.at(1), QStringLiteral("Could not update Registry with updated \"Instrument Command Timeout\" value!"));
    QCOMPARE(texts.last(), QStringLiteral("Could not update Registry with updated \"Cal Now\" value!"));
}

void TestSettings::loadAndSaveLeaveAnUpToDateFileAlone()
{
    test::TempHome home;
    // As the administration program leaves it: CRLF, Windows-1252, a comment, a dword value.
    const QByteArray file = "Windows Registry Editor Version 5.00\r\n\r\n"
                            "; site settings\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]\r\n"
                            "\"NetworkVerificationInMinutes\"=\"7\"\r\n"
                            "\"CalGasLotNum\"=\"LOT-1\"\r\n"
                            "\"Audit\"=dword:00000001\r\n"
                            "\"SiteName\"=\"D\xE9p\xF4t Nord\"\r\n";
    QVERIFY(home.writeFile(QStringLiteral("registry.reg"), file));
    TGlobalVars vars;
    Env e;
    // The stored 7 is valid, so the load has nothing to rewrite and the file must stay identical
    // byte for byte.
    LoadRegistryDefaults(vars, e.env());
    QCOMPARE(vars.NetworkVerificationInMinutes, 7);
    QFile f(home.registryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
    f.close();
    // Saving changes only the values that changed, each on its own line.
    vars.CalGasLotNum = QStringLiteral("LOT-2");
    // After the save, the header, comment, CRLF line ends, the dword value and the Windows-1252
    // text are all kept. The changed lot number stays in place, right before Audit.
    QVERIFY(SaveRegistryDefaults(vars, e.prompter));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    QVERIFY(after.startsWith("Windows Registry Editor Version 5.00\r\n\r\n; site settings\r\n"));
    QVERIFY(after.contains("\"CalGasLotNum\"=\"LOT-2\"\r\n\"Audit\"=dword:00000001\r\n\"SiteName\"=\"D\xE9p\xF4t Nord\"\r\n"));
    // The Windows-1252 bytes are read back as the Unicode text "Dépôt Nord".
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("SiteName")), QString::fromUtf8("Dépôt Nord"));
}

// The tests run under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
