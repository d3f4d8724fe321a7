// The QC file: the 169 fields of a line, the header lines, CR LF line ends, appends to new and
// existing files in real temporary folders, a failed write that keeps its line, and appends from
// several threads and under another holder of the file lock, and a writer process killed at each
// instant of an append: every line is in the file exactly once afterwards.

#include "records/QCFile.h"

#include "common/Formatting.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Codec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/file.h>

#include <functional>
#include <memory>

using namespace vx8;
using namespace vx8::records;

using InputEdit = std::function<void(QCFileInput&)>;
// Q_DECLARE_METATYPE lets a std::function be a QTest data column, so each row can carry an edit to
// apply to the fixture.
Q_DECLARE_METATYPE(InputEdit)

namespace {

// The calibration date below is set 40 days and one hour before kNow.
const QDateTime kTestTime(QDate(2026, 3, 4), QTime(13, 5, 9));
const QDateTime kNow(QDate(2026, 3, 10), QTime(8, 0));
// The warranty seconds appear only in the LEL block's last column, rendered by SecondsToText.
const quint32 kWarranty = kor7::DateTimeToSeconds(QDateTime(QDate(2027, 1, 31), QTime(12, 0)));

// Copies a slot's bytes out of the image, lets the caller patch them, and writes them back through
// setSlotBytes.
void putSlot(kor7::Kor7Image& image, int slot, const std::function<void(QByteArray&)>& edit)
{
    QByteArray b = image.slotBytes(slot);
    edit(b);
    image.setSlotBytes(slot, b);
}

// An instrument with O2 in slot 0 and LEL in slot 1 only, 40 days after its calibration with a
// 30-day reminder; a vibrator is installed.
QCFileInput fixture()
{
    // Record entries 6 and 5 carry types 11 and 21, the same types written into image slots 0 and
    // 1. Entries 4 and 3 carry 254 and the rest stay 0, so they produce the placeholder blocks.
    QCFileInput in;
    in.testRecord.InstrumentSerial = 123456;
    in.testRecord.TestTime = quint32(kor7::InstrumentEpoch().secsTo(kTestTime));
    in.testRecord.InstrumentVersion = 150;
    in.testRecord.AudioDbMin = 92;
    in.testRecord.AudioDbMaxLeft = 101;
    in.testRecord.AudioDbMaxRight = 99;
    in.testRecord.Sensors[6].SensorType = 11;
    in.testRecord.Sensors[5].SensorType = 21;
    in.testRecord.Sensors[4].SensorType = 254;
    in.testRecord.Sensors[3].SensorType = 254;
    in.dockConfig.AudioMin = 90;
    in.dockConfig.AudioSpan = 10;

    kor7::UnitConfig u;
    u.serialNumber = 123456;
    u.statusFlags = 2;
    u.sampleInterval = 60;
    u.calReminderDays = 30;
    u.setOption(kor7::DLStatus, true);
    u.setOption(kor7::VibratorInstalled, true);
    in.image.setUnit(u);
    putSlot(in.image, 0, [](QByteArray& b) {
        b[3] = 11;
        kor7::putLe32(b, 4, 111111);
        kor7::putLe32(b, 96, 4001);
        kor7::putLe16(b, 16, 195);
        kor7::putLe16(b, 22, 235);
        kor7::putLe16(b, 44, 209);
        kor7::putLe16(b, 52, 250);
        kor7::putLe16(b, 54, 205);
        kor7::putLe16(b, 56, 209);
        kor7::putLe16(b, 60, 12);
        kor7::putLe16(b, 62, 345);
    });
    putSlot(in.image, 1, [](QByteArray& b) {
        b[3] = 21;
        kor7::putLe32(b, 4, 222222);
        kor7::putLe32(b, 96, 4002);
        kor7::putLe16(b, 18, 30);
        kor7::putLe16(b, 20, 100);
        kor7::putLe16(b, 22, 200);
        kor7::putLe16(b, 44, 500);
        kor7::putLe16(b, 52, 1000);
        kor7::putLe16(b, 54, 480);
        kor7::putLe16(b, 56, 500);
        kor7::putLe16(b, 60, -5);
        kor7::putLe16(b, 62, 600);
        kor7::putLe32(b, 148, kWarranty);
    });
    // Count 14 lands in the O2 block and count 15 in the LEL block. Counts 35 to 39 fill columns
    // 16 to 20, with 36 placed before 35.
    in.counts[14] = 1500;
    in.counts[15] = 1600;
    in.counts[35] = 512;
    in.counts[36] = 3900;
    in.counts[37] = 700;
    in.counts[38] = 123;
    in.counts[39] = 456;
    in.instrSerial = 123456;
    in.instrCalDate = kNow.addDays(-40).addSecs(-3600);
    in.now = kNow;
    in.programVersionFull = "1.0.3.17";
    in.calGasLotNum = "LOT 42";
    in.templateName = "QC Standard";
    in.templateId = 7;
    // The line is formatted with this US English locale, so the golden date reads 3/4/26 1:05:09
    // PM.
    in.format = QLocale(QLocale::English, QLocale::UnitedStates);
    return in;
}

// The 20 fields expected for a sensor block with no sensor behind it, given its type; a type with
// no name shows as Unknown (n).
QStringList emptyBlock(int type)
{
    return {"0",
            QString::number(type),
            "Unknown (" + QString::number(type) + ")",
            "000000",
            "0",
            "Disabled",
            "Disabled",
            "Disabled",
            "Disabled",
            "Disabled",
            "Disabled",
            "Disabled",
            "0.0",
            "0.0",
            "0.0",
            "0.0",
            "0",
            "0",
            "0",
            "N/A"};
}

// The fields the fixture must give, written out by hand from the column tables.
QStringList goldenFields()
{
    // Layout: 20 instrument fields, then seven sensor blocks of 20 from entry 6 down to 0, then 9
    // trailing fields, so 20 + 140 + 9 = 169. Column 10 is 30 reminder days minus 40 elapsed,
    // giving -10; the extra hour does not make it -11.
    QStringList f{"3/4/26 1:05:09 PM",
                  "1.0.3.17",
                  "K7",
                  "000123456",
                  "1.50",
                  "37748736",
                  "1",
                  "60",
                  "2",
                  "-10",
                  "LOT 42",
                  "1",
                  "1",
                  "1",
                  "1",
                  "3900",
                  "512",
                  "700",
                  "123",
                  "456"};
    // Slot values stored in tenths appear with one decimal, for example 195 as 19.5 and 1000 as
    // 100.0.
    f << QStringList{"1",        "11",       "O2",       "111111",   "4001",     "19.5", "23.5",
                     "Disabled", "Disabled", "Disabled", "Disabled", "Disabled", "20.9", "25.0",
                     "20.5",     "20.9",     "1500",     "12",       "345",      "N/A"};
    f << QStringList{"1",        "21",       "LEL",  "222222", "4002",
                     "Disabled", "20.0",     "3.0",  "10.0",   "Disabled",
                     "Disabled", "Disabled", "50.0", "100.0",  "48.0",
                     "50.0",     "1600",     "-5",   "600",    kor7::SecondsToText(kWarranty)};
    f << emptyBlock(254) << emptyBlock(254) << emptyBlock(0) << emptyBlock(0) << emptyBlock(0);
    f << QStringList{"QC Standard", "7", "92", "101", "99", "90", "85", "10", "1"};
    return f;
}

// Returns an empty array when the file can't be opened, so a missing file never equals non-empty
// expected content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstQCFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void line_data();
    void line();
    void headerLines();
    void newAndExistingFiles_data();
    void newAndExistingFiles();
    void failedWriteKeepsTheLine();
    void keptLinesOutliveARestart();
    void threadsAppendWholeLines();
    void waitsForAnotherInstancesLock();
    void killedWriterLeavesEveryLineOnce_data();
    void killedWriterLeavesEveryLineOnce();
};

void TstQCFile::initTestCase()
{
    // The C locale is the default, so the results don't depend on the machine's settings.
    QLocale::setDefault(QLocale::c());
}

void TstQCFile::cleanup()
{
    // Undoes the German default that one row sets, and drops lines kept by a failed update so that
    // none of them is written into the next test's file.
    QLocale::setDefault(QLocale::c());
    QCDiscardPendingLines();
}

void TstQCFile::line_data()
{
    QTest::addColumn<InputEdit>("edit");
    QTest::addColumn<bool>("qcFault");
    QTest::addColumn<QMap<int, QString>>("changed"); // column number (1-based) -> text

    QTest::newRow("golden: slots 0 and 1, 40 days with a 30-day reminder, vibrator, audio 90/85")
        << InputEdit{} << false << QMap<int, QString>{};
    // A QC fault changes only column 169, from 1 to 0.
    QTest::newRow("QC fault: last column 0") << InputEdit{} << true << QMap<int, QString>{{169, "0"}};
    // Without the vibrator, column 6 changes and columns 12 and 15 become 0 and -1.
    QTest::newRow("no vibrator: 0 and -1")
        << InputEdit([](QCFileInput& in) { in.image.SetOption(kor7::VibratorInstalled, false); }) << false
        << QMap<int, QString>{{6, "4194304"}, {12, "0"}, {15, "-1"}};
    QTest::newRow("commas in the lot number and the template name become blanks")
        << InputEdit([](QCFileInput& in) {
               in.calGasLotNum = "LOT 4,2";
               in.templateName = "QC, Standard,";
           })
        << false << QMap<int, QString>{{11, "LOT 4 2"}, {161, "QC  Standard "}};
    QTest::newRow("a test at midnight: the date alone") << InputEdit([](QCFileInput& in) {
        in.testRecord.TestTime =
            quint32(kor7::InstrumentEpoch().secsTo(QDateTime(QDate(2026, 3, 4), QTime(0, 0))));
    }) << false << QMap<int, QString>{{1, "3/4/26"}};
    // Calibrated 25 days ago with a 30-day reminder leaves 30 - 25 = 5 days in column 10.
    QTest::newRow("calibration still due in 5 days")
        << InputEdit([](QCFileInput& in) { in.instrCalDate = kNow.addDays(-25); }) << false
        << QMap<int, QString>{{10, "5"}};
    // The default locale turns German here; the unchanged golden line shows that numbers keep
    // points, not commas that would split fields.
    QTest::newRow("a decimal comma stays inside its field")
        << InputEdit([](QCFileInput&) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); })
        << false << QMap<int, QString>{};
}

void TstQCFile::line()
{
    QFETCH(InputEdit, edit);
    QFETCH(bool, qcFault);
    using Changes = QMap<int, QString>;
    QFETCH(Changes, changed);
    QCFileInput in = fixture();
    if (edit)
        edit(in);
    QStringList want = goldenFields();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        want[it.key() - 1] = it.value();
    const QString line = QCLine(in, qcFault);
    // Exactly 168 commas means no field contains one, so splitting gives back the 169 fields one
    // for one.
    QCOMPARE(line.count(','), QCFieldCount - 1);
    const QStringList got = line.split(',');
    for (int i = 0; i < QCFieldCount; ++i)
        QVERIFY2(
            got[i] == want[i],
            qPrintable(QStringLiteral("column %1: got \"%2\" want \"%3\"").arg(i + 1).arg(got[i], want[i])));
}

void TstQCFile::headerLines()
{
    const QStringList h = QCHeaderLines();
    QCOMPARE(h.size(), 2);
    QStringList numbers;
    // The first header line holds the numbers 1 to 169. The second holds the names, with sensor
    // fields suffixed by entry and entry 6 first: indexes 20, 40 and 159 are the first field of
    // entry 6, the first of entry 5 and the last of entry 0.
    for (int i = 1; i <= 169; ++i)
        numbers << QString::number(i);
    QCOMPARE(h[0], numbers.join(','));
    const QStringList names = h[1].split(',');
    QCOMPARE(names.size(), 169);
    QCOMPARE(names[0], "TestRecordDateTime");
    QCOMPARE(names[9], "Intr Cal Due Days Remaining");
    QCOMPARE(names[19], "Pump Counts");
    QCOMPARE(names[20], "Sensor Present6");
    QCOMPARE(names[25], "Sensor Danger Low Alarm [Downscale]6");
    QCOMPARE(names[39], "Sensor Warranty Date6");
    QCOMPARE(names[40], "Sensor Present5");
    QCOMPARE(names[159], "Sensor Warranty Date0");
    QCOMPARE(names.mid(160),
             QStringList({"Template Name", "Template ID", "AudioDBMin", "AudioDBMaxLeft", "AudioDBMaxRight",
                          "AudioMinLeft)", "AudioMinRight", "AudioSpan", "OverallTestResult"}));
}

void TstQCFile::newAndExistingFiles_data()
{
    // A header is written only to a new file, and only when login is suppressed; an existing file
    // never gets one.
    QTest::addColumn<QByteArray>("existing"); // null: no file yet
    QTest::addColumn<bool>("loginSuppressed");
    QTest::addColumn<bool>("header");
    QTest::newRow("new file, login suppressed: two header lines first") << QByteArray() << true << true;
    QTest::newRow("new file, login not suppressed: the data line alone") << QByteArray() << false << false;
    QTest::newRow("existing file: appended, never a header")
        << QByteArray("earlier line\r\n") << true << false;
    // A crash in the middle of an earlier write: that line stays cut, ours starts on a line of its own.
    QTest::newRow("existing file cut inside its last line")
        << QByteArray("earlier line\r\ncut in the mi") << true << false;
}

void TstQCFile::newAndExistingFiles()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, loginSuppressed);
    QFETCH(bool, header);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QCFileName(dir.path());
    QCOMPARE(path, dir.path() + "/KOR7_QC.txt");
    // The prior content is written with no line end added, so the cut row really ends mid-line.
    if (!existing.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    QStringList log;
    const QCFileInput in = fixture();
    const QCFileResult r =
        UpdateQCFile({dir.path(), loginSuppressed, {}}, in, false, [&](const QString& l) { log << l; });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.written, 1);
    QCOMPARE(log, QStringList{"QC File Updated: " + path});
    // Expected bytes: the old content, a CR LF to close a cut last line, the optional header, then
    // the new line ending in CR LF.
    QByteArray want = existing.isNull() ? QByteArray() : existing;
    if (!want.isEmpty() && !want.endsWith('\n'))
        want += "\r\n";
    if (header)
        want += QCHeaderLines().join("\r\n").toLatin1() + "\r\n";
    want += QCLine(in, false).toLatin1() + "\r\n";
    QCOMPARE(readAll(path), want);
    // A second instrument goes below, still without a header.
    QVERIFY(UpdateQCFile({dir.path(), loginSuppressed, {}}, in, true).ok);
    QCOMPARE(readAll(path), want + QCLine(in, true).toLatin1() + "\r\n");
}

void TstQCFile::failedWriteKeepsTheLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The qc subfolder is not created before the first update, so that update must fail.
    const QString folder = dir.path() + "/qc";
    const QString path = QCFileName(folder);
    QCFileInput first = fixture();
    QStringList log;
    const QCFileResult r = UpdateQCFile({folder, true, {}}, first, false, [&](const QString& l) { log << l; });
    QVERIFY(!r.ok);
    // With no spool path the line is kept in memory only, and QCPendingLines counts it.
    QCOMPARE(r.pending, 1);
    QCOMPARE(QCPendingLines(), 1);
    QCOMPARE(log,
             QStringList{"QC File Update FAILED: " + path +
                         ": the folder does not exist (the line is kept and written with the next update)"});
    QVERIFY(!QFile::exists(path));

    QVERIFY(QDir().mkpath(folder));
    QCFileInput second = fixture();
    second.instrSerial = 654321;
    log.clear();
    const QCFileResult r2 = UpdateQCFile({folder, true, {}}, second, false, [&](const QString& l) { log << l; });
    QVERIFY2(r2.ok, qPrintable(r2.error));
    // The next update writes the kept line before the new one, two lines in all, to a new file
    // with a header because login is suppressed.
    QCOMPARE(r2.written, 2);
    QCOMPARE(QCPendingLines(), 0);
    QCOMPARE(log, QStringList{"QC File Updated: " + path});
    QCOMPARE(readAll(path), (QCHeaderLines() + QStringList{QCLine(first, false), QCLine(second, false), ""})
                                .join("\r\n")
                                .toLatin1());
}

// With a spool file, kept lines are on disk: a new run (nothing in memory) still writes them first.
void TstQCFile::keptLinesOutliveARestart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/qc";
    // The spool's home folder is never created by the test, so the spool must still be written
    // there on failure.
    const QString spool = dir.path() + "/home/KOR7_QC_unsent.txt";
    QCFileInput first = fixture();
    QCFileInput second = fixture();
    second.instrSerial = 222;
    QCFileInput third = fixture();
    third.instrSerial = 333;
    QVERIFY(!UpdateQCFile({folder, false, spool}, first, false).ok);
    // The failed update leaves its line in the spool, ending in CR LF.
    QCOMPARE(readAll(spool), QCLine(first, false).toLatin1() + "\r\n");
    // Emptying memory as a new run would, so later pending counts can only come from the spool.
    QCDiscardPendingLines();
    const QCFileResult r = UpdateQCFile({folder, false, spool}, second, true);
    QVERIFY(!r.ok);
    // Two pending lines: the one read back from the spool and the new one.
    QCOMPARE(r.pending, 2);
    QCOMPARE(readAll(spool), (QCLine(first, false) + "\r\n" + QCLine(second, true) + "\r\n").toLatin1());
    QCDiscardPendingLines();

    QVERIFY(QDir().mkpath(folder));
    const QCFileResult ok = UpdateQCFile({folder, false, spool}, third, false);
    QVERIFY2(ok.ok, qPrintable(ok.error));
    // Three lines are written, spool lines first, and the spool is removed; login is not
    // suppressed, so there is no header.
    QCOMPARE(ok.written, 3);
    QVERIFY(!QFile::exists(spool));
    QCOMPARE(readAll(QCFileName(folder)),
             (QStringList{QCLine(first, false), QCLine(second, true), QCLine(third, false), ""}.join("\r\n"))
                 .toLatin1());
}

void TstQCFile::threadsAppendWholeLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 8 threads of 25 lines give 200 lines, each with its own serial; thread 7's last line has
    // 1000 * 8 + 24 = 8024, and serials can't collide because i stays below 1000.
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 25;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t, folder = dir.path()] {
            for (int i = 0; i < kLinesEach; ++i) {
                QCFileInput in = fixture();
                in.instrSerial = quint32(1000 * (t + 1) + i);
                // Login not suppressed, so no header lines; the result isn't checked here, only
                // the final file.
                UpdateQCFile({folder, false, {}}, in, false);
            }
        }));
    }
    for (auto& th : threads)
        th->start();
    for (auto& th : threads)
        QVERIFY(th->wait(60000));
    const QByteArray content = readAll(QCFileName(dir.path()));
    QVERIFY(content.endsWith("\r\n"));
    // Counting CR and LF separately catches a line end split by another thread's write.
    QCOMPARE(int(content.count('\n')), kThreads * kLinesEach);
    QCOMPARE(int(content.count('\r')), kThreads * kLinesEach);
    const QStringList lines = QString::fromLatin1(content).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), kThreads * kLinesEach);
    QSet<QString> serials;
    for (const QString& l : lines) {
        QCOMPARE(l.count(','), QCFieldCount - 1);
        // Index 3 is column 4, the padded instrument serial, so 200 distinct serials means no line
        // was lost or doubled.
        serials.insert(l.split(',').at(3));
    }
    QCOMPARE(serials.size(), kThreads * kLinesEach);
}

// Another program instance holding the advisory lock: the append waits for it and then writes.
void TstQCFile::waitsForAnotherInstancesLock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QCFileName(dir.path());
    QFile other(path);
    // Opening for append creates the file, so the writer finds an existing file and writes no
    // header, even with login suppressed.
    QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Append));
    // flock locks this open file description, so the writer's own open of the same path waits on
    // it even inside this process.
    QCOMPARE(::flock(other.handle(), LOCK_EX), 0);
    other.write("other instance\r\n");
    other.flush();
    // Atomic because the writer thread sets it while the main thread reads it.
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        UpdateQCFile({dir.path(), true, {}}, fixture(), false);
        done = true;
    }));
    writer->start();
    // After 300 ms the writer must still be waiting and the file untouched.
    QTest::qWait(300);
    QVERIFY(!done);
    QCOMPARE(readAll(path), QByteArray("other instance\r\n"));
    ::flock(other.handle(), LOCK_UN);
    other.close();
    QVERIFY(writer->wait(30000));
    QVERIFY(done);
    QCOMPARE(readAll(path), "other instance\r\n" + QCLine(fixture(), false).toLatin1() + "\r\n");
}

void TstQCFile::killedWriterLeavesEveryLineOnce_data()
{
    QTest::addColumn<QString>("killAt");
    QTest::addColumn<bool>("folderThere"); // whether the QC folder exists for the run that is killed
    // The first four rows kill the run while it appends to the QC file or lets go of the spool;
    // the last three kill it while it rewrites the spool, because the folder is missing.
    QTest::newRow("before the QC file is written") << "before-write:KOR7_QC.txt:1" << true;
    QTest::newRow("after the lines reached the QC file") << "after-write:KOR7_QC.txt:1" << true;
    QTest::newRow("after the QC file was flushed to the disk") << "after-fsync:KOR7_QC.txt:1" << true;
    QTest::newRow("before the kept lines are let go") << "before-unlink:KOR7_QC_unsent.txt:1" << true;
    QTest::newRow("while the kept lines are rewritten") << "after-write:KOR7_QC_unsent.txt.new:1" << false;
    QTest::newRow("before the new kept lines replace the old") << "before-rename:KOR7_QC_unsent.txt:1" << false;
    QTest::newRow("after the new kept lines replaced the old") << "after-rename:KOR7_QC_unsent.txt:1" << false;
}

// Line 1 is kept while the QC folder is missing; the run appending line 2 is killed at the chosen
// instant; the next run gets line 2 again (as the results outbox hands over a result whose job did
// not end) and then line 3. The file holds the three lines, each once, in order, and nothing is
// kept any more.
void TstQCFile::killedWriterLeavesEveryLineOnce()
{
    QFETCH(QString, killAt);
    QFETCH(bool, folderThere);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/qc";
    const QString spool = dir.path() + "/home/KOR7_QC_unsent.txt";
    QCFileInput in = fixture();
    const QString l1 = QCLine(in, false);
    in.instrSerial = 222;
    const QString l2 = QCLine(in, false);
    in.instrSerial = 333;
    const QString l3 = QCLine(in, true);
    // Runs the separate writer program with folder, spool and line arguments; given a kill point,
    // the preloaded library and VX8_KILL_AT make it die at that instant. Returns the exit status
    // and stdout.
    auto run = [&](const QStringList& lines, const QString& kill) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!kill.isEmpty()) {
            env.insert("LD_PRELOAD", VX8_KILLPOINT_LIBRARY);
            env.insert("VX8_KILL_AT", kill);
        }
        p.setProcessEnvironment(env);
        p.start(VX8_QCFILE_WRITER, QStringList{folder, spool} + lines);
        p.waitForFinished(30000);
        return std::make_pair(p.exitStatus(), QString::fromLatin1(p.readAllStandardOutput()));
    };

    const auto first = run({"new:" + l1}, {});
    QCOMPARE(first.first, QProcess::NormalExit);
    QCOMPARE(first.second, QString("kept 0 1\n"));
    QCOMPARE(readAll(spool), l1.toLatin1() + "\r\n");
    if (folderThere)
        QVERIFY(QDir().mkpath(folder));
    const auto killed = run({"new:" + l2}, killAt);
    // The writer must crash and print nothing; any output means it finished before the kill point.
    QVERIFY2(killed.first == QProcess::CrashExit && killed.second.isEmpty(),
             qPrintable("the writer was not killed at " + killAt + ": " + killed.second));

    QVERIFY(QDir().mkpath(folder));
    const auto next = run({"once:" + l2, "new:" + l3}, {});
    QCOMPARE(next.first, QProcess::NormalExit);
    QCOMPARE(readAll(QCFileName(folder)), (QStringList{l1, l2, l3, ""}.join("\r\n")).toLatin1());
    // Neither the spool nor its .new temporary may remain afterwards.
    QVERIFY(!QFile::exists(spool));
    QVERIFY(!QFile::exists(spool + ".new"));
}

QTEST_GUILESS_MAIN(TstQCFile)
#include "tst_qcfile.moc"
