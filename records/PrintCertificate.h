#pragma once

// The one-page certificate (US Letter landscape, 12.7 mm margins): TfraPrintCertificate lays it
// out and paints it with QPainter on any paged device; PrintCertificate sends it to the default
// printer and keeps a PDF copy of every certificate in the archive folder.

#include "records/CertificateData.h"

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace vx8::records {

// The texts of the page after PrintCertificate has set them for a kind.
struct CertificateTexts
{
    QString reportTitle;
    QString certificateTitle;
    QString dateOfCalBumpLabel;
    QString calByLabel;
    QString calibratedBy;
    QString systemId;
    QString dockId;
    std::array<QString, 3> headings; // over the calibrated-from, calibrated-to and span columns
    std::array<CertificateRow, CertificateRowCount> rows;
    std::array<bool, CertificateRowCount> statusBold{}; // the status column in bold ("PASSED")
    QString printedDate;                                // the system date when printed
};

class TfraPrintCertificate
{
public:
    TfraPrintCertificate();

    // The values DisplayTestResults fills in.
    void setData(const CertificateData& data) { m_data = data; }
    const CertificateData& data() const { return m_data; }

    // Sets the titles, labels, headings and row texts of the kind (rows past the filled ones are
    // emptied); `printedAt` is the date printed at the foot.
    void prepare(CertificateKind kind, const QDateTime& printedAt, const QLocale& format);
    const CertificateTexts& texts() const { return m_texts; }

    static QPageLayout pageLayout();
    // Paints the prepared page on a painter open on a device with pageLayout(), whose origin is
    // the top-left corner inside the margins.
    void paint(QPainter& painter, const QPagedPaintDevice& device) const;
    // Renders the prepared page into a PDF file; false with the reason.
    bool renderPdf(const QString& fileName, QString* error = nullptr) const;
    // Prints the prepared page on `printer` (set to pageLayout() here); false with the reason.
    bool renderPrinter(QPrinter& printer, QString* error = nullptr) const;

private:
    CertificateData m_data;
    CertificateTexts m_texts;
};

struct CertificatePrintOptions
{
    bool print = true;     // send to the printer
    QString printerName;   // empty: the default printer
    QString archiveFolder; // where the PDF copy goes; empty: no copy
    QDateTime printedAt;   // invalid: now
    QLocale format;        // the settings' date format
};

struct CertificatePrintResult
{
    bool printed = false;
    QString printerName;
    QString pdfFile; // the archived copy, empty when none was written
    QStringList errors;
};

// Prints the certificate of the given kind: logs "*** Calibration Certificate Print ***" or
// "*** Bump Certificate Printed ***", prepares the page, writes the archive copy first (flushed to
// the disk; whatever then becomes of the paper, the copy stays) and prints it on the printer
// without a dialog when there is one.
CertificatePrintResult PrintCertificate(TfraPrintCertificate& certificate, CertificateKind kind,
                                        const CertificatePrintOptions& options,
                                        const std::function<void(const QString&)>& log = {});

// The archive folder for a setting: a relative setting is below the program folder.
// Default setting: "Certificates".
QString certificateArchiveFolder(const QString& setting = QStringLiteral("Certificates"));
// "<serial>_<Calibration|Bump>_<yyyy-MM-dd_HH-mm-ss>.pdf" for the test date-time.
QString certificateFileName(const CertificateData& data, CertificateKind kind);

} // namespace vx8::records
