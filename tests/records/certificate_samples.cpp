// Writes a calibration and a bump certificate of a sample test (sensors in blocks 6, 3 and 0) as
// PDF files into a folder: scripts/certificate-pictures turns them into the pictures in docs/.

#include "records/PrintCertificate.h"

#include "instrument/Kor7Codec.h"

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
    TestRecord r;
    r.InstrumentSerial = 123456;
    r.TestTime = quint32(kor7::InstrumentEpoch().secsTo(when));
    auto sensor = [&](int entry, int type, quint32 serial, qint16 from, quint16 to, qint16 span,
                      quint16 status) {
        TestSensorEntry& s = r.Sensors[std::size_t(entry)];
        s.SensorType = quint8(type);
        s.SensorSerial = serial;
        s.OldSpan = from;
        s.CalGasValue = to;
        s.MaxPossibleSpan = span;
        s.SensorStatus = status;
    };
    sensor(6, 11, 100111, 205, 209, 250, 0xA000);
    sensor(3, 81, 100333, 480, 500, 900, 0xA000);
    sensor(0, 101, 100444, 230, 250, 400, 0xA000);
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
