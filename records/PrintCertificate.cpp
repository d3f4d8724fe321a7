/*
 * Draws a VX8 calibration or bump certificate on a landscape Letter page and sends it to a PDF
 * file, a printer, or both. prepare turns the certificate data (m_data) into the texts of the
 * chosen kind (m_texts). paint draws those texts at fixed positions given in 96-per-inch design
 * pixels, scaled to the device. prepare must run before rendering: the constructor runs it once,
 * and PrintCertificate runs it again for the requested kind and print time. PrintCertificate
 * writes the archive PDF first, through a .part file that is renamed, then prints, collecting
 * every error into the result and logging them last.
 */
#include "records/PrintCertificate.h"

#include "common/DurableFile.h"
#include "common/Formatting.h"
#include "common/ProgramFolder.h"
#include "common/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace vx8::records {

namespace {

// Positions are screen pixels at 96 per inch from the top-left corner inside the margins.
constexpr double kDesignDpi = 96.0;

// Scales design coordinates to the device. For example, a device with logicalDpiX 300 gives k =
// 3.125, so x 376 lands at 1175 device pixels.
struct Painter
{
    QPainter& p;
    double k; // device pixels per design pixel

    QFont font(double points, bool bold = false, bool underline = false) const
    {
        QFont f(QStringLiteral("Times New Roman"));
        f.setStyleHint(QFont::Serif);
        f.setPointSizeF(points);
        f.setBold(bold);
        f.setUnderline(underline);
        return f;
    }
    // Width of a text in design pixels.
    double width(const QString& text, const QFont& f) const
    {
        // Measures against the painter's own device so the result matches what is drawn, then
        // divides by k to return design pixels.
        QFontMetricsF m(f, p.device());
        return m.horizontalAdvance(text) / k;
    }
    void left(double x, double y, const QString& text, const QFont& f) const
    {
        // Empty text is skipped before the font is set, so an empty value changes nothing on the
        // painter.
        if (text.isEmpty())
            return;
        p.setFont(f);
        // A wide single-line box keeps each text on one line from its left edge.
        p.drawText(QRectF(x * k, y * k, 2000 * k, 60 * k), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
    }
    void centred(double centreX, double y, const QString& text, const QFont& f) const
    {
        if (text.isEmpty())
            return;
        p.setFont(f);
        // A 600-design-pixel box centred on centreX: the text's middle sits at centreX whatever
        // its width.
        p.drawText(QRectF((centreX - 300) * k, y * k, 600 * k, 60 * k), Qt::AlignHCenter | Qt::AlignTop,
                   text);
    }
};

// The picture at the top of the certificate: "company.png" of the program folder (a site's own),
// else the package's copy in the shared data folder, else the one built into the program.
QImage companyPicture()
{
    // Loaded once per process and reused by every certificate.
    static const QImage builtIn(QStringLiteral(":/records/company.png"));
    const QString file = programOrSharedPath(QStringLiteral("company.png"));
    // A file that exists but cannot be loaded as a picture is reported and replaced by the
    // built-in picture; an absent file falls back without a message.
    if (QFileInfo::exists(file)) {
        const QImage own(file);
        if (!own.isNull()) {
            return own;
        }
        LocalDebugString(QStringLiteral("companyPicture: ") + file + QStringLiteral(" is no picture; the built-in one is used"));
    }
    return builtIn;
}

} // namespace

// Texts are prepared at construction so that paint always has texts, even before a caller chooses
// a kind.
TfraPrintCertificate::TfraPrintCertificate()
{
    prepare(CertificateKind::Calibration, QDateTime::currentDateTime(), QLocale());
}

// One layout serves both the PDF and the printer, so both get the same page: Letter, landscape,
// 12.7 mm margins on every side.
QPageLayout TfraPrintCertificate::pageLayout()
{
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                       QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter);
}

// Builds everything from m_data, so the data must be set before this call. Rows beyond
// CertificateRowCount are dropped; rows not filled keep the defaults of CertificateTexts.
void TfraPrintCertificate::prepare(CertificateKind kind, const QDateTime& printedAt, const QLocale& format)
{
    CertificateTexts t;
    const bool bump = kind == CertificateKind::Bump;
    t.certificateTitle =
        bump ? QStringLiteral("VX8 Bump Test Certificate") : QStringLiteral("VX8 Calibration Certificate");
    t.reportTitle = t.certificateTitle;
    t.dateOfCalBumpLabel = bump ? QStringLiteral("Date of Bump") : QStringLiteral("Date of Calibration");
    t.calByLabel = bump ? QStringLiteral("Bump Tested By") : QStringLiteral("Calibrated By");
    t.calibratedBy = QStringLiteral("VX8");
    t.dockId = FormatDockSerial(m_data.dockSerial);
    t.systemId = QStringLiteral("VX8 Dock ") + t.dockId;
    // A bump certificate has one heading; its other two columns stay empty.
    t.headings =
        bump ? std::array<QString, 3>{QStringLiteral("Test Status"), QString(), QString()}
             : std::array<QString, 3>{QStringLiteral("Calibrated From"), QStringLiteral("Calibrated To"),
                                      QStringLiteral("Sensor Span Reserve")};
    const int filled = int(qMin<qsizetype>(m_data.rows.size(), CertificateRowCount));
    for (int i = 0; i < filled; ++i) {
        CertificateRow row = m_data.rows.at(i);
        // On a bump certificate each sensor row shows only PASSED in bold, and the calibration
        // values are cleared.
        if (bump) {
            row.calFrom = QStringLiteral("PASSED");
            row.calTo.clear();
            row.spanReserve.clear();
        }
        t.rows[std::size_t(i)] = row;
        t.statusBold[std::size_t(i)] = bump;
    }
    // Only the date of printedAt is shown, in the short format of the given locale.
    t.printedDate = format.toString(printedAt.date(), QLocale::ShortFormat);
    m_texts = t;
}

void TfraPrintCertificate::paint(QPainter& painter, const QPagedPaintDevice& device) const
{
    // k converts design pixels at 96 per inch to the device's logical resolution.
    const Painter P{painter, device.logicalDpiX() / kDesignDpi};
    const CertificateTexts& t = m_texts;
    // The painter's state is saved here and restored at the end, so the caller's pen and font
    // survive.
    painter.save();
    painter.setPen(Qt::black);

    const QImage picture = companyPicture();
    // The picture is scaled into a 400 × 80 design-pixel box, whatever its own size.
    if (!picture.isNull())
        painter.drawImage(QRectF(280 * P.k, 48 * P.k, 400 * P.k, 80 * P.k), picture);

    P.left(376, 168, t.certificateTitle, P.font(20, true));

    // Captions with their values centred under them.
    const QFont caption = P.font(12, true, true);
    const QFont plain = P.font(12);
    // Each value is centred under the middle of its caption. For example, a caption at x 416 that
    // is 100 design pixels wide centres its value at 466.
    auto captioned = [&](double x, double y, const QString& label, double valueY, const QString& value) {
        P.left(x, y, label, caption);
        P.centred(x + P.width(label, caption) / 2, valueY, value, plain);
    };
    captioned(176, 232, QStringLiteral("Instrument Model"), 256, m_data.instrumentModel);
    captioned(416, 232, QStringLiteral("Serial Number"), 256, m_data.serialNumber);
    captioned(626, 232, t.dateOfCalBumpLabel, 256, m_data.dateOfCalibration);
    captioned(192, 296, t.calByLabel, 320, t.calibratedBy);
    captioned(432, 296, QStringLiteral("System ID"), 320, t.systemId);
    captioned(656, 296, QStringLiteral("Dock ID"), 320, t.dockId);

    // The sensor table: headings underlined and centred, one row per sensor below them.
    const QFont heading = P.font(12, false, true);
    painter.setFont(heading);
    // The word-wrap flag lets this heading break over lines inside its 65-pixel-wide column.
    painter.drawText(QRectF(168 * P.k, 368 * P.k, 65 * P.k, 41 * P.k),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Installed Sensors"));
    const double nameCentre = 168 + 65 / 2.0;
    // When a heading is empty, as on bump certificates, the column centre is still taken from the
    // calibration heading's width, so the empty columns stay where they are on a calibration
    // certificate.
    const auto headingCentre = [&](double x, const QString& shown, const QString& design) {
        P.left(x, 368, shown, heading);
        return x + P.width(shown.isEmpty() ? design : shown, heading) / 2;
    };
    const double serialCentre = headingCentre(280, QStringLiteral("Serial Number"), {});
    const double fromCentre = headingCentre(400, t.headings[0], QStringLiteral("Calibrated From"));
    const double toCentre = headingCentre(552, t.headings[1], QStringLiteral("Calibrated To"));
    const double spanCentre = headingCentre(696, t.headings[2], QStringLiteral("Sensor Span Reserve"));
    // Every row slot is drawn; empty texts draw nothing. Rows step 24 design pixels: row 0 at 416,
    // row 3 at 488.
    for (int i = 0; i < CertificateRowCount; ++i) {
        const CertificateRow& r = t.rows[std::size_t(i)];
        const double y = 416 + 24 * i;
        P.centred(nameCentre, y, r.sensorName, P.font(12, true));
        P.centred(serialCentre, y, r.sensorSerial, plain);
        P.centred(fromCentre, y, r.calFrom, P.font(12, t.statusBold[std::size_t(i)]));
        P.centred(toCentre, y, r.calTo, plain);
        P.centred(spanCentre, y, r.spanReserve, plain);
    }

    // The foot: the date printed, the signature line and its captions.
    const QFont bold = P.font(12, true);
    P.left(56, 616, t.printedDate, bold);
    QPen pen(Qt::black);
    pen.setWidthF(1.0 * P.k);
    painter.setPen(pen);
    // The signature line runs from x 56 to x 889 in design pixels, with its width scaled to the
    // device.
    painter.drawLine(QPointF(56 * P.k, 632 * P.k), QPointF((56 + 833) * P.k, 632 * P.k));
    P.left(56, 648, QStringLiteral("Certificate Issue Date"), bold);
    P.left(472, 648, QStringLiteral("Issued By"), bold);
    P.left(768, 648, QStringLiteral("Title"), bold);
    painter.restore();
}

bool TfraPrintCertificate::renderPdf(const QString& fileName, QString* error) const
{
    QPdfWriter writer(fileName);
    writer.setPageLayout(pageLayout());
    // The PDF is drawn at 300 dots per inch; paint scales the design positions from the writer's
    // resolution.
    writer.setResolution(300);
    writer.setTitle(m_texts.reportTitle);
    writer.setCreator(QStringLiteral("VX8"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error =
                QStringLiteral("The certificate file ") + fileName + QStringLiteral(" cannot be written");
        return false;
    }
    paint(painter, writer);
    painter.end();
    // A missing or empty file after painting counts as a failure even when the painter reported
    // none.
    if (QFileInfo(fileName).size() <= 0) {
        if (error)
            *error = QStringLiteral("The certificate file ") + fileName + QStringLiteral(" was not written");
        return false;
    }
    return true;
}

bool TfraPrintCertificate::renderPrinter(QPrinter& printer, QString* error) const
{
    printer.setPageLayout(pageLayout());
    printer.setDocName(m_texts.reportTitle);
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error =
                QStringLiteral("The printer ") + printer.printerName() + QStringLiteral(" cannot be started");
        return false;
    }
    paint(painter, printer);
    // Success needs the painter to end cleanly and the printer not to be in the Error or Aborted
    // state.
    const bool ok = painter.end() && printer.printerState() != QPrinter::Error &&
                    printer.printerState() != QPrinter::Aborted;
    if (!ok && error)
        *error =
            QStringLiteral("The printer ") + printer.printerName() + QStringLiteral(" reported an error");
    return ok;
}

QString certificateArchiveFolder(const QString& setting)
{
    // An empty or blank setting becomes "Certificates". Backslashes become slashes, and a relative
    // folder is resolved inside the program folder. For example, "Certs\\Site" becomes
    // programPath("Certs/Site").
    QString folder = setting.trimmed().isEmpty() ? QStringLiteral("Certificates") : setting.trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QDir::cleanPath(programPath(folder));
}

QString certificateFileName(const CertificateData& data, CertificateKind kind)
{
    // The file name is the serial, the kind and the test time, e.g.
    // "unknown_Calibration_undated.pdf" when both the serial and the test time are missing.
    const QString when = data.testDateTime.isValid()
                             ? data.testDateTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
                             : QStringLiteral("undated");
    const QString serial = data.serialNumber.isEmpty() ? QStringLiteral("unknown") : data.serialNumber;
    return serial +
           (kind == CertificateKind::Bump ? QStringLiteral("_Bump_") : QStringLiteral("_Calibration_")) +
           when + QStringLiteral(".pdf");
}

CertificatePrintResult PrintCertificate(TfraPrintCertificate& certificate, CertificateKind kind,
                                        const CertificatePrintOptions& options,
                                        const std::function<void(const QString&)>& log)
{
    LocalDebugString(QStringLiteral("PrintCertificate"), lcFrame());
    auto say = [&](const QString& line) {
        if (log)
            log(line);
    };
    say(kind == CertificateKind::Bump ? QStringLiteral("*** Bump Certificate Printed ***")
                                      : QStringLiteral("*** Calibration Certificate Print ***"));
    CertificatePrintResult result;
    // An invalid printedAt falls back to the current time for the date printed at the foot.
    certificate.prepare(kind, options.printedAt.isValid() ? options.printedAt : QDateTime::currentDateTime(),
                        options.format);

    // The PDF copy first: it is ours to keep, so that nothing that goes wrong on the way to paper
    // (no printer, a printer error, a crash in the printing system) can cost the certificate.
    if (!options.archiveFolder.isEmpty()) {
        QString error;
        if (!QDir().mkpath(options.archiveFolder)) {
            result.errors << QStringLiteral("The certificate folder ") + options.archiveFolder +
                                 QStringLiteral(" cannot be created");
        } else {
            const QString name = certificateFileName(certificate.data(), kind);
            QString path = joinPath(options.archiveFolder, name);
            // A certificate printed again for the same test is kept beside the first.
            for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
                path = joinPath(options.archiveFolder, name.chopped(4) + QStringLiteral(" (%1).pdf").arg(n));
            // Written beside its place and renamed when it is whole and on the disk: a crash
            // leaves the certificate or nothing, never a cut file under its name.
            const QString part = path + QStringLiteral(".part");
            bool saved = certificate.renderPdf(part, &error);
            if (!saved) {
                // The render error names the .part file; it is rewritten to name the file the user
                // will look for.
                error.replace(part, path);
            } else if (!ReplaceDurably(part, path, &error)) {
                saved = false;
                error = QStringLiteral("The certificate file ") + path + QStringLiteral(" cannot be kept: ") + error;
            }
            if (saved) {
                result.pdfFile = path;
                say(QStringLiteral("Certificate saved as ") + path);
            } else {
                // A failed render or rename leaves no .part file behind.
                QFile::remove(part);
                result.errors << error;
            }
        }
    }

    if (options.print) {
        // An empty printer name means the system's default printer.
        const QPrinterInfo info = options.printerName.isEmpty()
                                      ? QPrinterInfo::defaultPrinter()
                                      : QPrinterInfo::printerInfo(options.printerName);
        // Distinguishes a chosen printer that is missing while others exist from a system with no
        // usable printer.
        if (info.isNull() && !options.printerName.isEmpty() && !QPrinterInfo::availablePrinterNames().isEmpty()) {
            // Printers there are, but not the one chosen with Print Setup.
            result.errors << QStringLiteral("The printer ") + options.printerName +
                                 QStringLiteral(" chosen with Print Setup is not available: the certificate was not "
                                                "printed");
        } else if (info.isNull()) {
            result.errors << QStringLiteral("No printer is installed: the certificate was not printed");
        } else {
            QPrinter printer(info, QPrinter::HighResolution);
            QString error;
            result.printerName = info.printerName();
            result.printed = certificate.renderPrinter(printer, &error);
            if (!result.printed)
                result.errors << error;
        }
    }
    // All errors are logged after the success lines, in the order they occurred.
    for (const QString& e : result.errors)
        say(e);
    return result;
}

} // namespace vx8::records
