#include "records/QCFile.h"

#include "common/DurableFile.h"
#include "common/Formatting.h"
#include "common/Trace.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Codec.h"
#include "instrument/Kor7Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/file.h>

namespace vx8::records {

namespace {

const char* const kFixedNames[] = {"TestRecordDateTime",      "VX8 Version",
                                   "Instrument Type",         "Instr Serial Number",
                                   "Instr Flash Version",     "Instr Settings",
                                   "Instr Datalogger Status", "Instr Datalogger Interval",
                                   "Instr Option Flags",      "Intr Cal Due Days Remaining",
                                   "Cal Gas Lot Num",         "Vibrator Status",
                                   "Audio Alarm Test",        "Visual Alarm Test",
                                   "Vibrator Test",           "Battery Counts",
                                   "Battery Type Counts",     "Temperature Counts",
                                   "Foto Sensor Counts",      "Pump Counts"};
const char* const kSensorNames[] = {"Sensor Present",
                                    "Sensor Type",
                                    "Sensor Name",
                                    "Sensor Serial Number",
                                    "Sensor Part Number",
                                    "Sensor Danger Low Alarm [Downscale]",
                                    "Sensor Danger High Alarm",
                                    "Sensor Warning Low Alarm",
                                    "Sensor Warning High Alarm",
                                    "Sensor STEL Alarm",
                                    "Sensor TWA Alarm",
                                    "Sensor Bump Test Value",
                                    "Sensor Cal Gas Value",
                                    "Sensor Max Possible Span",
                                    "Sensor Calibrated From",
                                    "Sensor Calibrated To",
                                    "Sensor Diag Counts",
                                    "Sensor Zero Counts",
                                    "Sensor Span Counts",
                                    "Sensor Warranty Date"};
const char* const kTrailerNames[] = {"Template Name",  "Template ID",     "AudioDBMin",
                                     "AudioDBMaxLeft", "AudioDBMaxRight", "AudioMinLeft)",
                                     "AudioMinRight",  "AudioSpan",       "OverallTestResult"};
static_assert(std::size(kFixedNames) == 20 && std::size(kSensorNames) == 20 && std::size(kTrailerNames) == 9);

// A free text inside a line: a "," would start a new column, a line break a new line.
QString textField(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A number formatted with the locale's decimal separator: "," would split the value in two.
QString numberField(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

quint16 u16(const QByteArray& b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

qint16 s16(const QByteArray& b, int at)
{
    return qint16(u16(b, at));
}

QMutex& fileMutex()
{
    static QMutex m;
    return m;
}

// Lines that could not be written, by file; guarded by fileMutex().
QMap<QString, QStringList>& pendingLines()
{
    static QMap<QString, QStringList> lines;
    return lines;
}

} // namespace

QString QCFileName(const QString& qcDir)
{
    QString dir = qcDir;
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return AddTrailingBackslash(dir) + QStringLiteral("KOR7_QC.txt");
}

QStringList QCHeaderLines()
{
    QStringList numbers;
    for (int i = 1; i <= QCFieldCount; ++i)
        numbers << QString::number(i);
    QString names;
    for (const char* n : kFixedNames)
        names += QString::fromLatin1(n) + QLatin1Char(',');
    for (int k = 6; k >= 0; --k)
        for (const char* n : kSensorNames)
            names += QString::fromLatin1(n) + QString::number(k) + QLatin1Char(',');
    QStringList trailer;
    for (const char* n : kTrailerNames)
        trailer << QString::fromLatin1(n);
    names += trailer.join(QLatin1Char(','));
    return {numbers.join(QLatin1Char(',')), names};
}

QString QCDateTimeText(const QDateTime& value, const QLocale& format)
{
    const QString date = format.toString(value.date(), QLocale::ShortFormat);
    if (value.time() == QTime(0, 0))
        return date;
    // The long time form without its time-zone part.
    QString timeFormat = format.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    timeFormat.replace(zone, QStringLiteral(" "));
    return date + QLatin1Char(' ') + format.toString(value.time(), timeFormat.trimmed());
}

QString QCLine(const QCFileInput& in, bool qcFault)
{
    const QDateTime now = in.now.isValid() ? in.now : QDateTime::currentDateTime();
    const kor7::UnitConfig unit = in.image.unit();
    const bool vibrator = unit.option(kor7::VibratorInstalled);
    const auto count = [&](int i) { return QString::number(in.counts[std::size_t(i)]); };

    QStringList f;
    f.reserve(QCFieldCount);
    f << textField(QCDateTimeText(dock::FromCalderVX8Time(in.testRecord.TestTime), in.format));
    f << textField(in.programVersionFull);
    f << QStringLiteral("K7");
    f << FormatInstrSerial(in.instrSerial);
    f << numberField(FormatHundredths(in.testRecord.InstrumentVersion));
    f << QString::number(unit.options);
    f << QString::number(unit.option(kor7::DLStatus) ? 1 : 0);
    f << QString::number(unit.sampleInterval);
    f << QString::number(unit.statusFlags);
    const qint64 daysSinceCal = in.instrCalDate.isValid() ? qAbs(in.instrCalDate.secsTo(now)) / 86400 : 0;
    f << QString::number(qint64(unit.calReminderDays) - daysSinceCal);
    f << textField(in.calGasLotNum);
    f << QString::number(vibrator ? 1 : 0);
    f << QStringLiteral("1") << QStringLiteral("1");
    f << QString::number(vibrator ? 1 : -1);
    f << count(36) << count(35) << count(37) << count(38) << count(39);

    for (int b = 0; b < 7; ++b) {
        const int t = in.testRecord.Sensors[std::size_t(sensorEntryOfSlot(b))].SensorType;
        const QByteArray s = in.image.slotBytes(b);
        const auto alarm = [&](int raw) { return numberField(kor7::FormatAlarmLevelText(raw, t, false)); };
        const auto gas = [&](int raw) { return numberField(kor7::FormatGasValueLevelText(raw, t, false)); };
        f << QString::number(kor7::isEmptySlotType(t) ? 0 : 1);
        f << QString::number(t);
        f << textField(GasName(t));
        f << FormatSensorSerial(kor7::le32(s, kor7::slot::SerialNumber));
        f << QString::number(kor7::le32(s, 96));
        f << alarm(s16(s, kor7::slot::LowAlarm));
        f << alarm(s16(s, kor7::slot::DangerAlarm));
        f << alarm(s16(s, 18));
        f << alarm(s16(s, kor7::slot::WarningAlarm));
        f << alarm(s16(s, kor7::slot::StelAlarm));
        f << alarm(s16(s, kor7::slot::TwaAlarm));
        f << alarm(in.counts[std::size_t(b)]);
        f << gas(u16(s, kor7::slot::CalGasValue));
        f << gas(u16(s, 52));
        f << gas(u16(s, kor7::slot::CalFrom));
        f << gas(u16(s, kor7::slot::CalTo));
        f << count(14 + b);
        f << QString::number(s16(s, kor7::slot::ZeroCalCurrent));
        f << QString::number(s16(s, kor7::slot::SpanCalCurrent));
        f << textField(kor7::SecondsToText(kor7::le32(s, kor7::slot::WarrantyExpiration)));
    }

    f << textField(in.templateName);
    f << QString::number(in.templateId);
    f << QString::number(in.testRecord.AudioDbMin);
    f << QString::number(in.testRecord.AudioDbMaxLeft);
    f << QString::number(in.testRecord.AudioDbMaxRight);
    f << QString::number(in.dockConfig.AudioMin);
    f << QString::number(int(in.dockConfig.AudioMin) - 5);
    f << QString::number(in.dockConfig.AudioSpan);
    f << (qcFault ? QStringLiteral("0") : QStringLiteral("1"));
    return f.join(QLatin1Char(','));
}

namespace {

// The lines a spool file keeps (Latin-1, CR LF); none when there is no such file.
QStringList readSpool(const QString& spool)
{
    QFile f(spool);
    if (spool.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Replaces the spool file's lines durably (written beside it, flushed and renamed over it, so that
// a crash or a kill at any moment leaves the old list or the new one); an empty list removes it.
bool writeSpool(const QString& spool, const QStringList& lines)
{
    if (lines.isEmpty()) {
        QFile::remove(spool + QStringLiteral(".new")); // left by a run killed while it rewrote the list
        return RemoveDurably(spool);
    }
    if (!QDir().mkpath(QFileInfo(spool).absolutePath()))
        return false;
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toLatin1() + "\r\n";
    return WriteFileDurably(spool, bytes);
}

// Which of the wanted lines the QC file holds. The caller holds the file's lock.
QSet<QString> linesHeld(const QString& fileName, const QStringList& wanted)
{
    QSet<QString> held;
    QFile f(fileName);
    if (wanted.isEmpty() || !f.open(QIODevice::ReadOnly))
        return held;
    QSet<QByteArray> look;
    for (const QString& w : wanted)
        look.insert(w.toLatin1());
    while (!f.atEnd() && held.size() < look.size()) {
        QByteArray l = f.readLine();
        while (l.endsWith('\n') || l.endsWith('\r'))
            l.chop(1);
        if (look.contains(l))
            held.insert(QString::fromLatin1(l));
    }
    return held;
}

// Whether the file's last byte ends a line (an empty file does too).
bool endsWithLineEnd(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return true;
    f.seek(f.size() - 1);
    return f.read(1) == "\n";
}

} // namespace

QCFileResult UpdateQCFile(const QCFileSettings& settings, const QCFileInput& input, bool qcFault,
                          const std::function<void(const QString&)>& log)
{
    LocalDebugString(QStringLiteral("UpdateQCFile"), lcFrame());
    return AppendQCLine(settings, QCLine(input, qcFault), false, log);
}

QCFileResult AppendQCLine(const QCFileSettings& settings, const QString& line, bool once,
                          const std::function<void(const QString&)>& log)
{
    QCFileResult result;
    result.fileName = QCFileName(settings.qcDir);

    QMutexLocker locker(&fileMutex());
    // Lines kept from earlier failures come first: those of the spool file (an earlier run's
    // included), then those only this run holds. A line handed over again (once) that is kept
    // already is not kept twice.
    const QStringList spooled = readSpool(settings.spoolFile);
    QStringList& memory = pendingLines()[result.fileName];
    const QStringList keptBefore = spooled + memory;
    const bool alreadyKept = once && keptBefore.contains(line);
    if (!alreadyKept)
        memory << line;
    const QStringList pending = spooled + memory;

    QFile file(result.fileName);
    auto fail = [&](const QString& why) {
        result.error = why;
        result.pending = int(pending.size());
        // Kept in the spool file where there is one, so that a restart does not lose them.
        if (!settings.spoolFile.isEmpty() && writeSpool(settings.spoolFile, pending))
            memory.clear();
        if (log)
            log(QStringLiteral("QC File Update FAILED: ") + result.fileName + QStringLiteral(": ") + why +
                QStringLiteral(" (the line is kept and written with the next update)"));
        return result;
    };
    if (settings.qcDir.trimmed().isEmpty())
        return fail(QStringLiteral("no QC folder is set"));
    if (!QFileInfo(QFileInfo(result.fileName).absolutePath()).isDir())
        return fail(QStringLiteral("the folder does not exist"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(file.errorString());
    // Another program instance appending to the same file waits here.
    if (::flock(file.handle(), LOCK_EX) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const qint64 sizeBefore = file.size();

    // A run killed after its lines reached the file but before it let go of its kept lines, and a
    // line handed over again after a crash: what the file holds already is not written again.
    QStringList toWrite = keptBefore;
    bool lineHeld = false;
    if (!keptBefore.isEmpty() || once) {
        const QSet<QString> held = linesHeld(result.fileName, pending);
        toWrite.removeIf([&held](const QString& l) { return held.contains(l); });
        lineHeld = once && held.contains(line);
        if (lineHeld)
            LocalDebugString(QStringLiteral("QC File: the line of this test is already written"), lcFrame());
    }
    if (!alreadyKept && !lineHeld)
        toWrite << line;

    QByteArray bytes;
    // A line cut short by a crash in an earlier write stays as it is, ended, and ours starts afresh.
    if (!toWrite.isEmpty() && !endsWithLineEnd(result.fileName))
        bytes += "\r\n";
    if (sizeBefore == 0 && settings.loginSuppressed && !toWrite.isEmpty())
        for (const QString& h : QCHeaderLines())
            bytes += h.toLatin1() + "\r\n";
    for (const QString& l : toWrite)
        bytes += l.toLatin1() + "\r\n";
    QString syncError;
    const bool written =
        bytes.isEmpty() || (file.write(bytes) == bytes.size() && SyncFile(file, &syncError));
    if (!written) {
        const QString why = syncError.isEmpty() ? file.errorString() : syncError;
        // No half line stays behind in the file.
        file.resize(sizeBefore);
        ::flock(file.handle(), LOCK_UN);
        file.close();
        return fail(why);
    }
    ::flock(file.handle(), LOCK_UN);
    file.close();
    result.ok = true;
    result.written = int(toWrite.size());
    pendingLines().remove(result.fileName);
    // The kept lines are let go only once the file holds them on the disk.
    if (!spooled.isEmpty() && !writeSpool(settings.spoolFile, {}) && log)
        log(QStringLiteral("QC File: the kept lines were written, but ") + settings.spoolFile +
            QStringLiteral(" could not be removed"));
    if (log && !toWrite.isEmpty())
        log(QStringLiteral("QC File Updated: ") + result.fileName);
    return result;
}

int QCPendingLines()
{
    QMutexLocker locker(&fileMutex());
    int n = 0;
    for (const QStringList& l : pendingLines())
        n += int(l.size());
    return n;
}

void QCDiscardPendingLines()
{
    QMutexLocker locker(&fileMutex());
    pendingLines().clear();
}

} // namespace vx8::records
