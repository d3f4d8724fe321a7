#pragma once

// The QC file: in the QC software type every instrument that passed its test at the dock gets one
// line of 169 comma-separated fields in "KOR7_QC.txt" in the QC folder, which a quality-control
// station collects. Lines end in CR LF; text is single-byte (Latin-1, "?" for anything else).

#include "docklink/DockTypes.h"
#include "instrument/Kor7Memory.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace vx8::records {

inline constexpr int QCFieldCount = 169;
inline constexpr int QCCountSlots = 40;

// Everything one line is made of, copied when the database update starts.
struct QCFileInput
{
    TestRecord testRecord;                  // the test just completed
    DockConfigRecord dockConfig;            // the dock's configuration
    kor7::Kor7Image image;                  // the instrument's memory image
    std::array<int, QCCountSlots> counts{}; // the QC counts (sensor counts at 14..20, unit counts 35..39)
    quint32 instrSerial = 0;
    QDateTime instrCalDate; // the instrument's last full calibration
    QDateTime now;          // invalid: the current time
    QString programVersionFull;
    QString calGasLotNum;
    QString templateName;
    int templateId = 0;
    QLocale format; // the user's date-time form (column 1, warranty dates)
};

struct QCFileSettings
{
    QString qcDir;
    bool loginSuppressed = false; // a new file starts with the two header lines
    // Where lines that could not be written are kept until a write succeeds, so that they outlive
    // the program (for example programPath("KOR7_QC_unsent.txt")); empty: kept in memory only.
    QString spoolFile;
};

// qcDir + "/KOR7_QC.txt".
QString QCFileName(const QString& qcDir);
// The column-number line and the column-name line.
QStringList QCHeaderLines();
// The data line (169 fields, without the line end).
QString QCLine(const QCFileInput& input, bool qcFault);
// Short date, a blank and the long time; the time is left out at exactly midnight.
QString QCDateTimeText(const QDateTime& value, const QLocale& format);

struct QCFileResult
{
    bool ok = false;
    QString fileName;
    QString error;   // why the file could not be written
    int written = 0; // data lines written now (earlier kept lines included)
    int pending = 0; // lines kept for the next successful write
};

// UpdateQCFile: appends the line (with the header lines first for a new file when login is
// suppressed). Appends from every frame are serialised within the process and, by an advisory
// lock on the file, against another instance. A line that cannot be written is kept and written
// before the next line; the failure is its own error, logged as such.
QCFileResult UpdateQCFile(const QCFileSettings& settings, const QCFileInput& input, bool qcFault,
                          const std::function<void(const QString&)>& log = {});

// Appends a line made earlier (QCLine), as UpdateQCFile does. With once, a line that the file or
// the kept lines already hold is not written again: a line handed over a second time after a
// crash (the results outbox replays it) stays single.
QCFileResult AppendQCLine(const QCFileSettings& settings, const QString& line, bool once,
                          const std::function<void(const QString&)>& log = {});

// Lines kept after a failed write (all files); for the tests and the shutdown check.
int QCPendingLines();
void QCDiscardPendingLines();

} // namespace vx8::records
