#pragma once

// The values the results-database writers work from. The frame copies them when a job starts
// (the test record, the dock configuration, the instrument image, the process log, the template
// outcome and the settings), so that a writer running on a worker thread never reads frame or
// widget state, and a later instrument cannot change what an earlier one stores.

#include "docklink/DockTypes.h"
#include "records/TemplateJob.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vx8::records {

// The instrument type code and model number of every row this program writes.
inline const QString InstrumentTypeK7 = QStringLiteral("K7");
inline constexpr int ModelKor7 = 15;

// The settings the writers read (from the global settings, copied).
struct RecordSettings
{
    int SoftwareType = 10;               // 999: QC mode
    QString CalGasLotNum = QStringLiteral("N/A");
    QString CalGasPONum = QStringLiteral("N/A");
    int CalDueReminderInterval = 30;     // days; the calibration reminder of standalone records
    int QCTemplateID = 0;                // the QC session's template (QC mode)
    QString QCTemplateName;
    QString ProgramVersionFull;          // major.minor.release.build
    int DBVersion = 23;                  // db_version of the results database
    QLocale FormatLocale;                // the short date of "Placed in Service on ..."

    bool qcMode() const { return SoftwareType == 999; }
};

// The dock as the writers name it.
struct DockIdentity
{
    quint32 DockSerial = 0;
    QString DockDescription; // the frame's description text (may be blank)
    QString DockFirmware;    // "7.56"; empty when unknown
    DockConfigRecord Config;
};

// Everything the instrument-record writers need for one test.
struct InstrumentRecordInput
{
    TestRecord Record;
    DockIdentity Dock;
    // The instrument's 2568-byte memory image; docked tests only (standalone records have none).
    std::optional<QByteArray> Image;
    TemplateOutcome Template; // the template job's outcome (name, id, calibration reminder)
    RecordSettings Settings;
    // "Today" of the instrument register (the day the job runs).
    QDate Today = QDate::currentDate();
};

// A log line handed to the frame's process log (on the main thread).
using LogFn = std::function<void(const QString& line)>;

// ---- Texts shared by the writers ------------------------------------------------------------

// Nine-digit instrument serial text ("INVALID" out of range).
QString SerialText(qint64 serial);
// The dock serial as five digits.
QString DockSerialFive(quint32 dockSerial);
// results.SystemCode and kor7.SystemCode/SensorData.SystemCode (with a description):
// "VX8 Dock " + serial when the description is blank, else the trimmed first 44 characters +
// " " + serial.
QString ResultsSystemCode(const QString& description, quint32 dockSerial);
// SensorData.SystemCode: as ResultsSystemCode, but "VX8" + serial (no blank) without description.
QString SensorSystemCode(const QString& description, quint32 dockSerial);
// kor7.UserID and SensorData.UserID of a docked test: "VX8", or the first 50 characters (trimmed).
QString DockedUserID(const QString& description);
// kor7.UserID of a standalone record: "VX8(Standalone)", or "(Standalone) " + the first 37
// characters of the trimmed description.
QString StandaloneUserID(const QString& description);
// The dock's description field (24 raw bytes) as text: cut at the first zero byte, single-byte
// characters, control characters dropped.
QString DescriptionText(const QByteArray& raw24);
// Instrument text fields (raw single-byte, possibly not zero-terminated) as text for the
// database: cut at the first zero byte, Latin-1, control characters dropped.
QString InstrumentText(const QByteArray& raw);

} // namespace vx8::records
