// Writes a calibration and a bump certificate of a sample test (sensors in blocks 6, 3 and 0) as
// PDF files into a folder: scripts/certificate-pictures turns them into the pictures in docs/.

#include "CertificateSample.h"

#include "records/PrintCertificate.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

using namespace vx8;
using namespace vx8::records;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QDateTime when(QDate(2026, 3, 4), QTime(13, 5, 9));
    const TestRecord r = vx8::test::certificateSampleRecord(when, 100000, true);
    const QLocale format(QLocale::English, QLocale::UnitedStates);
    TfraPrintCertificate certificate;
    certificate.setData(certificateFromTestRecord(r, 1234, false, format));
    QTextStream out(stdout);
    for (const CertificateKind kind : {CertificateKind::Calibration, CertificateKind::Bump}) {
        certificate.prepare(kind, when, format);
        const QString file = QDir(folder).filePath(
            kind == CertificateKind::Bump ? "certificate-bump.pdf" : "certificate-calibration.pdf");
        QString error;
        if (!certificate.renderPdf(file, &error)) {
            out << error << Qt::endl;
            return 1;
        }
        out << file << Qt::endl;
    }
    return 0;
}
