// The demo's firmware files: written by vx8-firmware-files (sim/SimFirmwareFiles.h), they must pass
// the program's own header readers and its choice of the newest file, and the registry value the
// demo writes must lead the start-up to them without a prompt. A real installation without the
// instrument firmware folder still gets the prompt.
#include "app/FirmwareFiles.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "instrument/Kor7Codec.h"
#include "SimFirmwareFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vx8;

class TstFirmwareFiles : public QObject
{
    Q_OBJECT
private slots:
    void demoFilesPassTheReadersWithoutPrompt();
    void rewrittenOnlyWhenDifferent();
    void missingFolderStillPrompts();
};

void TstFirmwareFiles::demoFilesPassTheReadersWithoutPrompt()
{
    test::TempHome home;
    QCOMPARE(sim::writeDemoFirmwareFiles(home.path(QStringLiteral("")).chopped(1), 756, QStringLiteral("1.10")),
             QString());
    // A second, older dock file: the newer one is chosen.
    QFile older(home.path(QStringLiteral("DockFlash/VX8_700.bin")));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write(sim::dockFirmwareImage(700, QByteArrayLiteral("2024-01-01 08:00:00")));
    older.close();
    QVERIFY(WriteRegistryString(RegKey::Flash, QStringLiteral("KOR7"), home.path(QStringLiteral("KOR7Flash"))));

    UnattendedPrompter prompter;
    prompter.setEcho(false);
    QCOMPARE(GetLatestFlashVersion(&prompter), QStringLiteral("VX8_756.bin"));
    const DockFlashHeader dock = ReadDockFlashHeader(home.path(QStringLiteral("DockFlash/VX8_756.bin")), &prompter);
    QVERIFY(dock.loaded && dock.valid);
    QCOMPARE(dock.version, 756);
    QCOMPARE(dock.dateTimeText, QByteArrayLiteral("2025-01-15 10:00:00"));
    QCOMPARE(QFileInfo(home.path(QStringLiteral("DockFlash/VX8_756.bin"))).size(), 131072);

    QString file, folder;
    QVERIFY(GetLatestInstrFlash(file, folder, prompter));
    QCOMPARE(file, home.path(QStringLiteral("KOR7Flash/KOR7_110.bin")));
    const InstrFlashFile instrument = ReadInstrFlashFile(file);
    QVERIFY(instrument.valid);
    QCOMPARE(instrument.versionText, QStringLiteral("1.10"));
    QCOMPARE(instrument.versionValue, 1.10);
    // The instrument link's own check (the one the firmware upgrade uses) agrees.
    QFile image(file);
    QVERIFY(image.open(QIODevice::ReadOnly));
    const kor7::FlashFileCheck check = kor7::ValidateFlashFile(image.readAll());
    QVERIFY2(check.ok, qPrintable(check.error));
    QCOMPARE(check.version, QStringLiteral("1.10"));
    QVERIFY(prompter.records().isEmpty());
}

void TstFirmwareFiles::rewrittenOnlyWhenDifferent()
{
    test::TempHome home;
    const QString root = home.path(QStringLiteral("")).chopped(1);
    QCOMPARE(sim::writeDemoFirmwareFiles(root, 756, QStringLiteral("1.10")), QString());
    const QString path = home.path(QStringLiteral("DockFlash/VX8_756.bin"));
    const QDateTime first = QFileInfo(path).lastModified();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(first.addSecs(-3600), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(sim::writeDemoFirmwareFiles(root, 756, QStringLiteral("1.10")), QString());
    QCOMPARE(QFileInfo(path).lastModified(), first.addSecs(-3600)); // same bytes: untouched
    QCOMPARE(QDir(home.path(QStringLiteral("KOR7Flash"))).entryList(QDir::Files).size(), 1);
}

void TstFirmwareFiles::missingFolderStillPrompts()
{
    test::TempHome home;
    QVERIFY(WriteRegistryString(RegKey::Flash, QStringLiteral("KOR7"), home.path(QStringLiteral("NoSuchFolder"))));
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    QString file, folder;
    QVERIFY(!GetLatestInstrFlash(file, folder, prompter));
    QCOMPARE(prompter.texts(),
             QStringList{QStringLiteral("Flash Location NOT found! (") + home.path(QStringLiteral("NoSuchFolder")) + u')'});
}

QTEST_MAIN(TstFirmwareFiles)
#include "tst_firmwarefiles.moc"
