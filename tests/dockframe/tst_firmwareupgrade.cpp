// The dock firmware upgrade against the simulator over loopback: a dock at 7.56 and a file at
// 8.01 in "DockFlash/" (the question, the kernel in its two blocks, the erase, the whole image
// acknowledged, the restart), files of the wrong size or type refused before anything is sent
// (by the link, and by the frame's check, after which the dock tests the next instrument), the
// rule for equal versions, a connection lost in the middle of the image, a busy dock.
#include "SupervisionRig.h"

#include "dockframe/FirmwareUpgrade.h"
#include "docklink/DockFlashFile.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

using namespace vx8;
using namespace vx8::test;

namespace {

// Builds a deterministic image of the given size, where byte i is (i*7+3)&0xFF. For example, byte
// 0 is 3, byte 1 is 10, and byte 37 is 262&0xFF = 6. Only images of at least 2049 bytes get the
// header: the version and the marker big-endian at 2000–2003, and the date text from 2012. So
// version 801 (0x0321) gives bytes 0x03 and 0x21.
QByteArray firmwareImage(int version, const QByteArray& dateText, int size = dock::FlashImageSize,
                         int marker = dock::FlashFileType)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i) {
        image[i] = char((i * 7 + 3) & 0xFF);
    }
    // The header reaches offset 2048. A smaller image, such as a 2048-byte one, keeps only the
    // pattern and carries no version or marker.
    if (size >= 2049) {
        image[2000] = char(version >> 8);
        image[2001] = char(version & 0xFF);
        image[2002] = char(marker >> 8);
        image[2003] = char(marker & 0xFF);
        // Zeroes 2012 through 2048 inclusive, so pattern bytes never run on after a short date
        // text.
        for (int i = 2012; i <= 2048; ++i) {
            image[i] = '\0';
        }
        // Copies at most 36 characters, into 2012..2047. Byte 2048 therefore stays zero after the
        // longest text.
        for (int i = 0; i < dateText.size() && 2012 + i < 2048; ++i) {
            image[2012 + i] = dateText[i];
        }
    }
    return image;
}

// Adds to SupervisionRig a temporary program folder for the firmware file, aliases of the host's
// question flag and end count, and the largest maximum the upload gauge has had.
struct UpgradeRig : SupervisionRig
{
    TempHome home;
    // The host keeps whether the upgrade question was asked and counts the program's ends.
    bool& asked = host.askDockFlashUpgrade;
    int& terminated = host.terminated;
    // Updated on every gauge value change. It reaches dock::FlashImageSize only if the image stage
    // set the bar's maximum to the image size.
    int maxGauge = 0;

    // Order matters here. Start the single simulated dock, write "DockFlash/<fileName>", shorten
    // the flash pauses, run the start-up, name the file in the frame state, hook the gauge, and
    // clear the prompts. Any failing step returns false with a text in *error.
    bool startWith(const QJsonObject& dock, const QString& fileName, const QByteArray& image, QString* error, int index)
    {
        if (!start(QJsonArray{dock}, error, index)) {
            return false;
        }
        if (!home.writeFile(QStringLiteral("DockFlash/") + fileName, image)) {
            *error = QStringLiteral("cannot write the firmware file");
            return false;
        }
        DockTiming timing = frame->VexaExpressDock1->Timing();
        // Scales the dock's flash pauses to 2% so the erase and restart fit the test waits.
        timing.flashPauseFactor = 0.02;
        frame->VexaExpressDock1->SetTiming(timing);
        if (!startUp()) {
            *error = QStringLiteral("start-up failed");
            return false;
        }
        // State() gives only a const reference, so the cast writes the file name straight into the
        // frame's state.
        const_cast<TDockFrameState&>(frame->State()).FFlashFileName = fileName;
        TFirmwareUpgrade& upgrade = frame->FirmwareUpgrade();
        // The gauge is the connection's context, so the lambda is disconnected when the bar is
        // destroyed.
        QObject::connect(upgrade.gauDockFlashProgress, &QProgressBar::valueChanged, upgrade.gauDockFlashProgress,
                         [this, &upgrade](int) { maxGauge = qMax(maxGauge, upgrade.gauDockFlashProgress->maximum()); });
        // Drops the start-up's prompts, so tests compare only the texts of the check.
        prompter.clear();
        return true;
    }

    bool check()
    {
        bool done = false;
        // The coroutine lambda captures nothing and takes pointers as parameters. Parameters are
        // copied into the coroutine frame, whereas captures would live in a lambda object that
        // could be gone when it resumes.
        auto run = [](UpgradeRig* r, bool* done) -> QCoro::Task<void> {
            co_await r->frame->FirmwareUpgrade().CheckUpdateFlash();
            *done = true;
        };
        // The task is held in t while qWaitFor pumps events until done is set or the scaled 60 s
        // pass. The result says whether the check finished.
        auto t = run(this, &done);
        return QTest::qWaitFor([&]() { return done; }, scaled(60000));
    }
};

} // namespace

// Each _data slot fills rows, and Qt Test runs the paired slot once per row.
class TstFirmwareUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void headerAndVersionText_data();
    void headerAndVersionText();
    void upgradeFrom756To801();
    void refusedFiles_data();
    void refusedFiles();
    void newerFileThatCannotBeWrittenLeavesTheDockWorking_data();
    void newerFileThatCannotBeWrittenLeavesTheDockWorking();
    void equalVersionsCompareTheDateText_data();
    void equalVersionsCompareTheDateText();
    void connectionLostInTheImage();
    void busyDockIsNotUpgraded();
};

void TstFirmwareUpgrade::headerAndVersionText_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");
    // Versions are hundredths: 0x0320 = 800 reads "8.00", 5 reads "0.05", and 756 reads "7.56".
    QTest::newRow("8.00") << 0x0320 << QStringLiteral("8.00");
    QTest::newRow("0.05") << 5 << QStringLiteral("0.05");
    QTest::newRow("7.56") << 756 << QStringLiteral("7.56");
}

void TstFirmwareUpgrade::headerAndVersionText()
{
    QFETCH(int, version);
    QFETCH(QString, text);
    TempHome home;
    // Round-trips a full-size image with its header through the file reader.
    QVERIFY(home.writeFile(QStringLiteral("f.bin"), firmwareImage(version, "2026-01-02 03:04:05")));
    const dock::FlashFileHeader h = dock::ReadFlashFileHeader(home.path(QStringLiteral("f.bin")));
    QVERIFY(h.loaded && h.valid);
    QCOMPARE(h.version, version);
    QCOMPARE(h.dateTimeText, QByteArray("2026-01-02 03:04:05"));
    QCOMPARE(dock::FlashVersionText(version), text);
    // A file too short for its header is not read as one.
    QVERIFY(home.writeFile(QStringLiteral("short.bin"), QByteArray(2003, '\x03')));
    QVERIFY(!dock::ReadFlashFileHeader(home.path(QStringLiteral("short.bin"))).loaded);
}

void TstFirmwareUpgrade::upgradeFrom756To801()
{
    UpgradeRig r;
    QString error;
    const QByteArray image = firmwareImage(801, "2026-01-10 12:00:00");
    QVERIFY2(r.startWith(QJsonObject{{"serial", 10101}}, QStringLiteral("VX8_801.bin"), image, &error, 40),
             qPrintable(error));
    // Commands are counted first, so later slices hold only what the check sent.
    const int before = int(r.commands().size());
    // Answers Yes to the upgrade question, letting the check go on to program the dock.
    r.prompter.addRule(QStringLiteral("Do you want to upgrade the firmware of all docks?"), Prompter::Yes);
    QVERIFY(r.check());
    QCOMPARE(r.prompter.texts(),
             QStringList{QStringLiteral("The Dock 10101 firmware must be upgraded to 8.01 (2026-01-10 12:00:00) from 7.56 "
                                        "(2025-01-15 10:00:00) to function with this version of VX8!\r\n\r\nDo you want "
                                        "to upgrade the firmware of all docks?")});
    QVERIFY(!r.asked); // asked once for all docks
    QStringList after = r.commands().mid(before);
    // Removing these two commands makes their number and positions irrelevant, so only the upgrade
    // sequence is compared.
    after.removeAll(QStringLiteral("GFD"));
    after.removeAll(QStringLiteral("GST"));
    QCOMPARE(after, (QStringList{"LDK", "PGR", "LKR", "ERS", "RST"}));
    // The dock got exactly the kernel image: 4096 bytes in all.
    QCOMPARE(r.sim.dock(0)->receivedKernel(), dock::KernelImage(true));
    QCOMPARE(r.sim.dock(0)->receivedKernel().size(), 4096);
    QCOMPARE(r.sim.dock(0)->receivedFlash(), image);
    QVERIFY(r.frame->State().FFirmwareUploaded);
    QVERIFY(!r.frame->State().FFlashUploading);
    // The bar ended with the image size as its maximum, so it showed the image stage.
    QCOMPARE(r.maxGauge, dock::FlashImageSize);
    QCOMPARE(r.frame->FirmwareUpgrade().lblDockNewFlashValue->text(), QStringLiteral("8.01"));
    QVERIFY(r.frame->FirmwareUpgrade().gDockFlashUpload->isHidden());
    // After the upgrade the frame has closed its link, but the program goes on (no end counted).
    QVERIFY(!r.frame->DockLinkEnabled());
    QCOMPARE(r.terminated, 0);
    // The dock restarts with the new firmware.
    QVERIFY(QTest::qWaitFor([&]() { return r.sim.dock(0)->firmwareVersion() == 801; }, scaled(10000)));
}

void TstFirmwareUpgrade::refusedFiles_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("message");
    // The size rows sit one byte either side of the 131072 bytes a firmware file holds.
    QTest::newRow("one byte short") << 131071 << 36000 << QStringLiteral("Invalid file size!");
    QTest::newRow("one byte over") << 131073 << 36000 << QStringLiteral("Invalid file size!");
    // The size is right but the marker differs, so only the type check can refuse it.
    QTest::newRow("wrong marker") << 131072 << 0x8CA1 << QStringLiteral("Invalid file type (not for Calderwick VX8)!");
}

// The link refuses them before it sends anything.
void TstFirmwareUpgrade::refusedFiles()
{
    QFETCH(int, size);
    QFETCH(int, marker);
    QFETCH(QString, message);
    UpgradeRig r;
    QString error;
    QVERIFY2(r.startWith(QJsonObject{{"serial", 10102}}, QStringLiteral("bad.bin"), firmwareImage(801, "x", size, marker),
                         &error, 41),
             qPrintable(error));
    const int before = int(r.commands().size());
    // Names the file on the link itself, so ProgramFlash reads it without the frame's own check of
    // the file.
    r.frame->VexaExpressDock1->SetFlashFileName(r.home.path(QStringLiteral("DockFlash/bad.bin")));
    bool done = false;
    // Starts at Programmed, so a Failed result can only come from ProgramFlash.
    dock::FlashResult result = dock::FlashResult::Programmed;
    auto run = [](UpgradeRig* r, bool* done, dock::FlashResult* result) -> QCoro::Task<void> {
        *result = co_await r->frame->VexaExpressDock1->ProgramFlash();
        *done = true;
    };
    auto t = run(&r, &done, &result);
    QVERIFY(QTest::qWaitFor([&]() { return done; }, scaled(10000)));
    QCOMPARE(result, dock::FlashResult::Failed);
    // QTRY_COMPARE polls, since the message may appear only after the coroutine has returned.
    QTRY_COMPARE(r.prompter.texts(), QStringList{message});
    // Not a single command reached the dock.
    QCOMPARE(r.commands().size(), before);
}

void TstFirmwareUpgrade::newerFileThatCannotBeWrittenLeavesTheDockWorking_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("programEnds");
    // %1 is filled with the program folder when the message is compared.
    const QString path = QStringLiteral("\r\n\r\n%1DockFlash/VX8_801.bin\r\n\r\n");
    auto refused = [&](const QString& reason) {
        return QStringLiteral("The latest flash file detected cannot be used to upgrade Dock 10106 (") + reason +
               QStringLiteral("):") + path +
               QStringLiteral("The dock keeps its firmware 7.56 and goes on working.  Replace this file with a whole "
                              "flash file for the VX8 Dock and restart the VX8 software to upgrade the dock.");
    };
    QTest::newRow("one byte short") << 131071 << 36000
                                    << refused(QStringLiteral("131071 bytes, a firmware file holds 131072 bytes"))
                                    << false;
    QTest::newRow("one byte over") << 131073 << 36000
                                   << refused(QStringLiteral("131073 bytes, a firmware file holds 131072 bytes"))
                                   << false;
    // 2100 bytes still hold a whole header, so version 801 is read and the file counts as newer;
    // only its size is wrong.
    QTest::newRow("the header and little more") << 2100 << 36000
                                                << refused(QStringLiteral("2100 bytes, a firmware file holds 131072 bytes"))
                                                << false;
    // A file of 262144 bytes is reported as "more than 262143 bytes".
    QTest::newRow("two images") << 2 * 131072 << 36000
                                << refused(QStringLiteral("more than 262143 bytes, a firmware file holds 131072 bytes"))
                                << false;
    // A file of another type is not the dock's at all: the program cannot check the docks.
    QTest::newRow("another type")
        << 131072 << 0x8CA1
        << QStringLiteral("The latest flash file detected is NOT VAILD for use with an VX8 Dock.  The detect file is:") +
               path +
               QStringLiteral("You must move this file for the VX8 software to continue.  Contact Stravik to find the "
                              "latest flash file for the VX8.")
        << true;
}

// The frame checks a newer file as a whole before anything of the upgrade is sent: the dock is
// not left waiting in its programming kernel, the message says what is wrong with the file, and
// the dock tests the next instrument with the firmware it has.
void TstFirmwareUpgrade::newerFileThatCannotBeWrittenLeavesTheDockWorking()
{
    QFETCH(int, size);
    QFETCH(int, marker);
    QFETCH(QString, message);
    QFETCH(bool, programEnds);
    UpgradeRig r;
    QString error;
    QVERIFY2(r.startWith(QJsonObject{{"serial", 10106}}, QStringLiteral("VX8_801.bin"),
                         firmwareImage(801, "2026-01-10 12:00:00", size, marker), &error, 45),
             qPrintable(error));
    r.asked = false;
    const int before = int(r.commands().size());
    QVERIFY(r.check());
    // Exactly one message, with the program folder in place of %1.
    QCOMPARE(r.prompter.texts(), QStringList{message.arg(r.home.folder())});
    const QStringList sent = r.commands().mid(before);
    // No upgrade command was sent, so the dock never entered its programming kernel.
    for (const char* upgrade : {"LDK", "PGR", "LKR", "ERS", "RST"}) {
        QVERIFY2(!sent.contains(QLatin1String(upgrade)), qPrintable(sent.join(u' ')));
    }
    QVERIFY(r.sim.dock(0)->receivedKernel().isEmpty());
    QVERIFY(!r.frame->State().FFirmwareUploaded);
    QVERIFY(!r.frame->State().FFlashUploading);
    QVERIFY(r.frame->FirmwareUpgrade().gDockFlashUpload->isHidden());
    // Only the wrong-type row ends the program. The size rows leave it running.
    QCOMPARE(r.terminated, programEnds ? 1 : 0);
    if (programEnds) {
        return;
    }
    // The check completes normally and records itself in the status panel.
    QCOMPARE(r.frame->stbPanel[0]->text(), QStringLiteral("Last Action: Dock Flash Version Checked..."));
    // The next instrument is read, written and tested by the dock.
    r.sim.dock(0)->dockInstrument(QJsonObject{{"serial", 456789}, {"testDuration", 20000}});
    QVERIFY2(QTest::qWaitFor([&]() { return r.commands().mid(before).contains(QStringLiteral("TST")); },
                             scaled(30000)),
             qPrintable(r.frame->LogText()));
}

void TstFirmwareUpgrade::equalVersionsCompareTheDateText_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<bool>("upgrade");
    // The simulated dock's firmware is 7.56 of "2025-01-15 10:00:00".
    QTest::newRow("newer text") << QByteArray("2025-01-15 10:00:01") << true;
    QTest::newRow("same text") << QByteArray("2025-01-15 10:00:00") << false;
    QTest::newRow("older text") << QByteArray("2024-12-31 23:59:59") << false;
}

void TstFirmwareUpgrade::equalVersionsCompareTheDateText()
{
    QFETCH(QByteArray, fileText);
    QFETCH(bool, upgrade);
    UpgradeRig r;
    QString error;
    QVERIFY2(r.startWith(QJsonObject{{"serial", 10103}}, QStringLiteral("VX8_756.bin"), firmwareImage(756, fileText),
                         &error, 42),
             qPrintable(error));
    // Answering No ends the program before the dock is touched.
    r.prompter.addRule(QStringLiteral("Do you want to upgrade the firmware of all docks?"), Prompter::No);
    const int before = int(r.commands().size());
    QVERIFY(r.check());
    // With a newer date text, the one question is asked and No ends the program. With a same or
    // older text, nothing is asked and the program goes on.
    QCOMPARE(r.prompter.texts().size(), upgrade ? 1 : 0);
    QCOMPARE(r.terminated, upgrade ? 1 : 0);
    // In every row LDK is never sent, so the dock is never touched.
    QVERIFY(!r.commands().mid(before).contains(QStringLiteral("LDK")));
    QVERIFY(!r.frame->State().FFirmwareUploaded);
    if (!upgrade) {
        QCOMPARE(r.frame->stbPanel[0]->text(), QStringLiteral("Last Action: Dock Flash Version Checked..."));
    }
}

// The dock goes in the middle of the image: the TCP error of the upload ends the program with its
// message, and nothing is reported as uploaded.
void TstFirmwareUpgrade::connectionLostInTheImage()
{
    UpgradeRig r;
    QString error;
    QVERIFY2(r.startWith(QJsonObject{{"serial", 10104}}, QStringLiteral("VX8_801.bin"),
                         firmwareImage(801, "2026-01-10 12:00:00"), &error, 43),
             qPrintable(error));
    r.asked = false;
    bool vanished = false;
    // The frame is the context, so this hook is disconnected along with the frame.
    QObject::connect(r.frame->FirmwareUpgrade().gauDockFlashProgress, &QProgressBar::valueChanged,
                     r.frame.get(), [&](int value) {
                         // Pulls the dock only during the image stage, when the maximum is the
                         // image size, and past half of it: above 65536 of 131072. The flag makes
                         // it happen once.
                         if (!vanished && r.frame->FirmwareUpgrade().gauDockFlashProgress->maximum() ==
                                              dock::FlashImageSize && value > dock::FlashImageSize / 2) {
                             vanished = true;
                             r.sim.dock(0)->vanish();
                         }
                     });
    QVERIFY(r.check());
    QVERIFY(vanished);
    QVERIFY(!r.frame->State().FFirmwareUploaded);
    // The dock received only part of the image.
    QVERIFY(r.sim.dock(0)->receivedFlash().size() < dock::FlashImageSize);
    const QStringList texts = r.prompter.texts();
    QVERIFY2(texts.contains(QStringLiteral("Dock 10104 Flash Upload was Not Successful!  The connection to the dock has "
                                           "been lost!  Please check the connections to this dock and try again!")),
             qPrintable(texts.join(u'|')));
    QVERIFY2(!texts.filter(QStringLiteral("ERROR: The network connection went down during flashing!")).isEmpty(),
             qPrintable(texts.join(u'|')));
    // The lost upload cancels the start-up.
    QVERIFY(r.frame->State().FStartUpCancel);
    // Either of the two status texts is accepted.
    QVERIFY(r.frame->stbPanel[0]->text() == QStringLiteral("Last Action: Dock Flash Version Checked...") ||
            r.frame->stbPanel[0]->text().startsWith(QStringLiteral("TCP Error: 10057")));
}

void TstFirmwareUpgrade::busyDockIsNotUpgraded()
{
    UpgradeRig r;
    QString error;
    // Free for the start-up, then busy with an instrument.
    const QJsonObject dock{{"serial", 10105},
                           {"faults", QJsonArray{QJsonObject{{"command", "GST"}, {"kind", "replace"}, {"hex", "41434B42"},
                                                             {"occurrence", 2}, {"count", 100}}}}};
    // The fault spec sits on the dock's GST answers. The comment above gives its effect: free
    // during start-up, busy afterwards.
    QVERIFY2(r.startWith(dock, QStringLiteral("VX8_801.bin"), firmwareImage(801, "2026-01-10 12:00:00"), &error, 44),
             qPrintable(error));
    r.asked = false;
    const int before = int(r.commands().size());
    // The check still finishes, but with the refusal instead of the question.
    QVERIFY(r.check());
    QCOMPARE(r.prompter.texts(),
             QStringList{QStringLiteral("The Dock has detected an instrument and cannot be upgraded!  Please remove the "
                                        "instrument and restart VX8 Software.")});
    QVERIFY(!r.commands().mid(before).contains(QStringLiteral("LDK")));
    QVERIFY(r.commands().mid(before).contains(QStringLiteral("MST"))); // released
    // The busy dock ends the program after it is released, without any LDK.
    QCOMPARE(r.terminated, 1);
    QVERIFY(!r.frame->State().FFirmwareUploaded);
    QVERIFY(!r.frame->State().FFlashUploading);
}

// QTEST_MAIN supplies main() to run every private slot. The .moc include compiles the Q_OBJECT
// class declared in this .cpp.
QTEST_MAIN(TstFirmwareUpgrade)
#include "tst_firmwareupgrade.moc"
