// The test cycle's other paths against the simulator over loopback TCP and the real database: the
// software types that upgrade the instrument's firmware (with an older and an up-to-date firmware
// file), a black-box instrument, and the QC software type with its counts, fresh-air purge and the
// QC file line written after the test.
#include "CycleFixtures.h"
#include "CycleRig.h"
#include "PgTestServer.h"

#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"
#include "dockframe/DockDatabaseTask.h"
#include "instrument/Kor7Codec.h"
#include "instrument/Kor7Memory.h"
#include "records/QCFile.h"
#include "sim/SimInstrument.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace vx8;
using namespace vx8::test;

namespace {

// A firmware file for this model with the given version text ("2.34").
QByteArray firmwareFile(const QString& version)
{
    QByteArray image(kor7::FlashFileSize, '\0');
    for (int i = 0; i < image.size(); ++i) {
        image[i] = char((i * 13 + i / 256) & 0xFF);
    }
    image.replace(kor7::FlashDescriptionOffset, kor7::FlashDescriptionLength, "Kor7 test firmware ");
    image.replace(kor7::FlashVersionOffset, kor7::FlashVersionLength, version.toLatin1().leftJustified(4, ' '));
    image[kor7::FlashTypeOffset] = char(15);
    return image;
}

// Runs the event loop until the cycle stands still and the simulator has seen no traffic for
// quietMs (a cycle that keeps going never settles).
bool settle(CycleRig& rig, int quietMs, int ms)
{
    double seen = -1;
    QElapsedTimer quiet;
    quiet.start();
    return waitFor(
        [&]() {
            const auto& entries = rig.sim.transcript().entries();
            const double now = entries.isEmpty() ? 0 : entries.last().t;
            if (now != seen || !rig.idle()) {
                seen = now;
                quiet.restart();
                return false;
            }
            return quiet.elapsed() >= quietMs;
        },
        ms);
}

// Every line the frame's log showed, also those cleared when the instrument reconnected (after
// its upgrade the instrument restarts and a new cycle clears the log).
class LogHistory
{
public:
    explicit LogHistory(QPlainTextEdit* log)
    {
        QTextDocument* doc = log->document();
        QObject::connect(doc, &QTextDocument::contentsChange, doc, [this, doc](int at, int, int added) {
            if (added <= 0) {
                return;
            }
            QTextCursor c(doc);
            c.setPosition(at);
            c.setPosition(std::min(at + added, doc->characterCount() - 1), QTextCursor::KeepAnchor);
            m_text += c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        });
    }
    const QString& text() const { return m_text; }
    QStringList lines() const { return m_text.split(QLatin1Char('\n')); }

private:
    QString m_text;
};

} // namespace

class TstCyclePaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void flashTypes_data();
    void flashTypes();
    void blackbox_data();
    void blackbox();
    void qcFile_data();
    void qcFile();
};

void TstCyclePaths::initTestCase()
{
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
}

void TstCyclePaths::flashTypes_data()
{
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<QString>("flashInstr");
    QTest::addColumn<QString>("fileVersion"); // empty: no firmware file
    QTest::addColumn<bool>("upgraded");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("tested");
    QTest::addColumn<QString>("line");
    // The simulated instrument runs firmware 1.10.
    QTest::newRow("flash only, older") << 200 << "False" << "2.34" << true << false << false
                                       << "Please Remove or instrument will reconnect!!!";
    QTest::newRow("flash only, up to date") << 200 << "False" << "1.05" << false << false << false
                                            << "KOR7 FLASH is the latest version";
    QTest::newRow("flash only, no file") << 200 << "False" << "" << false << false << false
                                         << "*** Error Loading KOR7 Flash File ***";
    QTest::newRow("DL and flash only, older") << 201 << "False" << "2.34" << true << true << false
                                              << "KOR7 UPGRADE completed!";
    QTest::newRow("DL and flash only, up to date") << 201 << "False" << "1.10" << false << false << false
                                                   << "KOR7 FLASH is the latest version";
    QTest::newRow("flash and cal, older") << 202 << "False" << "2.34" << true << false << true
                                          << "Instrument will RESTART, Please Wait.....";
    QTest::newRow("flash and cal, up to date") << 202 << "False" << "1.05" << false << false << true
                                               << "KOR7 FLASH is the latest version";
    QTest::newRow("normal with instrument flash, older") << 10 << "True" << "2.34" << true << true << true
                                                         << "Downloading Blackbox before Flashing Instrument...";
    QTest::newRow("normal with instrument flash, up to date") << 10 << "True" << "1.05" << false << false << true
                                                              << "KOR7 FLASH is the latest version";
}

void TstCyclePaths::flashTypes()
{
    QFETCH(int, softwareType);
    QFETCH(QString, flashInstr);
    QFETCH(QString, fileVersion);
    QFETCH(bool, upgraded);
    QFETCH(bool, downloaded);
    QFETCH(bool, tested);
    QFETCH(QString, line);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    rig.settings.SoftwareType = softwareType;
    rig.settings.FlashInstr = flashInstr;
    const QString file = rig.home.path(QStringLiteral("kor7.bin"));
    if (!fileVersion.isEmpty()) {
        QVERIFY(rig.home.writeFile(QStringLiteral("kor7.bin"), firmwareFile(fileVersion)));
    }
    rig.frame().SetInstrFlashFileName(file);
    const LogHistory history(rig.frame().memInProcess);
    rig.dock()->dockInstrument(instrument({{"events", 1}, {"dataLogger", false}}));
    QVERIFY2(settle(rig, 1500, scaled(90000)), qPrintable(history.text()));

    const QStringList seq = rig.sentSequence();
    QVERIFY2(history.lines().contains(line), qPrintable(history.text()));
    QCOMPARE(seq.contains(QStringLiteral("PFM")), upgraded);
    QCOMPARE(seq.contains(QStringLiteral("CKE")), downloaded);
    QCOMPARE(seq.contains(QStringLiteral("dock:TST0")), tested);
    if (upgraded) {
        // The whole image went in, and the instrument restarted on it.
        QCOMPARE(rig.dock()->instrument()->firmwareBuffer(), firmwareFile(fileVersion));
        QVERIFY2(history.text().contains(QStringLiteral("Upgrading KOR7 From V1.10 To V") + fileVersion),
                 qPrintable(history.text()));
    }
    if (downloaded && upgraded) {
        // The logs are read before the upgrade.
        QVERIFY(seq.indexOf(QStringLiteral("CKE")) < seq.indexOf(QStringLiteral("PFM")));
    }
    if (tested && upgraded) {
        QVERIFY(seq.indexOf(QStringLiteral("PFM")) < seq.indexOf(QStringLiteral("dock:TST0")));
    }
    // No type loops: the unit memory is read a bounded number of times.
    QVERIFY2(seq.count(QStringLiteral("RUE")) <= 4, qPrintable(seq.join(u' ')));
}

void TstCyclePaths::blackbox_data()
{
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<bool>("sessions"); // the session headers are read and stored
    QTest::addColumn<QString>("line");
    QTest::newRow("normal") << 10 << false
                            << "WARNING: KOR7 is BLACKBOX Datalogger! Only Eventlogger can be downloaded.";
    QTest::newRow("shop") << 100 << true << "*** Downloading BlackBox Session Headers ***";
}

// A black-box instrument (no data logger of its own): its events are always stored; its sessions
// only where the software type reads black-box sessions.
void TstCyclePaths::blackbox()
{
    QFETCH(int, softwareType);
    QFETCH(bool, sessions);
    QFETCH(QString, line);
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    rig.settings.SoftwareType = softwareType;
    rig.frame().Cycle().ApplyTemplateJob = [](const records::TemplateJobInput& input) {
        records::TemplateJobResult r;
        r.image = input.image;
        r.screens = input.screens;
        r.outcome.FDownloadDL = true;
        return r;
    };
    rig.dock()->dockInstrument(instrument(
        {{"events", 2},
         {"dataLogger", false},
         {"sessions", QJsonArray{QJsonObject{{"number", 2}, {"records", 5}, {"sensors", 4}}}}}));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY2(rig.logLines().contains(line), qPrintable(rig.log()));
    const QStringList seq = rig.sentSequence();
    QCOMPARE(seq.contains(QStringLiteral("DSD")), sessions);

    db::Connection c(t.sdb.settings());
    QVERIFY(c.open());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM eventdata")), 2);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sesdata")), sessions ? 1 : 0);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata")), sessions ? 5 : 0);
    QVERIFY(rig.frame().Core().State().FTestCompleted);
}

void TstCyclePaths::qcFile_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("fault"); // an instrument command the instrument refuses
    QTest::addColumn<int>("lines");     // data lines in the QC file
    QTest::addColumn<QString>("overall");
    QTest::newRow("passed") << QJsonObject{{"sensorCounts", QJsonArray{2001, 2002, 0, 2004, 2005}}} << "" << 1 << "1";
    QTest::newRow("counts not read") << QJsonObject{} << "RAC" << 1 << "0";
    QTest::newRow("failed at the dock") << QJsonObject{{"result", 3}} << "" << 0 << "";
}

// In the QC software type the instrument gets its counts read and a fresh-air purge after the
// test, and a passed instrument one line in the QC file once its rows are in the database.
void TstCyclePaths::qcFile()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, fault);
    QFETCH(int, lines);
    QFETCH(QString, overall);
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    rig.settings.SoftwareType = 999;
    const QString qcDir = rig.home.path(QStringLiteral("QC"));
    QVERIFY(QDir().mkpath(qcDir));
    records::RecordSettings& r = rig.host.records;
    r.SoftwareType = 999;
    r.ProgramVersionFull = QStringLiteral("1.2.3.4");
    r.QCTemplateName = QStringLiteral("QC Session");
    r.FormatLocale = QLocale::c();
    rig.host.qcFile = records::QCFileSettings{qcDir, false, {}};
    TDockDatabaseTask* task = &rig.frame().DatabaseTask();
    bool finished = false;
    task->Finished = [&finished](const records::DatabaseJobOutcome&, std::optional<bool>) { finished = true; };
    if (!fault.isEmpty()) {
        QVERIFY(rig.dock()->addFault(
            QJsonObject{{"command", fault}, {"channel", "data"}, {"kind", "nak"}, {"occurrence", 1}, {"count", 40}}, &t.error));
    }
    rig.dock()->dockInstrument(instrument(extra));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return finished; }, scaled(20000)), qPrintable(rig.log()));
    QCoreApplication::processEvents();

    QFile f(records::QCFileName(qcDir));
    if (lines == 0) {
        QVERIFY(!f.exists() || f.size() == 0);
        QVERIFY(!rig.log().contains(QStringLiteral("QC File Updated: ")));
        return;
    }
    QVERIFY2(rig.log().contains(QStringLiteral("Starting QC Mode")), qPrintable(rig.log()));
    QVERIFY(rig.log().contains(QStringLiteral("Pumping Fresh Air")));
    QVERIFY2(waitFor([&]() { return rig.log().contains(QStringLiteral("QC File Updated: ")); }, scaled(5000)),
             qPrintable(rig.log()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> fileLines = f.readAll().split('\n');
    QCOMPARE(fileLines.size(), lines + 1); // the last line ends with CR LF
    const QList<QByteArray> fields = fileLines.first().trimmed().split(',');
    QCOMPARE(fields.size(), records::QCFieldCount);
    QCOMPARE(QString::fromLatin1(fields.last()), overall);
    QVERIFY(fileLines.first().contains("456789"));
    if (fault.isEmpty()) {
        // The sensor counts read in the QC steps stand in the line.
        QVERIFY2(fileLines.first().contains(",2001,") || fileLines.first().contains(",2005,"),
                 fileLines.first().constData());
    }
}

QTEST_MAIN(TstCyclePaths)
#include "tst_cyclepaths.moc"
