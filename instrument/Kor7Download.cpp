// The three download loops of TKor7: the event logger, the session headers and the data-logger
// records of one session. Each request that gets no usable answer (a refusal, a reply cut short,
// no reply in time, or an answer that does not advance the download) is repeated, at most
// MaxDownloadRepeats times; "ECK" means the instrument has nothing more.

#include "instrument/Kor7.h"

#include "common/Trace.h"

namespace vx8 {

using kor7::ReplyStatus;

namespace {
// Sends the text to the local debug log under the instrument logging category.
void trace(const QString& text)
{
    LocalDebugString(text, lcInstr());
}
} // namespace

// Clears the event list, asks for the event count, then requests packets that start right after
// the last stored event, until the list holds that many events or the instrument answers ECK. It
// returns true in both of those cases. It returns false on a dead link, a destroyed object, an
// aborted exchange, a packet that starts at the wrong event, or too many fruitless requests in a
// row.
QCoro::Task<bool> TKor7::DownloadEvents()
{
    trace(QStringLiteral("DownloadEvents"));
    // The guard is tested after every co_await. If the object has ended while the coroutine was
    // suspended, it returns at once without touching members.
    const LifeGuard life = m_life.Guard();
    // Cleared before the link check, so a failed call leaves an empty list rather than a stale
    // one.
    m_eventRecords.clear();
    if (!linkConnected()) {
        fail(OnErrorDownloadingEvents, QString(), Exchange{});
        co_return false;
    }
    kor7::EventCountReply count;
    Exchange x =
        co_await transact(kor7::requestEventCount(), m_cmdTimeOut, [&count](const QByteArray& r, char i) {
            count = kor7::decodeEventCount(r, i);
            return count.status;
        });
    if (!life)
        co_return false;
    if (!x.ok()) {
        fail(OnErrorDownloadingEvents, QStringLiteral("Error Reading Event Counter, Data="), x);
        co_return false;
    }
    // The announced count is the loop's target. An ECK can still end the loop below it.
    m_eventCounter = count.count;

    int repeats = 0;
    while (m_eventRecords.size() < m_eventCounter) {
        // Event numbers are 1-based. With 10 events stored, the next request starts at event 11.
        const int first = int(m_eventRecords.size()) + 1;
        kor7::EventPacketReply packet;
        x = co_await transact(kor7::requestEvents(quint8(first), m_eventsPerPacket), m_cmdTimeOut,
                              [&packet](const QByteArray& r, char i) {
                                  packet = kor7::decodeEventPacket(r, i);
                                  return packet.status;
                              });
        if (!life)
            co_return false;
        // An aborted or disconnected exchange ends the download quietly, without raising
        // OnErrorDownloadingEvents.
        if (x.outcome == Exchange::Aborted || x.outcome == Exchange::NotConnected)
            co_return false;
        if (x.ok()) {
            // A packet starting at another event than the one asked for is fatal at once. It is
            // not repeated.
            if (packet.first != first) {
                fail(OnErrorDownloadingEvents, QStringLiteral("Error Reading Downloading Event, Data="), x);
                co_return false;
            }
            // An accepted packet with no events falls through to the repeat count below, like a
            // missing reply.
            if (!packet.events.isEmpty()) {
                repeats = 0;
                // Never more than announced: the list holds this instrument's events only.
                for (const QByteArray& e : std::as_const(packet.events)) {
                    // With 12 announced and 10 stored, a packet of 4 events adds only 2.
                    if (m_eventRecords.size() >= m_eventCounter)
                        break;
                    m_eventRecords.append(e);
                    raise(OnEvtDownloadProgress, int(m_eventRecords.size()), m_eventCounter);
                }
                raise(OnEvtDownloadProgress, int(m_eventRecords.size()), m_eventCounter);
                // Skips the repeat count: a packet that added events reset it to zero at the start
                // of this block.
                continue;
            }
        } else if (x.outcome == Exchange::Replied && x.status == ReplyStatus::Eck) {
            break; // no more events
        }
        if (x.outcome == Exchange::TimedOut)
            timedOut(x);
        // The test comes before the increment, so MaxDownloadRepeats fruitless requests in a row
        // are tolerated and the next one fails the download.
        if (repeats >= MaxDownloadRepeats) {
            fail(OnErrorDownloadingEvents, QStringLiteral("Error Downloading Event, Data="), x);
            co_return false;
        }
        ++repeats;
    }
    // A bound OnEventsDownloaded handler replaces the prompter's message.
    if (OnEventsDownloaded)
        raise(OnEventsDownloaded);
    else
        prompter().inform(QStringLiteral("Events download complete Events = %1 %2")
                              .arg(m_eventRecords.size())
                              .arg(m_eventCounter));
    co_return true;
}

// AlarmsOnly goes into the count request and into every header request. Blackbox lets the download
// proceed when the instrument reports no data logger.
QCoro::Task<bool> TKor7::DownloadSessions(quint8 AlarmsOnly, bool Blackbox)
{
    trace(QStringLiteral("DownloadSessions"));
    const LifeGuard life = m_life.Guard();
    // Headers and session numbers are parallel lists: entry i of one belongs to entry i of the
    // other, and DownloadSessionRecords reads both by the same index.
    m_sessionHeaders.clear();
    m_sessionNumbers.clear();
    if (!linkConnected()) {
        fail(OnErrorDownloadingSessions, QString(), Exchange{});
        co_return false;
    }
    kor7::SessionCountReply count;
    Exchange x = co_await transact(kor7::requestSessionCount(AlarmsOnly), m_cmdTimeOut,
                                   [&count](const QByteArray& r, char i) {
                                       count = kor7::decodeSessionCount(r, i);
                                       return count.status;
                                   });
    if (!life)
        co_return false;
    if (!x.ok()) {
        fail(OnErrorDownloadingSessions, QStringLiteral("Error Reading Session Counter, Data="), x);
        co_return false;
    }
    // With no data logger and Blackbox false, the blackbox notice is given and false is returned
    // with both lists empty.
    if (count.dataLoggerFlag == 0 && !Blackbox) {
        if (OnIsBlackbox)
            raise(OnIsBlackbox);
        else
            prompter().inform(QStringLiteral("Instrument is a BlackBox!"));
        co_return false;
    }
    m_sessionCounter = qMin(count.count, int(MaxSessions));

    // Without an OnSessionsDownloaded handler, a mismatch gets no completion message, because the
    // error was already shown to the user.
    auto complete = [this](TDownloadResult result) {
        if (OnSessionsDownloaded)
            raise(OnSessionsDownloaded, result);
        else if (result != TDownloadResult::ddMisMatchedSession)
            prompter().inform(QStringLiteral("Sessions download complete Sessions = %1 %2")
                                  .arg(m_sessionHeaders.size())
                                  .arg(m_sessionCounter));
    };
    // The next number asked for follows the number the instrument last returned, not the count of
    // headers. If 3 is asked for and session 5 answers, 6 is asked for next.
    int requested = 1;
    int repeats = 0;
    while (m_sessionHeaders.size() < m_sessionCounter) {
        kor7::SessionHeaderReply header;
        x = co_await transact(kor7::requestSession(quint8(requested), AlarmsOnly), m_cmdTimeOut,
                              [&header](const QByteArray& r, char i) {
                                  header = kor7::decodeSessionHeader(r, i);
                                  return header.status;
                              });
        if (!life)
            co_return false;
        if (x.outcome == Exchange::Aborted || x.outcome == Exchange::NotConnected)
            co_return false;
        if (x.ok()) {
            // An instrument may skip numbers, but never answer with one below the number asked.
            if (header.sessionNumber < requested) {
                if (!OnSessionsDownloaded)
                    prompter().error(QStringLiteral("Wrong Session Received!%1 <> %2")
                                         .arg(header.sessionNumber)
                                         .arg(requested));
                complete(TDownloadResult::ddMisMatchedSession);
                co_return false;
            }
            repeats = 0;
            m_sessionHeaders.append(header.header);
            m_sessionNumbers.append(header.sessionNumber);
            raise(OnSessDownloadProgress, int(m_sessionHeaders.size()), m_sessionCounter);
            requested = header.sessionNumber + 1;
            // Session numbers go out as quint8. After session 255 answers, requested becomes 256,
            // so the target shrinks to what is stored and the download ends as ddMissingData.
            if (requested > 255 && m_sessionHeaders.size() < m_sessionCounter) {
                m_sessionCounter = int(m_sessionHeaders.size()); // no number left to ask for
                complete(TDownloadResult::ddMissingData);
                co_return true;
            }
            continue;
        }
        // ECK also shrinks the target to the stored count and counts as success with
        // ddMissingData.
        if (x.outcome == Exchange::Replied && x.status == ReplyStatus::Eck) {
            m_sessionCounter = int(m_sessionHeaders.size());
            complete(TDownloadResult::ddMissingData);
            co_return true;
        }
        if (x.outcome == Exchange::TimedOut)
            timedOut(x);
        if (repeats >= MaxDownloadRepeats) {
            fail(OnErrorDownloadingSessions, QStringLiteral("Error Reading Session Counter, Data="), x);
            co_return false;
        }
        ++repeats; // the same request again
    }
    complete(TDownloadResult::ddNoError);
    co_return true;
}

// Session is a 1-based index into the downloaded headers. Records go into m_dlRecords at slots
// numbered by record, from 1. The return value and the completion result follow the same pattern
// as the other loops.
QCoro::Task<bool> TKor7::DownloadSessionRecords(int Session, int FirstRecord)
{
    trace(QStringLiteral("DownloadSessionRecords %1 from %2").arg(Session).arg(FirstRecord));
    const LifeGuard life = m_life.Guard();
    // An index beyond the session count is pulled down to it: Session 7 with 5 sessions reads
    // session 5.
    const int index = qMin(Session, m_sessionCounter);
    if (!linkConnected() || index < 1 || index > m_sessionHeaders.size()) {
        fail(OnErrorDownloadingRecords, QString(), Exchange{});
        co_return false;
    }
    const QByteArray header = m_sessionHeaders.at(index - 1);
    // Byte 258 of the header gives the sensor count. The record decoder needs it to split each
    // packet into records.
    const int sensors = static_cast<quint8>(header[258]);
    if (sensors > kor7::MaxRecordSensors) {
        LocalDebugString(QStringLiteral("Session header %1 announces %2 sensors; its records are skipped")
                             .arg(index)
                             .arg(sensors),
                         lcInstr());
        fail(OnErrorDownloadingRecords, QStringLiteral("Error Reading Record, Data="), Exchange{});
        co_return false;
    }
    // Bytes 256–257, little-endian, give the record count, capped at MaxRecords. The vector gets
    // count + 1 slots, so slots 1..count are usable and slot 0 stays unused.
    m_recordCounter = qMin(int(kor7::le16(header, 256)), int(MaxRecords));
    m_dlRecords.resize(m_recordCounter + 1);
    // m_recordCounterEffective holds the last record number stored when this runs. Equal to the
    // count gives ddNoError, below it ddMissingData, above it ddExtraData.
    auto complete = [this]() {
        const TDownloadResult result =
            m_recordCounterEffective == m_recordCounter  ? TDownloadResult::ddNoError
            : m_recordCounterEffective < m_recordCounter ? TDownloadResult::ddMissingData
                                                         : TDownloadResult::ddExtraData;
        if (OnRecordsDownloaded)
            raise(OnRecordsDownloaded, result);
        else
            prompter().inform(QStringLiteral("Records download complete Records = %1 %2")
                                  .arg(m_recordCounterEffective)
                                  .arg(m_recordCounter));
    };
    // A session with no records completes at once with ddNoError and sends no request.
    if (m_recordCounter == 0) {
        m_recordCounterEffective = 0;
        complete();
        co_return true;
    }
    // Here m_recordCounterEffective is the next record number to ask for. FirstRecord is clamped
    // to 1..count: 0 gives 1, and 500 with 300 records gives 300.
    m_recordCounterEffective = qBound(1, FirstRecord, m_recordCounter);
    // The instrument's own session number, which may differ from the index when the instrument
    // skipped numbers.
    const int sessionNumber = m_sessionNumbers.at(index - 1);

    int repeats = 0;
    for (;;) {
        kor7::RecordPacketReply packet;
        const Exchange x =
            co_await transact(kor7::requestRecords(quint8(sessionNumber), quint16(m_recordCounterEffective),
                                                   quint8(m_recordsPerPacket)),
                              m_cmdTimeOut, [&packet, sensors](const QByteArray& r, char i) {
                                  packet = kor7::decodeRecordPacket(r, i, sensors);
                                  return packet.status;
                              });
        if (!life)
            co_return false;
        if (x.outcome == Exchange::Aborted || x.outcome == Exchange::NotConnected)
            co_return false;
        if (x.outcome == Exchange::Replied && x.status == ReplyStatus::Eck) {
            // The counter pointed at the next record, so it is stepped back to the last stored.
            // With records up to 40 stored and 50 announced, ECK leaves 40 and the result is
            // ddMissingData.
            m_recordCounterEffective -= 1;
            complete();
            co_return true;
        }
        int stored = 0;
        // A reply counts as an answer only if it is accepted or cut short and the decoder found
        // its acknowledgement.
        const bool answered = x.outcome == Exchange::Replied &&
                              (x.status == ReplyStatus::Ok || x.status == ReplyStatus::Short) &&
                              packet.ackPos >= 0;
        // A packet that starts at another record than the one asked for stores nothing and counts
        // as a fruitless request.
        if (answered && packet.firstRecord == m_recordCounterEffective) {
            // The whole records that arrived are kept; a record cut short is asked for again.
            for (const QByteArray& r : std::as_const(packet.records)) {
                if (m_recordCounterEffective > m_recordCounter)
                    break;
                // Each record is padded with zero bytes, or truncated, to exactly RecordSlotSize.
                m_dlRecords[m_recordCounterEffective] = r.leftJustified(RecordSlotSize, '\0', true);
                ++m_recordCounterEffective;
                ++stored;
            }
            if (x.status == ReplyStatus::Short) {
                // The rest of the packet is dropped (its first record is asked for again); the
                // user is told, as the trace is.
                const QString text = QStringLiteral("Incomplete Data!  Posi:%1 rl: %2 Size of:%3")
                                         .arg(m_recordCounterEffective)
                                         .arg(x.reply.size() - packet.ackPos)
                                         .arg(kor7::dataLoggerRecordSize(sensors));
                trace(text);
                prompter().inform(text);
                // The guard is tested again after the prompt, as after an await, before any member
                // is touched.
                if (!life)
                    co_return false;
            }
        }
        // Any stored record counts as progress, even from a reply that was cut short.
        if (stored > 0) {
            repeats = 0;
            raise(OnRecDownloadProgress, m_recordCounterEffective, m_recordCounter);
            // Passing the count means the last record is stored. Stepping back makes the two
            // equal, for example 51 back to 50 of 50, so the result is ddNoError.
            if (m_recordCounterEffective > m_recordCounter) {
                m_recordCounterEffective -= 1;
                complete();
                co_return true;
            }
            continue;
        }
        if (x.outcome == Exchange::TimedOut)
            timedOut(x);
        // Same rule as the other loops: MaxDownloadRepeats fruitless requests in a row are
        // tolerated, and the next one fails.
        if (repeats >= MaxDownloadRepeats) {
            fail(OnErrorDownloadingRecords, QStringLiteral("Error Reading Record, Data="), x);
            co_return false;
        }
        ++repeats;
    }
}

} // namespace vx8
