/*
 * Runs the instrument's command protocol over the dock link held in m_link. Each command goes
 * through transact: one at a time, with m_busy marking the link as taken and m_queue holding the
 * commands waiting their turn. The reply is gathered chunk by chunk in a shared Pending until
 * finish wakes the waiting coroutine. GoOnLine binds the link's status callbacks, and the
 * handshake (ENQ, then WHO, then the flash version) marks the unit on line. The memory, clock,
 * count, logger and firmware commands are each described as an Operation that run sends. Read
 * replies are stored in m_image, m_screens, m_sensorTable or m_dateTime and announced through the
 * On... events. m_life guards every coroutine: after the object is gone, or after a new handshake
 * generation begins, waiting code returns without touching members.
 */
#include "instrument/Kor7.h"

#include "common/Prompter.h"
#include "common/Spawn.h"
#include "common/Trace.h"

#include <QFile>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vx8 {

using namespace std::chrono_literals;
using kor7::ReplyStatus;

namespace {
void trace(const QString& text)
{
    // Goes to the local debug trace under the instrument logging category.
    LocalDebugString(text, lcInstr());
}
} // namespace

TKor7::TKor7(QObject* parent, Prompter* prompter) : QObject(parent), m_prompter(prompter)
{
    // The gap timer gives a partly decoded reply time for its remaining chunks before it is
    // settled as it stands.
    m_gapTimer.setSingleShot(true);
    // A gap timeout settles the command as Replied with the last decoded status. A Short, Invalid
    // or WrongIndex status is then traced as refused in finish.
    connect(&m_gapTimer, &QTimer::timeout, this, [this] { finish(Exchange::Replied); });
}

TKor7::~TKor7()
{
    // The lifetime ends before anything is woken, so each resumed transact sees a dead guard and
    // returns Aborted without touching this object.
    m_life.End();
    // Woken with false: the command under way and every queued one all end as Aborted.
    if (m_pending)
        wake(m_pending->wake, false);
    for (const auto& w : std::as_const(m_queue))
        wake(w, false);
    // The link's callbacks capture this. Clearing them means a later message from the link can no
    // longer reach a destroyed object.
    if (m_link) {
        m_link->OnReceiveMsg = nullptr;
        m_link->OnTimeOut = nullptr;
        m_link->OnSendFailed = nullptr;
        m_link->OnLinkUp = nullptr;
        m_link->OnLinkDown = nullptr;
    }
}

Prompter& TKor7::prompter() const
{
    // Without a Prompter given at construction, messages go to the process-wide instance.
    return m_prompter ? *m_prompter : Prompter::instance();
}

bool TKor7::linkConnected() const
{
    // False when no link has been assigned, so callers need not check m_link separately.
    return m_link && m_link->Connected();
}

char TKor7::expectedIndex() const
{
    // When the link does not check reply indexes, decoders are given AnyIndex and accept a reply
    // carrying any message index.
    return (m_link && m_link->CheckReplyIndex()) ? m_link->MessageIndex() : kor7::AnyIndex;
}

// ---- One command -----------------------------------------------------------------------------

QCoro::Task<TKor7::Exchange> TKor7::transact(QByteArray request, int timeOut, Decode decode)
{
    // Taken first so that every co_await below can tell whether the object was destroyed while
    // waiting.
    const LifeGuard life = m_life.Guard();
    Exchange none;
    // With no connected link nothing is sent and the default Exchange is returned.
    if (!linkConnected())
        co_return none;
    // The link is taken: this command queues and waits. releaseCommand hands it the turn with
    // m_busy still set. Woken with false means the object is being destroyed.
    if (m_busy) {
        auto turn = makeWake();
        m_queue.append(turn);
        const bool go = co_await awaitWake(turn);
        if (!life || !go) {
            none.outcome = Exchange::Aborted;
            co_return none;
        }
        // The link may have dropped while this command waited; the turn is passed on so the queue
        // does not stall.
        if (!linkConnected()) {
            releaseCommand();
            co_return none;
        }
    }
    m_busy = true;

    // The Pending is shared: finish and onChunk read it through m_pending, and this coroutine
    // keeps its own reference to collect the result.
    auto pending = std::make_shared<Pending>();
    pending->decode = std::move(decode);
    m_pending = pending;
    // Bound before the send: the reply may come back before SendMsg has returned.
    m_link->OnReceiveMsg = [this, life](QObject*, const QByteArray& data) {
        if (life)
            onChunk(data);
    };
    m_link->OnTimeOut = [this, life](QObject*, quint16) {
        if (life)
            finish(Exchange::TimedOut);
    };
    m_link->OnSendFailed = [this, life](QObject*) {
        if (life)
            finish(Exchange::SendFailed);
    };
    // A send refused at once is settled immediately as SendFailed, so the wait below still ends.
    if (!m_link->SendMsg(request, timeOut))
        finish(Exchange::SendFailed);

    // Ends by finish, called from onChunk, the gap timer, the link's time-out or send failure, or
    // abortPending.
    co_await awaitWake(pending->wake);
    if (!life) {
        none.outcome = Exchange::Aborted;
        co_return none;
    }
    Exchange result = pending->result;
    // m_pending is cleared only if it still points at this command's Pending.
    if (m_pending == pending)
        m_pending.reset();
    // Must run on every path after m_busy was set; otherwise queued commands would wait forever.
    releaseCommand();
    co_return result;
}

void TKor7::releaseCommand()
{
    // When commands are queued, the first is woken and m_busy stays true, so no newly arriving
    // command can slip in ahead of the queue.
    m_busy = false;
    if (!m_queue.isEmpty()) {
        m_busy = true; // handed straight to the next in line
        wake(m_queue.takeFirst(), true);
    }
}

void TKor7::onChunk(const QByteArray& data)
{
    const auto p = m_pending;
    // Chunks with nothing pending, or arriving after the command settled (a late reply), are
    // dropped.
    if (!p || p->wake->fired)
        return;
    p->buffer.append(data);
    // The whole buffer is decoded again on every chunk. For example, a reply split in two decodes
    // as Short after the first chunk, which starts the gap timer. After the second chunk it
    // decodes as Ok and settles.
    const ReplyStatus s = p->decode(p->buffer, expectedIndex());
    p->result.status = s;
    // Ok, Nak and Eck are complete answers and settle at once. Whether they count as success is
    // left to the Exchange the caller checks.
    switch (s) {
    case ReplyStatus::Ok:
    case ReplyStatus::Nak:
    case ReplyStatus::Eck:
        finish(Exchange::Replied);
        return;
    case ReplyStatus::Short:
    case ReplyStatus::Invalid:
    case ReplyStatus::WrongIndex:
        // The rest may still come (a reply split across chunks); if not, it fails as it stands.
        m_gapTimer.start(m_replyGapMs);
        return;
    }
}

void TKor7::finish(Exchange::Outcome outcome)
{
    const auto p = m_pending;
    // A settled command is never settled twice, so a time-out after the reply, or an abort after a
    // time-out, changes nothing.
    if (!p || p->wake->fired)
        return;
    // Both timers are stopped so that neither can fire against the next command's Pending.
    m_gapTimer.stop();
    if (m_link)
        m_link->StopReplyTimer();
    p->result.outcome = outcome;
    // The raw bytes go to the caller whatever the outcome, for failure texts.
    p->result.reply = p->buffer;
    // Complete replies whose status is not Ok are traced in hex.
    if (outcome == Exchange::Replied && p->result.status != ReplyStatus::Ok)
        trace(QStringLiteral("Reply refused (%1): %2")
                  .arg(kor7::replyStatusName(p->result.status), QString::fromLatin1(p->buffer.toHex(' '))));
    wake(p->wake, true);
}

void TKor7::abortPending()
{
    // Settles the command under way as Aborted. Commands already queued keep their place.
    finish(Exchange::Aborted);
}

void TKor7::timedOut(const Exchange&)
{
    trace(QStringLiteral("No reply from the instrument within the command time-out"));
    // Traces the lack of a reply and raises OnCommandTimeOut.
    raise(OnCommandTimeOut);
}

// ---- On line ---------------------------------------------------------------------------------

void TKor7::bindLinkStatus()
{
    // Both callbacks check the guard, so a link event arriving after destruction does nothing.
    const LifeGuard life = m_life.Guard();
    m_link->OnLinkUp = [this, life](QObject*, bool status) {
        if (!life)
            return;
        // A link up starts a handshake detached from any caller. A link up reported false is
        // treated as the link going down.
        if (status)
            Spawn(handshake(), "TKor7 handshake");
        else
            linkWentDown();
    };
    m_link->OnLinkDown = [this, life](QObject*, bool status) {
        if (!life)
            return;
        // A link-down event reporting true only shows a warning; the online state is left as it
        // is.
        if (status)
            prompter().warn(QStringLiteral("Unexpected Event!"));
        else
            linkWentDown();
    };
}

void TKor7::linkWentDown()
{
    trace(QStringLiteral("Instrument off line"));
    // Generation guards taken by a running handshake now read as ended, so it returns false at its
    // next check.
    m_life.NextGeneration(); // ends a handshake in progress
    m_online = false;
    // The command in flight is aborted, because no reply can arrive on a dead link.
    abortPending();
    raise(OnIsOnline, false);
}

QCoro::Task<bool> TKor7::GoOnLine(bool Active)
{
    trace(QStringLiteral("GoOnLine"));
    // Going off line only disconnects; OnIsOnline is raised later through the link's status
    // callback.
    if (!Active) {
        if (linkConnected())
            m_link->Disconnect();
        co_return false;
    }
    if (!m_link) {
        prompter().error(QStringLiteral("No KorLink Assigned!"));
        co_return false;
    }
    // The result is m_online at the moment Connect returns, which is true only if the handshake
    // spawned from OnLinkUp finished by then.
    if (!m_link->Connected()) {
        // The handshake starts when the dock reports the instrument connected.
        m_link->SetInstrumentType(TKorType::tpKor7);
        bindLinkStatus();
        const LifeGuard life = m_life.Guard();
        co_await m_link->Connect(0);
        if (!life)
            co_return false;
        co_return m_online;
    }
    // The link is already up, so the handshake is run here and its result returned.
    bindLinkStatus();
    co_return co_await handshake();
}

QCoro::Task<bool> TKor7::handshake()
{
    // A new generation stops any handshake already running, so only one sequence of steps talks to
    // the instrument.
    m_life.NextGeneration();
    const LifeGuard handshakeLife = m_life.GenerationGuard();
    // Checked after every wait: false once the link went down or another handshake started.
    auto current = [&] { return handshakeLife.Current(); };
    // A command still waiting belongs to the instrument before: its reply would be taken for
    // the handshake's.
    abortPending();
    m_online = false;
    m_handshakeState = 0;
    Exchange x;
    while (current() && linkConnected()) {
        switch (m_handshakeState) {
        case 0: {
            // State 0 sends ENQ and waits for an acknowledgement within m_enqTimeOut.
            x = co_await transact(kor7::requestEnq(), m_enqTimeOut,
                                  [](auto& r, char i) { return kor7::decodeAck(r, i).status; });
            if (!current())
                co_return false;
            if (x.ok()) {
                m_handshakeState = 2;
                continue;
            }
            break;
        }
        case 2: {
            kor7::WhoReply who;
            // State 2 asks the instrument to identify itself. The decoder fills who as well as
            // returning its status.
            x = co_await transact(kor7::requestWho(), m_handshakeTimeOut,
                                  [&who](const QByteArray& r, char i) {
                                      who = kor7::decodeWho(r, i);
                                      return who.status;
                                  });
            if (!current())
                co_return false;
            if (x.ok()) {
                // Any other instrument type is refused by disconnecting, and the handshake ends
                // without retrying.
                if (!who.typeMatches) {
                    prompter().error(QStringLiteral("Wrong instrument type, disconnecting!"));
                    m_link->Disconnect();
                    co_return false;
                }
                m_handshakeState = 1;
                continue;
            }
            break;
        }
        case 1: {
            kor7::FlashVersionReply vfl;
            // State 1 reads the firmware version. Success is the only way the handshake returns
            // true.
            x = co_await transact(kor7::requestFlashVersion(), m_handshakeTimeOut,
                                  [&vfl](const QByteArray& r, char i) {
                                      vfl = kor7::decodeFlashVersion(r, i);
                                      return vfl.status;
                                  });
            if (!current())
                co_return false;
            if (x.ok()) {
                m_instrumentFlashVersion = vfl.version;
                m_online = true;
                trace(QStringLiteral("On line, firmware %1").arg(m_instrumentFlashVersion));
                raise(OnIsOnline, true);
                co_return true;
            }
            break;
        }
        }
        // No acceptable answer: start again from ENQ, from state 0, so that a late reply can
        // never be taken for the answer to the next step.
        if (x.outcome == Exchange::NotConnected || x.outcome == Exchange::Aborted)
            co_return false;
        // Timeouts are retried at once; refusals are retried after one second.
        m_handshakeState = 0;
        if (x.outcome != Exchange::TimedOut) {
            co_await QCoro::sleepFor(1s); // a refusal: pace the retries
            if (!current())
                co_return false;
        }
    }
    co_return false;
}

// ---- The operation table ---------------------------------------------------------------------

QCoro::Task<bool> TKor7::run(Operation op)
{
    trace(op.name);
    const LifeGuard life = m_life.Guard();
    // A refused operation (such as a slot out of range) or a missing link is reported through
    // failed with an empty text and a default Exchange. Nothing is sent.
    if (op.refused || !linkConnected()) {
        op.failed(QString(), Exchange{});
        co_return false;
    }
    // The request is built here, before any wait in transact's queue, so it carries the image as
    // it is when run is called.
    const Exchange x = co_await transact(op.request(), m_cmdTimeOut, std::move(op.decode));
    if (!life)
        co_return false;
    if (x.ok()) {
        op.succeeded();
        co_return true;
    }
    // failText is the operation's prefix for the failure report; fail is given the exchange with
    // the raw reply.
    op.failed(op.failText, x);
    co_return false;
}

TKor7::Decode TKor7::ackOnly()
{
    // A decoder for commands whose only answer is an acknowledgement.
    return [](const QByteArray& r, char i) { return kor7::decodeAck(r, i).status; };
}

// ---- Memory ----------------------------------------------------------------------------------

QCoro::Task<bool> TKor7::ReadUnitEE()
{
    // Shared by the decoder built by decodeInto and the success handler, which reads it after the
    // reply has settled.
    auto reply = std::make_shared<kor7::Reply>();
    Operation op{QStringLiteral("ReadUnitEE"), false, [] { return kor7::requestReadUnitMemory(); },
                            decodeInto(reply, &kor7::decodeUnitMemory),
                            [this, reply] {
                                // The unit image is replaced only on success; a failed read leaves
                                // the previous image in place.
                                m_image.setUnitBytes(reply->data);
                                raise(OnGotUnitEE, reply->data);
                            },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorReadingUnitEE, t, x); },
                            QStringLiteral("Error Reading Unit EE, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::WriteUnitEE()
{
    // Sends the unit bytes held in m_image, so edits to the image must be made before this is
    // called.
    Operation op{QStringLiteral("WriteUnitEE"), false,
                            [this] { return kor7::requestWriteUnitMemory(m_image.unitBytes()); }, ackOnly(),
                            [this] { raise(OnSentUnitEE); },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorWritingUnitEE, t, x); },
                            QStringLiteral("Error Writing Unit EE, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::ReadSensorEE(quint8 Slot)
{
    auto reply = std::make_shared<kor7::Reply>();
    // Slots from SensorSlotCount upward are refused without sending, and OnErrorReadingEE is
    // reported with that slot.
    Operation op{QStringLiteral("ReadSensorEE %1").arg(Slot), Slot >= kor7::SensorSlotCount,
                            [Slot] { return kor7::requestReadSensorSlot(Slot); },
                            decodeInto(reply, &kor7::decodeSensorSlot),
                            [this, reply, Slot] {
                                // Only the slot that was read is replaced in the image.
                                m_image.setSlotBytes(Slot, reply->data);
                                raise(OnGotSensorEE, reply->data, Slot);
                            },
                            [this, Slot](const QString& t, const Exchange& x) { fail(OnErrorReadingEE, t, x, Slot); },
                            QStringLiteral("Error Reading EE, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::WriteSensorEE(quint8 Slot)
{
    // Same refusal rule for slots as ReadSensorEE. On success OnSentEE is raised with 0 and the
    // slot.
    Operation op{QStringLiteral("WriteSensorEE %1").arg(Slot), Slot >= kor7::SensorSlotCount,
                            [this, Slot] { return kor7::requestWriteSensorSlot(Slot, m_image.slotBytes(Slot)); },
                            ackOnly(), [this, Slot] { raise(OnSentEE, 0, Slot); },
                            [this, Slot](const QString& t, const Exchange& x) { fail(OnErrorWritingEE, t, x, Slot); },
                            QStringLiteral("Error Writing EE, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::ReadCustServScrs()
{
    auto reply = std::make_shared<kor7::Reply>();
    Operation op{QStringLiteral("ReadCustServScrs"), false, [] { return kor7::requestReadScreens(); },
                            decodeInto(reply, &kor7::decodeScreens),
                            [this, reply] {
                                m_image.setScreenBytes(reply->data);
                                // Both the raw screen bytes (in the image) and their decoded texts
                                // (m_screens) are kept.
                                m_screens = kor7::decodeScreenTexts(reply->data);
                                raise(OnGotCustServScrs);
                            },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorReadingCustServScrs, t, x); },
                            QStringLiteral("Error Reading Custom Screens, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::WriteCustServScrs()
{
    // m_screens is encoded first. An empty result means the list cannot be sent, and the command
    // is not attempted.
    const auto bytes = kor7::encodeScreens(m_screens);
    if (!bytes) {
        trace(QStringLiteral("WriteCustServScrs"));
        prompter().error(QStringLiteral("Error: There are not 8 Customer and Service Screens in list"));
        raise(OnErrorWritingCustServScrs);
        co_return false;
    }
    const QByteArray screens = *bytes;
    Operation op{QStringLiteral("WriteCustServScrs"), false,
                            [this, screens] {
                                // The image takes the encoded screens only when run builds the
                                // request. On a refused operation or a missing link, the image
                                // keeps its old screen bytes.
                                m_image.setScreenBytes(screens);
                                return kor7::requestWriteScreens(m_image.screenBytes());
                            },
                            ackOnly(), [this] { raise(OnSentCustServScrs); },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorWritingCustServScrs, t, x); },
                            QStringLiteral("Error Writing Custom Screens, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::ReadSensorTable()
{
    auto reply = std::make_shared<kor7::Reply>();
    Operation op{QStringLiteral("ReadSensorTable"), false, [] { return kor7::requestSensorTable(); },
                            decodeInto(reply, &kor7::decodeSensorTable),
                            [this, reply] {
                                // The sensor table is kept apart from the memory image.
                                m_sensorTable = reply->data;
                                raise(OnGotSensorTable);
                            },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorReadingST, t, x); },
                            QStringLiteral("Error Reading Sensor Table, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

// ---- Clock -----------------------------------------------------------------------------------

QCoro::Task<bool> TKor7::ReadRTC()
{
    auto reply = std::make_shared<kor7::ClockReply>();
    Operation op{QStringLiteral("ReadRTC"), false, [] { return kor7::requestReadClock(); },
                            decodeInto(reply, &kor7::decodeClock),
                            [this, reply] {
                                // The instrument's seconds count is turned into a date-time before
                                // it is stored and raised.
                                m_dateTime = kor7::SecondsToDateTime(reply->seconds);
                                raise(OnGotRTC, m_dateTime);
                            },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorReadingRTC, t, x); },
                            QStringLiteral("Error Reading RTC, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::SetRTC(QDateTime Value)
{
    Operation op{QStringLiteral("SetRTC"), false,
                            [this, Value] {
                                // m_dateTime takes the new value as soon as the request is built,
                                // even if the command later fails.
                                m_dateTime = Value;
                                // Only a trace note for dates before the instrument epoch; the
                                // value sent is whatever DateTimeToSeconds makes of it.
                                if (Value < kor7::InstrumentEpoch())
                                    LocalDebugString(QStringLiteral("SetRTC: %1 is before 2000; the instrument "
                                                                    "clock is set to 2000-01-01")
                                                         .arg(Value.toString(Qt::ISODate)),
                                                     lcInstr());
                                return kor7::requestSetClock(kor7::DateTimeToSeconds(Value));
                            },
                            ackOnly(), [this] { raise(OnSentRTC, 0); },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorWritingRTC, t, x); },
                            QStringLiteral("Error Sending RTC, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

// ---- Counts and readings ---------------------------------------------------------------------

QCoro::Task<bool> TKor7::ReadInstrumentCounts()
{
    auto reply = std::make_shared<kor7::InstrumentCountsReply>();
    Operation op{QStringLiteral("ReadInstrumentCounts"), false, [] { return kor7::requestInstrumentCounts(); },
         decodeInto(reply, &kor7::decodeInstrumentCounts),
         [this, reply] {
             // The five counts are passed straight through from the decoded reply.
             raise(OnGotCounts, reply->batteryType, reply->fotoSensor, reply->battery, reply->pump, reply->temperature);
         },
         [this](const QString& t, const Exchange& x) { fail(OnErrorReadingCounts, t, x); },
         QStringLiteral("Error Getting Counts, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::ReadSensorCounts()
{
    auto reply = std::make_shared<kor7::SevenValuesReply>();
    Operation op{QStringLiteral("ReadSensorCounts"), false, [] { return kor7::requestSensorCounts(); },
                            decodeInto(reply, &kor7::decodeSensorCounts),
                            [this, reply] { raise(OnGotSensorCounts, kor7::sensorCountsBySlot(reply->values)); },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorReadingCounts, t, x); },
                            QStringLiteral("Error Getting Counts, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::ReadGas()
{
    auto reply = std::make_shared<kor7::SevenValuesReply>();
    Operation op{QStringLiteral("ReadGas"), false, [] { return kor7::requestGasReading(); },
                            decodeInto(reply, &kor7::decodeGasReading),
                            [this, reply] { raise(OnGotGasReading, reply->values); },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorReadingGas, t, x); },
                            QStringLiteral("Error Getting Gas Reading, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

// ---- Loggers ---------------------------------------------------------------------------------

QCoro::Task<bool> TKor7::ClearDatalogger()
{
    Operation op{QStringLiteral("ClearDatalogger"), false, [] { return kor7::requestClearDatalogger(); },
                            ackOnly(),
                            [this] {
                                // With no handler bound, success is shown to the user directly.
                                if (OnDataloggerCleared)
                                    raise(OnDataloggerCleared);
                                else
                                    prompter().inform(QStringLiteral("Datalogger Cleared!"));
                            },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorClearingDatalogger, t, x); },
                            QStringLiteral("Error Clearing Datalogger, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

QCoro::Task<bool> TKor7::ClearEventLogger()
{
    Operation op{QStringLiteral("ClearEventLogger"), false, [] { return kor7::requestClearEventLogger(); },
                            ackOnly(),
                            [this] {
                                // Same rule as ClearDatalogger: the event is raised if bound,
                                // otherwise a message is shown.
                                if (OnEventLoggerCleared)
                                    raise(OnEventLoggerCleared);
                                else
                                    prompter().inform(QStringLiteral("Events Cleared"));
                            },
                            [this](const QString& t, const Exchange& x) { fail(OnErrorClearingEvents, t, x); },
                            QStringLiteral("Error Clearing Events, Data=")};
    // (Built first: a braced temporary inside co_await is destroyed twice by GCC 12.)
    const bool ok = co_await run(std::move(op));
    co_return ok;
}

// ---- Firmware --------------------------------------------------------------------------------

bool TKor7::LoadFlashFile(const QString& FileName)
{
    trace(QStringLiteral("LoadFlashFile"));
    // Cleared first, so a failed load leaves nothing that ProgramFlash would send.
    m_flashLoaded = false;
    m_flashImage.clear();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        LocalDebugString(QStringLiteral("Cannot open the instrument firmware file %1").arg(FileName),
                         lcInstr());
        // With the file unopened, no version or description is shown from an earlier file.
        m_flashFileVersion.clear();
        m_flashFileDescription.clear();
        return false;
    }
    // One byte more than FlashFileSize is read, so a file that is too long shows as longer than
    // expected and is not silently cut to size.
    const QByteArray image = file.read(kor7::FlashFileSize + 1);
    const kor7::FlashFileCheck check = kor7::ValidateFlashFile(image);
    // Version and description are kept even when the file is refused, so they can be shown with
    // the reason.
    m_flashFileVersion = check.version;
    m_flashFileDescription = check.description;
    if (!check.ok) {
        LocalDebugString(QStringLiteral("%1 refused: %2").arg(FileName, check.error), lcInstr());
        return false;
    }
    m_flashFileName = FileName;
    m_flashImage = image;
    m_flashLoaded = true;
    return true;
}

QCoro::Task<bool> TKor7::WriteEEPage(int Page, QByteArray Data)
{
    const LifeGuard life = m_life.Guard();
    // Every refusal shows the error and raises OnSentEEPage with 1, the same value as a failed
    // send.
    auto refuse = [this](const QString& text) {
        prompter().error(text);
        raise(OnSentEEPage, 1);
    };
    if (Page < 0 || Page >= kor7::FlashPageCount) {
        refuse(QStringLiteral("Page out of bounds!"));
        co_return false;
    }
    if (Data.size() != kor7::FlashBlockSize) {
        refuse(QStringLiteral("Wrong data length"));
        co_return false;
    }
    // Built once; every attempt sends the same bytes.
    const QByteArray request = kor7::requestWritePage(static_cast<quint16>(Page), Data);
    // Up to MaxPageSends sends. A dropped link, or an abort, ends the attempts early.
    for (int attempt = 1; attempt <= MaxPageSends; ++attempt) {
        if (!linkConnected())
            break;
        kor7::PageEchoReply echo;
        const Exchange x = co_await transact(request, m_pageTimeOut, [&echo](const QByteArray& r, char i) {
            echo = kor7::decodePageEcho(r, i);
            return echo.status;
        });
        if (!life)
            co_return false;
        if (x.outcome == Exchange::Aborted || x.outcome == Exchange::NotConnected)
            break;
        // Success needs both an accepted reply and an echo of the same page number. A reply naming
        // another page is logged and the page is sent again.
        if (x.ok() && echo.page == Page) {
            raise(OnSentEEPage, 0);
            co_return true;
        }
        if (x.ok())
            LocalDebugString(QStringLiteral("Page Error! %1=%2").arg(Page).arg(echo.page), lcInstr());
        else
            LocalDebugString(
                QStringLiteral("Page %1 refused (%2 of %3)").arg(Page).arg(attempt).arg(MaxPageSends),
                lcInstr());
    }
    raise(OnSentEEPage, 1);
    co_return false;
}

QCoro::Task<bool> TKor7::ProgramFlash()
{
    trace(QStringLiteral("ProgramFlash"));
    const LifeGuard life = m_life.Guard();
    // Only an image of exactly FlashFileSize bytes, from a successful LoadFlashFile, is sent.
    if (!m_flashLoaded || m_flashImage.size() != kor7::FlashFileSize) {
        prompter().error(QStringLiteral("Error sending Flash"));
        co_return false;
    }
    const QByteArray image = m_flashImage; // the file cannot change under the upgrade
    const int total = kor7::FlashFileSize;
    // Pages go out in order from 0. The first failure stops the upgrade before the program command
    // is sent.
    for (int page = 0; page < kor7::FlashPageCount; ++page) {
        const bool sent = co_await WriteEEPage(page, kor7::flashBlock(image, page));
        if (!life)
            co_return false;
        if (!sent) {
            // Nothing is programmed: "PFM" would write an image with a gap.
            prompter().error(QStringLiteral("Error sending Flash"));
            co_return false;
        }
        // Progress counts the bytes sent so far: after the third page, 3 × FlashPageSize out of
        // FlashFileSize.
        raise(OnFlashProgress, (page + 1) * kor7::FlashPageSize, total);
    }
    // Reached only once every page was accepted.
    co_return co_await StartFlashProgram();
}

QCoro::Task<bool> TKor7::StartFlashProgram()
{
    trace(QStringLiteral("StartFlashProgram"));
    const LifeGuard life = m_life.Guard();
    if (!linkConnected())
        co_return false;
    // Uses its own m_startFlashTimeOut rather than the command time-out.
    const Exchange x = co_await transact(kor7::requestStartFlash(), m_startFlashTimeOut,
                                         [](auto& r, char i) { return kor7::decodeAck(r, i).status; });
    if (!life)
        co_return false;
    if (x.ok()) {
        // The instrument restarts with the new firmware.
        m_link->Disconnect();
        raise(OnProgFlashSent, 0);
        co_return true;
    }
    // Only a time-out raises OnCommandTimeOut here; every failure ends with OnProgFlashSent raised
    // with 1.
    if (x.outcome == Exchange::TimedOut)
        timedOut(x);
    raise(OnProgFlashSent, 1);
    co_return false;
}

} // namespace vx8
