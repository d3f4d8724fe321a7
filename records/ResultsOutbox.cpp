/*
 * Keeps results that could not reach the database as framed JSON entries in one file, and writes
 * them later. Encode and Decode map an OutboxEntry to JSON and back, and frame wraps the JSON with
 * its length and checksum. scanFrames finds the valid prefix of the file: readValid decodes it,
 * and Append uses it to cut a torn tail before adding a frame. Flush replays the decoded entries
 * through ResultsWriter and WriteQCLine, then rewrites the file with the entries still pending.
 * Entries, Append and Flush each hold the one process-wide mutex for their whole run.
 */
#include "records/ResultsOutbox.h"

#include "common/Trace.h"
#include "docklink/DockCodec.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

#include <array>

#include <unistd.h>

namespace vx8::records {

namespace {

QMutex& outboxLock()
{
    // A function-local static, so one mutex serves every ResultsOutbox in the process whatever its
    // path.
    static QMutex lock;
    return lock;
}

const QByteArray kMagic = QByteArrayLiteral("VX8-OUTBOX");

// The common reflected CRC-32: start with all ones, do one table lookup per byte, and invert at
// the end; the table is built on the first call.
quint32 crc32(const QByteArray& data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray frame(const QByteArray& json)
{
    // Example: 12 bytes of JSON give the header "VX8-OUTBOX 12 <crc>\n", with the checksum in
    // lowercase hex and no leading zeros, then the JSON and a closing newline that scanFrames
    // checks.
    return kMagic + ' ' + QByteArray::number(json.size()) + ' ' + QByteArray::number(crc32(json), 16) + '\n' + json + '\n';
}

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray unb64(const QJsonValue& v)
{
    return QByteArray::fromBase64(v.toString().toLatin1());
}

// Seconds only: UpdateTime loses any milliseconds on its way through the file.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

QString ResultsOutbox::DefaultPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("VX8_Results_Outbox.dat"));
}

QByteArray ResultsOutbox::Encode(const OutboxEntry& entry)
{
    const TestSnapshot& s = entry.Snapshot;
    const InstrumentRecordInput& in = s.Instrument;
    QJsonObject o;
    o[QStringLiteral("instrumentRowsPending")] = entry.InstrumentRowsPending;
    o[QStringLiteral("resultsPending")] = entry.ResultsPending;
    o[QStringLiteral("instrSerial")] = qint64(s.InstrSerial);
    o[QStringLiteral("testCompleted")] = s.TestCompleted;
    o[QStringLiteral("qcFault")] = s.QCFault;
    o[QStringLiteral("testReport")] = s.TestReport;
    o[QStringLiteral("updateTime")] = s.UpdateTime.toString(kTimeFormat);
    // The test record and the configuration go through the dock codec and then base64, so their
    // binary form survives JSON unchanged.
    o[QStringLiteral("record")] = b64(dock::encodeTestRecord(in.Record));
    o[QStringLiteral("config")] = b64(dock::encodeConfiguration(in.Dock.Config));
    o[QStringLiteral("dockSerial")] = qint64(in.Dock.DockSerial);
    o[QStringLiteral("dockDescription")] = in.Dock.DockDescription;
    o[QStringLiteral("dockFirmware")] = in.Dock.DockFirmware;
    // With no image there is no key at all, so Decode gives back an entry without an image rather
    // than one with empty bytes.
    if (in.Image) {
        o[QStringLiteral("image")] = b64(*in.Image);
    }
    o[QStringLiteral("templateName")] = in.Template.FTemplateName;
    o[QStringLiteral("templateId")] = in.Template.FTemplateID;
    o[QStringLiteral("calDueReminder")] = in.Template.FCalDueReminder;
    o[QStringLiteral("softwareType")] = in.Settings.SoftwareType;
    o[QStringLiteral("calGasLotNum")] = in.Settings.CalGasLotNum;
    o[QStringLiteral("calGasPONum")] = in.Settings.CalGasPONum;
    o[QStringLiteral("calDueReminderInterval")] = in.Settings.CalDueReminderInterval;
    o[QStringLiteral("qcTemplateId")] = in.Settings.QCTemplateID;
    o[QStringLiteral("qcTemplateName")] = in.Settings.QCTemplateName;
    o[QStringLiteral("programVersionFull")] = in.Settings.ProgramVersionFull;
    o[QStringLiteral("dbVersion")] = in.Settings.DBVersion;
    o[QStringLiteral("locale")] = in.Settings.FormatLocale.name();
    o[QStringLiteral("today")] = in.Today.toString(Qt::ISODate);
    // The QC destination is stored only together with a line to write; without a line, Decode
    // gives empty QC settings.
    if (!s.QCLine.isEmpty()) {
        o[QStringLiteral("qcLine")] = s.QCLine;
        o[QStringLiteral("qcDir")] = s.QCFile.qcDir;
        o[QStringLiteral("qcLoginSuppressed")] = s.QCFile.loginSuppressed;
        o[QStringLiteral("qcSpoolFile")] = s.QCFile.spoolFile;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<OutboxEntry> ResultsOutbox::Decode(const QByteArray& json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // Bad JSON, or a record or configuration the codec rejects, makes the whole entry undecodable,
    // and readValid then stops before it.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const auto record = dock::decodeTestRecord(unb64(o.value(QStringLiteral("record"))));
    const auto config = dock::decodeConfiguration(unb64(o.value(QStringLiteral("config"))));
    if (!record || !config) {
        return std::nullopt;
    }
    OutboxEntry e;
    // Missing keys fall back to false, zero or empty, not to the struct defaults; ResultsPending,
    // for example, becomes false.
    e.InstrumentRowsPending = o.value(QStringLiteral("instrumentRowsPending")).toBool();
    e.ResultsPending = o.value(QStringLiteral("resultsPending")).toBool();
    TestSnapshot& s = e.Snapshot;
    s.InstrSerial = quint32(o.value(QStringLiteral("instrSerial")).toInteger());
    s.TestCompleted = o.value(QStringLiteral("testCompleted")).toBool();
    s.QCFault = o.value(QStringLiteral("qcFault")).toBool();
    s.TestReport = o.value(QStringLiteral("testReport")).toString();
    s.UpdateTime = QDateTime::fromString(o.value(QStringLiteral("updateTime")).toString(), kTimeFormat);
    InstrumentRecordInput& in = s.Instrument;
    in.Record = *record;
    in.Dock.Config = *config;
    in.Dock.DockSerial = quint32(o.value(QStringLiteral("dockSerial")).toInteger());
    in.Dock.DockDescription = o.value(QStringLiteral("dockDescription")).toString();
    in.Dock.DockFirmware = o.value(QStringLiteral("dockFirmware")).toString();
    if (o.contains(QStringLiteral("image"))) {
        in.Image = unb64(o.value(QStringLiteral("image")));
    }
    in.Template.FTemplateName = o.value(QStringLiteral("templateName")).toString();
    in.Template.FTemplateID = o.value(QStringLiteral("templateId")).toInt();
    in.Template.FCalDueReminder = o.value(QStringLiteral("calDueReminder")).toInt();
    in.Settings.SoftwareType = o.value(QStringLiteral("softwareType")).toInt();
    in.Settings.CalGasLotNum = o.value(QStringLiteral("calGasLotNum")).toString();
    in.Settings.CalGasPONum = o.value(QStringLiteral("calGasPONum")).toString();
    in.Settings.CalDueReminderInterval = o.value(QStringLiteral("calDueReminderInterval")).toInt();
    in.Settings.QCTemplateID = o.value(QStringLiteral("qcTemplateId")).toInt();
    in.Settings.QCTemplateName = o.value(QStringLiteral("qcTemplateName")).toString();
    in.Settings.ProgramVersionFull = o.value(QStringLiteral("programVersionFull")).toString();
    in.Settings.DBVersion = o.value(QStringLiteral("dbVersion")).toInt();
    in.Settings.FormatLocale = QLocale(o.value(QStringLiteral("locale")).toString());
    in.Today = QDate::fromString(o.value(QStringLiteral("today")).toString(), Qt::ISODate);
    s.QCLine = o.value(QStringLiteral("qcLine")).toString();
    s.QCFile.qcDir = o.value(QStringLiteral("qcDir")).toString();
    s.QCFile.loginSuppressed = o.value(QStringLiteral("qcLoginSuppressed")).toBool();
    s.QCFile.spoolFile = o.value(QStringLiteral("qcSpoolFile")).toString();
    return e;
}

qint64 ResultsOutbox::scanFrames(const std::function<bool(const QByteArray& json)>& onEntry) const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file counts as an empty outbox, with a valid prefix of zero
        // bytes.
        return 0;
    }
    const QByteArray all = f.readAll();
    qint64 pos = 0;
    while (pos < all.size()) {
        const qint64 eol = all.indexOf('\n', pos);
        if (eol < 0) {
            break;
        }
        const QList<QByteArray> head = all.mid(pos, eol - pos).split(' ');
        // A header that is not three blank-separated parts starting with the magic ends the prefix
        // here.
        if (head.size() != 3 || head[0] != kMagic) {
            break;
        }
        bool okLen = false;
        bool okCrc = false;
        const qint64 length = head[1].toLongLong(&okLen);
        const quint32 crc = head[2].toUInt(&okCrc, 16);
        // Example: a header ending at byte 30 with length 10 needs the JSON at bytes 31 to 40 and
        // the newline at 41, so the file must be at least 42 bytes long.
        if (!okLen || !okCrc || length < 0 || eol + 1 + length + 1 > all.size()) {
            break;
        }
        const QByteArray json = all.mid(eol + 1, length);
        // A frame counts only when its closing newline, its checksum and onEntry all agree; if any
        // of them fails, pos stays at the start of this frame.
        if (all.at(eol + 1 + length) != '\n' || crc32(json) != crc || !onEntry(json)) {
            break;
        }
        pos = eol + 1 + length + 1;
    }
    // The ignored tail stays on disk until Append cuts it off, or until a Flush that stored
    // something rewrites the file.
    if (pos < all.size()) {
        LocalDebugString(QStringLiteral("Results outbox: %1 bytes after the last complete entry are ignored")
                             .arg(all.size() - pos),
                         lcDb());
    }
    return pos;
}

QList<OutboxEntry> ResultsOutbox::readValid(qint64* validLength) const
{
    QList<OutboxEntry> out;
    *validLength = scanFrames([&out](const QByteArray& json) {
        auto entry = Decode(json);
        if (!entry) {
            return false;
        }
        out.append(std::move(*entry));
        return true;
    });
    return out;
}

QList<OutboxEntry> ResultsOutbox::Entries() const
{
    QMutexLocker lock(&outboxLock());
    qint64 valid = 0;
    return readValid(&valid);
}

bool ResultsOutbox::Append(const OutboxEntry& entry)
{
    QMutexLocker lock(&outboxLock());
    m_error.clear();
    // Only the length of the whole entries is needed here: an append does not decode the entries
    // already waiting (with the database away for long they are many, each with its logs).
    const qint64 valid = scanFrames([](const QByteArray&) { return true; });
    // This prefix checks checksums only, so an entry that Decode rejects is kept on disk here,
    // even though Entries and Flush stop before it.
    QFile f(m_path);
    // ReadWrite creates the file when it is missing, so the first append needs no separate create
    // step.
    if (!f.open(QIODevice::ReadWrite)) {
        m_error = QStringLiteral("Cannot open the results outbox %1: %2").arg(m_path, f.errorString());
        return false;
    }
    // A torn entry at the end (a crash while appending) is cut away before the new one.
    if (f.size() != valid && !f.resize(valid)) {
        m_error = QStringLiteral("Cannot repair the results outbox %1: %2").arg(m_path, f.errorString());
        return false;
    }
    f.seek(valid);
    const QByteArray bytes = frame(Encode(entry));
    // flush moves Qt's buffer to the system and fsync then forces it onto the disk; the entry is
    // durable only after both.
    if (f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        m_error = QStringLiteral("Cannot write the results outbox %1: %2").arg(m_path, f.errorString());
        // A failed or partial write is cut back to the old length, so the file keeps only whole
        // entries.
        f.resize(valid);
        return false;
    }
    return true;
}

bool ResultsOutbox::rewrite(const QList<OutboxEntry>& entries)
{
    if (entries.isEmpty()) {
        // An empty list removes the file; a file that is already absent counts as success.
        return !QFile::exists(m_path) || QFile::remove(m_path);
    }
    // QSaveFile writes a temporary copy and renames it over the old file on commit; an error in
    // any write makes commit fail and leaves the old file as it was.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    for (const OutboxEntry& e : entries) {
        f.write(frame(Encode(e)));
    }
    if (!f.commit()) {
        m_error = f.errorString();
        return false;
    }
    return true;
}

ResultsOutbox::FlushResult ResultsOutbox::Flush(db::Connection& conn, const LogFn& log)
{
    // The lock is held through all the database writes below, so appends from other frames wait
    // until the flush ends.
    QMutexLocker lock(&outboxLock());
    FlushResult result;
    qint64 valid = 0;
    QList<OutboxEntry> entries = readValid(&valid);
    if (entries.isEmpty()) {
        return result;
    }
    if (log) {
        log(QStringLiteral("Writing %1 test result(s) kept while the database was unavailable...").arg(entries.size()));
    }
    QList<OutboxEntry> kept;
    bool changed = false;
    for (int i = 0; i < entries.size(); ++i) {
        OutboxEntry e = entries[i];
        // Once the database is lost, the remaining entries are kept unchanged and not tried again.
        if (!result.Reached) {
            kept.append(e);
            continue;
        }
        ResultsWriter writer(conn); // the stored report already holds the test's lines
        if (e.InstrumentRowsPending) {
            const WriteOutcome o = writer.WriteInstrumentRows(e.Snapshot);
            if (o == WriteOutcome::Stored) {
                // The QC line follows its rows; a crash before this file is rewritten hands it
                // over again, and the QC file does not take it twice.
                WriteQCLine(e.Snapshot, true, log);
                // Cleared at once, so if the results row then fails, the entry is kept with only
                // that row pending.
                e.InstrumentRowsPending = false;
                // The line is dropped from the kept entry, so a later rewrite cannot hand it to
                // the QC file again.
                e.Snapshot.QCLine.clear();
                changed = true;
            } else if (o == WriteOutcome::Unreachable) {
                result.Reached = false;
            }
        }
        // This runs even when the instrument rows were refused; only a lost database skips it.
        if (result.Reached && e.ResultsPending) {
            const WriteOutcome o = writer.WriteResultsRow(e.Snapshot, 0);
            if (o == WriteOutcome::Stored) {
                e.ResultsPending = false;
                changed = true;
            } else if (o == WriteOutcome::Unreachable) {
                result.Reached = false;
            }
        }
        // Written counts only entries with nothing left pending; these are not added to kept, so
        // they leave the file at the rewrite.
        if (!e.InstrumentRowsPending && !e.ResultsPending) {
            ++result.Written;
            if (log) {
                log(QStringLiteral("Kept result of instrument %1 (%2) written to the database.")
                        .arg(e.Snapshot.serialText(), ResultsWriter::ResultsTime(e.Snapshot).toString(kTimeFormat)));
            }
            continue;
        }
        if (result.Reached && log) {
            log(QStringLiteral("Kept result of instrument %1 could not be written: %2 (kept for the next attempt)")
                    .arg(e.Snapshot.serialText(), conn.lastError()));
        }
        kept.append(e);
    }
    result.Kept = int(kept.size());
    // The file is left untouched when nothing was stored. A failed rewrite is only logged, so
    // entries already stored stay in the file and a later flush writes them again; the QC file's
    // once check keeps their lines single.
    if (changed && !rewrite(kept)) {
        LocalDebugString(QStringLiteral("Results outbox could not be rewritten: ") + m_error, lcDb());
    }
    return result;
}

} // namespace vx8::records
