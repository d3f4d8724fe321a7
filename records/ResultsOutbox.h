#pragma once

// Results of live tests that could not be written because the results database was down, kept
// in a file in the program folder until the next successful connection writes them.
//
// The file is a sequence of entries, each framed as
//     "VX8-OUTBOX <length> <crc32 hex>\n" <length bytes of JSON> "\n"
// and appended with a flush to the disk. Reading stops at the first entry that is cut short or
// whose checksum does not match (a crash or power loss while appending); every complete entry
// before it is kept, and the next append first cuts the broken tail away. Written entries are
// removed by replacing the file atomically (write a copy, rename it over the old one). One lock
// per process serialises the frames' workers.

#include "records/ResultsWriter.h"

#include <QString>

#include <functional>
#include <optional>

namespace vx8::records {

struct OutboxEntry
{
    TestSnapshot Snapshot;
    bool InstrumentRowsPending = false; // the instrument, kor7 and sensor rows of a passed test
    bool ResultsPending = true;         // the results row
};

class ResultsOutbox
{
public:
    // The outbox of a program folder: "VX8_Results_Outbox.dat" in it.
    static QString DefaultPath(const QString& programFolder);

    explicit ResultsOutbox(QString path) : m_path(std::move(path)) {}
    QString path() const { return m_path; }

    // Appends one entry (flushed to the disk). False with error() when the file cannot be written.
    bool Append(const OutboxEntry& entry);
    // The complete entries in the order they were appended.
    QList<OutboxEntry> Entries() const;
    int Count() const { return int(Entries().size()); }

    struct FlushResult
    {
        int Written = 0;  // entries written and removed
        int Kept = 0;     // entries still waiting
        bool Reached = true; // false: the database went away during the flush
    };
    // Writes the waiting entries on an open connection, oldest first, each in its own
    // transactions, and removes the ones written. Stops at the first entry the database cannot
    // be reached for; an entry the server refuses is kept (and logged) and the next one tried.
    FlushResult Flush(db::Connection& conn, const LogFn& log);

    QString error() const { return m_error; }

    // The entry as JSON bytes and back (also for tests).
    static QByteArray Encode(const OutboxEntry& entry);
    static std::optional<OutboxEntry> Decode(const QByteArray& json);

private:
    // Entries and the length of the valid prefix of the file.
    QList<OutboxEntry> readValid(qint64* validLength) const;
    // The length of the prefix made of whole entries with a matching checksum, each entry's JSON
    // handed to onEntry on the way (false from it ends the prefix before that entry).
    qint64 scanFrames(const std::function<bool(const QByteArray& json)>& onEntry) const;
    bool rewrite(const QList<OutboxEntry>& entries);

    QString m_path;
    QString m_error;
};

} // namespace vx8::records
