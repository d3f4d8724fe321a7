#pragma once

// What a calibration or bump certificate shows, as plain values: the instrument, the test's date,
// the dock and one row per sensor. Filled from the dock's test record when the test is reported,
// printed afterwards by PrintCertificate (CertificatePrinter.h).

#include "docklink/DockTypes.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

namespace vx8::records {

enum class CertificateKind
{
    Calibration = 0,
    Bump = 1,
};

inline constexpr int CertificateRowCount = 7;

struct CertificateRow
{
    QString sensorName;
    QString sensorSerial; // six digits
    QString calFrom;      // "Bump Passed" for a sensor that was bump tested only
    QString calTo;
    QString spanReserve;
    bool operator==(const CertificateRow&) const = default;
};

struct CertificateData
{
    QString instrumentModel = QStringLiteral("KOR7");
    QString serialNumber;      // nine digits
    QDateTime testDateTime;    // the test record's date-time
    QString dateOfCalibration; // the same as shown (the settings' date-time format)
    quint32 dockSerial = 0;
    QList<CertificateRow> rows; // the filled rows, at most seven, in the order blocks 6 down to 0
};

// The certificate values of a test record: one row per sensor block with a sensor, blocks 6 down
// to 0; the calibration columns show the calibration's from, to and maximum possible span, or
// "Bump Passed" when the bump passed, no calibration was done and calNow is clear.
CertificateData certificateFromTestRecord(const TestRecord& record, quint32 dockSerial, bool calNow,
                                          const QLocale& format);

} // namespace vx8::records
