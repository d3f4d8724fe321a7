// Calibration and bump certificates: the rows taken from a test record, and both kinds rendered
// to PDF in a temporary folder and read back with pdftotext -layout, so that every text is checked
// in its place on the page.

#include "CertificateSample.h"

#include "records/PrintCertificate.h"
#include "TestSupport.h"

#include "instrument/Kor7Codec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vx8;
using namespace vx8::records;

namespace {

// Sets bit 14, where the sample's span-passed value sets bit 13 (2 << 13 = 16384 against 1 << 13 =
// 8192). Assigned in place of a status, it also clears the bump-passed bit.
constexpr quint16 kSpanFailed = 2 << 13;
const QDateTime kTestTime(QDate(2026, 3, 4), QTime(13, 5, 9));

// Sensors in blocks 6 (O2, calibrated), 3 (CO, bump only) and 0 (H2S, calibrated).
TestRecord fixtureRecord()
{
    // A serial base of 0 makes the sensor serials 111, 333 and 444, which the expected rows show
    // as "000111" and so on. With coCalibrated false, CO carries only the bump bit. The expected
    // rows list three sensors, so type 254 in entry 2 adds no row.
    TestRecord r = vx8::test::certificateSampleRecord(kTestTime, 0, false);
    r.Sensors[2].SensorType = 254;
    return r;
}

QLocale usFormat()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Runs pdftotext with "-" as output so the text comes back on stdout. A timeout after 30 s or a
// nonzero exit returns an empty list, which callers check. Form feeds are removed so a page break
// does not cling to the first line of the next page.
QStringList pdfLines(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    for (QString& l : lines)
        l.remove(QChar('\f'));
    return lines;
}

// The index of the first line at or after `from` containing every text in order, or -1.
int findLine(const QStringList& lines, const QStringList& texts, int from = 0)
{
    // Each text is searched from the end of the previous match, so the texts must stand left to
    // right on one line; {"Serial Number", "Calibrated From"} fails on a line where the heading
    // precedes the caption. An empty list matches line `from` itself.
    for (int i = from; i < lines.size(); ++i) {
        int at = 0;
        bool all = true;
        for (const QString& t : texts) {
            at = lines[i].indexOf(t, at);
            if (at < 0) {
                all = false;
                break;
            }
            at += int(t.size());
        }
        if (all)
            return i;
    }
    return -1;
}

// The column where a text is centred on a line (its last occurrence when `last`).
double centreOf(const QString& line, const QString& text, bool last = false)
{
    // Centre = start column + half the length, so "01234" at column 40 gives 42.5. A missing text
    // gives −100, far from any real column, so the tolerance checks that use it fail.
    const int at = int(last ? line.lastIndexOf(text) : line.indexOf(text));
    return at < 0 ? -100 : at + text.size() / 2.0;
}

// The certificate of the fixture record, printed into a temporary folder, with the lines it logged.
struct PrintRun
{
    QTemporaryDir dir;
    TfraPrintCertificate cert;
    QStringList log;

    // Data is built without Calibrate Now, so the CO row shows "Bump Passed" on the calibration
    // certificate.
    PrintRun() { cert.setData(certificateFromTestRecord(fixtureRecord(), 1234, false, usFormat())); }
    CertificatePrintResult print(CertificateKind kind, const CertificatePrintOptions& options)
    {
        // Every line PrintCertificate logs is collected into log, where the tests compare it.
        return PrintCertificate(cert, kind, options, [this](const QString& l) { log << l; });
    }
};

} // namespace

class TstCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsFromTestRecord_data();
    void rowsFromTestRecord();
    void prepareKinds();
    void calibrationPdf();
    void bumpPdf();
    void noPrinterStillArchives();
    void sitePicture_data();
    void sitePicture();
};

void TstCertificate::initTestCase()
{
    // Fails the whole run at once when the tool is missing, instead of letting every PDF test fail
    // on an empty line list.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed: scripts/install-deps installs it");
}

void TstCertificate::rowsFromTestRecord_data()
{
    QTest::addColumn<bool>("calNow");
    QTest::addColumn<QList<CertificateRow>>("rows");
    // Values are the record's tenths: O2's OldSpan 205, CalGasValue 209 and MaxPossibleSpan 250
    // become "20.5 %", "20.9 %" and "25.0 %"; H2S's 230 becomes "23.0 ppm". Serials are padded to
    // six digits, and rows run entry 6, 3, 0.
    const CertificateRow o2{"O2", "000111", "20.5 %", "20.9 %", "25.0 %"};
    const CertificateRow h2s{"H2S", "000444", "23.0 ppm", "25.0 ppm", "40.0 ppm"};
    QTest::newRow("bump only without Calibrate Now: Bump Passed")
        << false << QList<CertificateRow>{o2, {"CO", "000333", "Bump Passed", "", ""}, h2s};
    // With Calibrate Now, CO shows 480, 500 and 900 as tenths of ppm even though its status lacks
    // the span-passed bit.
    QTest::newRow("Calibrate Now: the calibration columns for every sensor")
        << true << QList<CertificateRow>{o2, {"CO", "000333", "48.0 ppm", "50.0 ppm", "90.0 ppm"}, h2s};
}

void TstCertificate::rowsFromTestRecord()
{
    QFETCH(bool, calNow);
    QFETCH(QList<CertificateRow>, rows);
    const CertificateData d = certificateFromTestRecord(fixtureRecord(), 1234, calNow, usFormat());
    // The instrument serial 123456 is padded to nine digits, and the date is the US short format
    // of the test time.
    QCOMPARE(d.serialNumber, "000123456");
    QCOMPARE(d.testDateTime, kTestTime);
    QCOMPARE(d.dateOfCalibration, "3/4/26 1:05 PM");
    QCOMPARE(d.dockSerial, 1234u);
    QCOMPARE(d.rows.size(), rows.size());
    // Rows are compared one by one so that the failure message names the row and its sensor.
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(
            d.rows[i] == rows[i],
            qPrintable(QStringLiteral("row %1: %2 %3").arg(i).arg(d.rows[i].sensorName, d.rows[i].calFrom)));
}

void TstCertificate::prepareKinds()
{
    TfraPrintCertificate cert;
    TestRecord record = fixtureRecord();
    // A failed calibration does not change what a row shows; the caller decides whether to print.
    record.Sensors[0].SensorStatus = kSpanFailed;
    cert.setData(certificateFromTestRecord(record, 1234, false, usFormat()));
    cert.prepare(CertificateKind::Calibration, kTestTime, usFormat());
    const CertificateTexts& c = cert.texts();
    QCOMPARE(c.reportTitle, "VX8 Calibration Certificate");
    QCOMPARE(c.dateOfCalBumpLabel, "Date of Calibration");
    QCOMPARE(c.calByLabel, "Calibrated By");
    // The dock serial 1234 is padded to five digits in both texts.
    QCOMPARE(c.systemId, "VX8 Dock 01234");
    QCOMPARE(c.dockId, "01234");
    QCOMPARE(c.headings, (std::array<QString, 3>{"Calibrated From", "Calibrated To", "Sensor Span Reserve"}));
    QCOMPARE(c.printedDate, "3/4/26");
    // Rows from index 3 to CertificateRowCount − 1 are default, empty rows.
    for (int i = 3; i < CertificateRowCount; ++i)
        QVERIFY(c.rows[std::size_t(i)] == CertificateRow{});
    QVERIFY(!c.statusBold[0]);

    // Rows read PASSED on the bump kind for all three sensors, the H2S row included, although its
    // status was replaced by kSpanFailed.
    cert.prepare(CertificateKind::Bump, kTestTime, usFormat());
    const CertificateTexts& b = cert.texts();
    QCOMPARE(b.certificateTitle, "VX8 Bump Test Certificate");
    QCOMPARE(b.dateOfCalBumpLabel, "Date of Bump");
    QCOMPARE(b.calByLabel, "Bump Tested By");
    QCOMPARE(b.headings, (std::array<QString, 3>{"Test Status", "", ""}));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(b.rows[std::size_t(i)].calFrom, "PASSED");
        QVERIFY(b.rows[std::size_t(i)].calTo.isEmpty() && b.rows[std::size_t(i)].spanReserve.isEmpty());
        QVERIFY(b.statusBold[std::size_t(i)]);
    }
    QVERIFY(b.rows[3] == CertificateRow{});
    QVERIFY(!b.statusBold[3]);
}

void TstCertificate::calibrationPdf()
{
    PrintRun run;
    QVERIFY(run.dir.isValid());
    // The first option is false and the printer name is empty, so the log holds only the heading
    // and the saved line. The copy goes into a Certificates subfolder that the fresh temporary
    // folder does not contain yet.
    const CertificatePrintResult r = run.print(
        CertificateKind::Calibration, {false, {}, run.dir.path() + "/Certificates", kTestTime, usFormat()});
    QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join('\n')));
    // File name: padded serial, kind, date with dashes and time with dashes.
    QCOMPARE(r.pdfFile, run.dir.path() + "/Certificates/000123456_Calibration_2026-03-04_13-05-09.pdf");
    QCOMPARE(run.log,
             QStringList({"*** Calibration Certificate Print ***", "Certificate saved as " + r.pdfFile}));

    const QStringList lines = pdfLines(r.pdfFile);
    QVERIFY2(!lines.isEmpty(), "pdftotext gave nothing");
    const int title = findLine(lines, {"VX8 Calibration Certificate"});
    const int labels1 = findLine(lines, {"Instrument Model", "Serial Number", "Date of Calibration"});
    const int values1 = findLine(lines, {"KOR7", "000123456", "3/4/26 1:05 PM"});
    const int labels2 = findLine(lines, {"Calibrated By", "System ID", "Dock ID"});
    const int values2 = findLine(lines, {"VX8", "VX8 Dock 01234", "01234"});
    const int headings =
        findLine(lines, {"Serial Number", "Calibrated From", "Calibrated To", "Sensor Span Reserve"});
    const int row0 = findLine(lines, {"O2", "000111", "20.5 %", "20.9 %", "25.0 %"});
    const int row1 = findLine(lines, {"CO", "000333", "Bump Passed"});
    const int row2 = findLine(lines, {"H2S", "000444", "23.0 ppm", "25.0 ppm", "40.0 ppm"});
    // The search starts after the last row because "3/4/26" also stands in the date-of-calibration
    // value line above.
    const int printed = findLine(lines, {"3/4/26"}, row2 + 1);
    const int foot = findLine(lines, {"Certificate Issue Date", "Issued By", "Title"});
    // A single check of the whole vertical order, with the page text as the message when it fails.
    QVERIFY2(title >= 0 && labels1 > title && values1 > labels1 && labels2 > values1 && values2 > labels2 &&
                 headings > values2 && row0 > headings && row1 > row0 && row2 > row1 && printed > row2 &&
                 foot > printed,
             qPrintable(lines.join('\n')));
    QVERIFY(findLine(lines, {"Installed"}) >= 0 && findLine(lines, {"Sensors"}) >= 0);
    // Rows 3 to 6 are empty: nothing stands between the last row and the printed date.
    for (int i = row2 + 1; i < printed; ++i)
        QVERIFY2(lines[i].trimmed().isEmpty(), qPrintable(lines[i]));
    // The values stand under their captions and headings.
    QVERIFY(qAbs(centreOf(lines[values1], "000123456") - centreOf(lines[labels1], "Serial Number")) <= 3);
    // The last occurrence is used because "01234" also ends "VX8 Dock 01234" earlier on the same
    // line.
    QVERIFY(qAbs(centreOf(lines[values2], "01234", true) - centreOf(lines[labels2], "Dock ID")) <= 4);
    QVERIFY(qAbs(centreOf(lines[row0], "000111") - centreOf(lines[headings], "Serial Number")) <= 3);
    QVERIFY(qAbs(centreOf(lines[row2], "25.0 ppm") - centreOf(lines[headings], "Calibrated To")) <= 3);
    QVERIFY(qAbs(centreOf(lines[row2], "40.0 ppm") - centreOf(lines[headings], "Sensor Span Reserve")) <= 3);
    // The bump wording never appears on a calibration certificate.
    QVERIFY(findLine(lines, {"PASSED"}) < 0);
}

void TstCertificate::bumpPdf()
{
    PrintRun run;
    QVERIFY(run.dir.isValid());
    // No subfolder this time; the same options are reused for the second print below.
    const CertificatePrintOptions options{false, {}, run.dir.path(), kTestTime, usFormat()};
    const CertificatePrintResult r = run.print(CertificateKind::Bump, options);
    QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join('\n')));
    QCOMPARE(run.log.first(), "*** Bump Certificate Printed ***");
    QCOMPARE(QFileInfo(r.pdfFile).fileName(), "000123456_Bump_2026-03-04_13-05-09.pdf");

    const QStringList lines = pdfLines(r.pdfFile);
    const int title = findLine(lines, {"VX8 Bump Test Certificate"});
    const int labels1 = findLine(lines, {"Instrument Model", "Serial Number", "Date of Bump"});
    const int labels2 = findLine(lines, {"Bump Tested By", "System ID", "Dock ID"});
    const int headings = findLine(lines, {"Serial Number", "Test Status"});
    QVERIFY2(title >= 0 && labels1 > title && labels2 > labels1 && headings > labels2,
             qPrintable(lines.join('\n')));
    QStringList rowNames{"O2", "CO", "H2S"};
    int last = headings;
    for (const QString& name : rowNames) {
        // Each search starts below the previous row, which enforces the order O2, CO, H2S.
        const int row = findLine(lines, {name, "PASSED"}, last + 1);
        QVERIFY2(row > last, qPrintable(name + "\n" + lines.join('\n')));
        // Each PASSED is centred under the Test Status heading, within 3 columns.
        QVERIFY(qAbs(centreOf(lines[row], "PASSED") - centreOf(lines[headings], "Test Status")) <= 3);
        last = row;
    }
    for (const char* gone :
         {"Calibrated From", "Calibrated To", "Sensor Span Reserve", "Bump Passed", "ppm", "%"})
        QVERIFY2(findLine(lines, {QString::fromLatin1(gone)}) < 0, gone);
    // Printed again for the same test: kept beside the first copy.
    const CertificatePrintResult again = PrintCertificate(run.cert, CertificateKind::Bump, options);
    // A second copy of the same test gets " (2)" added instead of replacing the first; no logger
    // is passed for it.
    QCOMPARE(QFileInfo(again.pdfFile).fileName(), "000123456_Bump_2026-03-04_13-05-09 (2).pdf");
}

void TstCertificate::noPrinterStillArchives()
{
    PrintRun run;
    QVERIFY(run.dir.isValid());
    // Printing is asked for, by the name of a printer that does not exist.
    const CertificatePrintResult r =
        run.print(CertificateKind::Calibration, {true, "vx8-no-such-printer", run.dir.path(), kTestTime, usFormat()});
    QVERIFY(!r.printed);
    QCOMPARE(r.errors, QStringList{"No printer is installed: the certificate was not printed"});
    QVERIFY(QFile::exists(r.pdfFile));
    // The copy is kept before the printer is asked for, so nothing on the way to paper can cost it.
    QCOMPARE(run.log, QStringList({"*** Calibration Certificate Print ***", "Certificate saved as " + r.pdfFile,
                                   "No printer is installed: the certificate was not printed"}));
    // No file with the ".part" suffix is left beside the kept copy.
    QVERIFY(!QFile::exists(r.pdfFile + ".part"));
    // The kept copy is a PDF that pdftotext can read.
    QVERIFY(!pdfLines(r.pdfFile).isEmpty());
}

void TstCertificate::sitePicture_data()
{
    QTest::addColumn<QByteArray>("file"); // company.png in the program folder; empty: none
    QTest::addColumn<bool>("shown");      // the site's (magenta) picture is on the page
    // A pure magenta picture, a colour the built-in picture is expected not to contain, as the
    // zero count below requires.
    QImage own(400, 80, QImage::Format_RGB32);
    own.fill(QColor(255, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(own.save(&buffer, "PNG"));
    QTest::newRow("the site's picture") << png << true;
    // Not a picture: the built-in one, never an empty space.
    QTest::newRow("not a picture") << QByteArray("company logo goes here") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TstCertificate::sitePicture()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, shown);
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QFAIL("pdftoppm (poppler-utils) is needed: scripts/install-deps installs it");
    vx8::test::TempHome home;
    // An empty column writes no file, so the "none" row runs with no company.png at all.
    if (!file.isEmpty())
        QVERIFY(home.writeFile("company.png", file));
    PrintRun run;
    const QString pdf = run.dir.path() + "/certificate.pdf";
    QString error;
    QVERIFY2(run.cert.renderPdf(pdf, &error), qPrintable(error));
    QProcess p;
    // Renders at 20 dots per inch; -singlefile makes pdftoppm write page.png without a page-number
    // suffix.
    p.start("pdftoppm", {"-r", "20", "-png", "-singlefile", pdf, run.dir.path() + "/page"});
    QVERIFY(p.waitForFinished(30000) && p.exitCode() == 0);
    const QImage page(run.dir.path() + "/page.png");
    QVERIFY(!page.isNull());
    int magenta = 0;
    int dark = 0; // the built-in picture's dark blue lettering
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Near-magenta pixels: red and blue high, green low. The second test counts pixels
            // whose blue clearly exceeds red and green while red stays low.
            if (c.red() > 200 && c.green() < 60 && c.blue() > 200)
                ++magenta;
            if (c.blue() > c.red() + 40 && c.blue() > c.green() + 20 && c.red() < 80)
                ++dark;
        }
    }
    if (shown) {
        QVERIFY2(magenta > 300, qPrintable(QString::number(magenta)));
    } else {
        // Without a valid picture no magenta may appear at all, and the built-in picture's dark
        // blue must be present in more than 20 pixels.
        QCOMPARE(magenta, 0);
        QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
    }
}

QTEST_MAIN(TstCertificate)
#include "tst_certificate.moc"
