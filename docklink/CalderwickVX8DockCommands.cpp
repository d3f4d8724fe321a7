// The dock commands of the link, each one command with its reply, and the accessors of the
// records they fill.
#include "CalderwickVX8Dock.h"

#include "common/Trace.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vx8 {

// ---- Dock commands --------------------------------------------------------------------------

QCoro::Task<bool> TCalderwickVX8Dock::GetAdcCounts()
{
    // The guard is taken before the await and tested after it; once it reports false, no member is
    // touched and the task yields false.
    const LifeGuard life = m_life.Guard();
    const bool ok = co_await ExecuteCommand(dock::cmdGetAdcCounts(), dock::ReplyKind::AdcCounts);
    if (!life)
        co_return false;
    // A failed read marks the stored ADC counts as not fresh; a successful one leaves m_adcFresh
    // as it is here.
    if (!ok)
        m_adcFresh = false;
    co_return ok;
}

QCoro::Task<bool> TCalderwickVX8Dock::GetAdcPeaks()
{
    // The command's task is handed straight back, so the caller awaits ExecuteCommand itself and
    // gets its result unchanged.
    return ExecuteCommand(dock::cmdGetAdcPeaks(), dock::ReplyKind::AdcPeaks);
}

QCoro::Task<bool> TCalderwickVX8Dock::ResetAdcPeaks()
{
    return ExecuteCommand(dock::cmdResetAdcPeaks(), dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::GetDateTime()
{
    return ExecuteCommand(dock::cmdGetDateTime(), dock::ReplyKind::Clock);
}

QCoro::Task<bool> TCalderwickVX8Dock::SetDateTime(QDateTime Value)
{
    const QByteArray command = dock::cmdSetDateTime(Value);
    // An empty command means no clock value could be built from Value; nothing is sent and
    // m_dateTime keeps its old value.
    if (command.isEmpty()) {
        LocalDebugString(QStringLiteral("TCalderwickVX8Dock.SetDateTime - no clock value for ") +
                             Value.toString(Qt::ISODate),
                         lcDock());
        co_return false;
    }
    // Stored before the send, so m_dateTime holds the new value even when the dock then refuses
    // it.
    m_dateTime = Value;
    co_return co_await ExecuteCommand(command, dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::GetConfiguration()
{
    return ExecuteCommand(dock::cmdGetConfiguration(), dock::ReplyKind::Configuration);
}

QCoro::Task<bool> TCalderwickVX8Dock::WriteConfiguration()
{
    // A read leaves filler in the e-mail fields; with e-mailing configured the program's own
    // settings go there, or every write would send the filler back to the dock.
    if (m_email.Enabled)
        dock::applyEmailSettings(m_config, m_email);
    // Sends the whole of m_config as it stands in memory, including any gain set by
    // CalibrateAudioGain.
    return ExecuteCommand(dock::cmdWriteConfiguration(m_config), dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::GetTestRecord()
{
    return ExecuteCommand(dock::cmdGetTestRecord(), dock::ReplyKind::Test);
}

QCoro::Task<bool> TCalderwickVX8Dock::GetTestRecords()
{
    // A dump asked for while another command is pending is refused before anything changes, so the
    // running command's capture flag and timer interval are left alone.
    if (m_cmdState == TCmdState::Pending) // refused: capture and time-out stay as they are
        co_return false;
    const LifeGuard life = m_life.Guard();
    m_capture = false;
    SetCaptureUserData(true);
    // Space is reserved only for a count from 1 to 1400; e.g. 100 records reserve 100 *
    // TestRecordSize bytes. A zero, negative or larger count reserves nothing and the buffer
    // simply grows.
    if (m_config.RecordCount >= 1 && m_config.RecordCount <= 1400)
        m_userDataBuffer.reserve(qsizetype(m_config.RecordCount) * dock::TestRecordSize);
    const int timeout = CommandTimeOut();
    // The dump gets 35 s more than a plain command; the normal interval saved in timeout is put
    // back after the quiet wait.
    SetTimerInterval(timeout + 35000);
    const bool ok = co_await ExecuteCommand(dock::cmdGetTestRecords(), dock::ReplyKind::None);
    if (!life)
        co_return false;
    if (ok) {
        // The records come on the user-data channel and the ACK on the control channel, which
        // are not ordered against each other: go on capturing until the data has been quiet.
        QElapsedTimer since;
        since.start();
        // With no user data seen yet, the quiet clock starts now, so data that trails the ACK
        // still gets a full quiet period.
        if (!m_lastUserData.isValid())
            m_lastUserData.start();
        // Ends at whichever comes first: no user data for dumpQuietMs, or dumpQuietMaxMs in all.
        while (since.elapsed() < m_timing.dumpQuietMaxMs && m_lastUserData.elapsed() < m_timing.dumpQuietMs) {
            // Polls at a quarter of the quiet period, never under 1 ms; e.g. a dumpQuietMs of 200
            // polls every 50 ms.
            co_await QCoro::sleepFor(std::chrono::milliseconds(qMax(1, m_timing.dumpQuietMs / 4)));
            if (!life)
                co_return false;
        }
    }
    // Capture stops and the timeout is restored on a failed dump too; only a vanished object skips
    // this.
    m_capture = false;
    SetTimerInterval(timeout);
    co_return ok;
}

QCoro::Task<bool> TCalderwickVX8Dock::ClearTestRecords(int Count)
{
    // A Count for which cmdClearTestRecords builds no command fails without sending anything.
    const QByteArray command = dock::cmdClearTestRecords(Count);
    if (command.isEmpty())
        co_return false;
    co_return co_await ExecuteCommand(command, dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::PerFormTest(quint8 Mode)
{
    return ExecuteCommand(dock::cmdPerformTest(Mode), dock::ReplyKind::None);
}

QCoro::Task<dock::BusyReply> TCalderwickVX8Dock::GetIsDockBusy()
{
    const LifeGuard life = m_life.Guard();
    const bool ok = co_await ExecuteCommand(dock::cmdGetIsDockBusy(), dock::ReplyKind::Busy);
    if (!life)
        co_return dock::BusyReply{false, true, true};
    // A failed query counts the dock as busy; the third value is true only when the command failed
    // with the link no longer enabled.
    if (!ok)
        m_dockBusy = true;
    co_return dock::BusyReply{ok, m_dockBusy, !ok && !IsEnabled()};
}

QCoro::Task<dock::BusyReply> TCalderwickVX8Dock::SetDockMode(bool Slave)
{
    const LifeGuard life = m_life.Guard();
    // Handled like GetIsDockBusy: the mode change is answered with the same busy reply.
    const bool ok = co_await ExecuteCommand(dock::cmdSetDockMode(Slave), dock::ReplyKind::Busy);
    if (!life)
        co_return dock::BusyReply{false, true, true};
    if (!ok)
        m_dockBusy = true;
    co_return dock::BusyReply{ok, m_dockBusy, !ok && !IsEnabled()};
}

QCoro::Task<bool> TCalderwickVX8Dock::SetLCDText(int Line, QString Text)
{
    return ExecuteCommand(dock::cmdSetLCDText(Line, Text), dock::ReplyKind::None);
}

QCoro::Task<dock::TextReply> TCalderwickVX8Dock::ReadLCDText(int Line)
{
    // A disabled link yields the default reply at once, without sending.
    if (!IsEnabled())
        co_return dock::TextReply{};
    const LifeGuard life = m_life.Guard();
    const bool ok = co_await ExecuteCommand(dock::cmdReadLCDText(Line), dock::ReplyKind::LcdText);
    // A failure and a vanished object both yield the default TextReply.
    if (!life || !ok)
        co_return dock::TextReply{};
    co_return dock::TextReply{true, m_lcdText};
}

QCoro::Task<QString> TCalderwickVX8Dock::FLCDLine0()
{
    // Only the text is kept, so a failed read gives the text of a default TextReply.
    const dock::TextReply reply = co_await ReadLCDText(0);
    co_return reply.text;
}

QCoro::Task<QString> TCalderwickVX8Dock::FLCDLine1()
{
    const dock::TextReply reply = co_await ReadLCDText(1);
    co_return reply.text;
}

QCoro::Task<bool> TCalderwickVX8Dock::SetPumpStatus(int Speed, quint8 Channel)
{
    return ExecuteCommand(dock::cmdSetPumpStatus(Speed, Channel), dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::DisconnectInstrument()
{
    return ExecuteCommand(dock::cmdDisconnectInstrument(), dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::StartIrDASearch()
{
    return ExecuteCommand(dock::cmdStartIrDASearch(), dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::SendTestEmail()
{
    return ExecuteCommand(dock::cmdSendTestEmail(), dock::ReplyKind::None);
}

QCoro::Task<bool> TCalderwickVX8Dock::SendENQ()
{
    return ExecuteCommand(dock::cmdSendENQ(), dock::ReplyKind::None);
}

QCoro::Task<dock::TextReply> TCalderwickVX8Dock::GetFlashDateTime()
{
    const LifeGuard life = m_life.Guard();
    const bool ok = co_await ExecuteCommand(dock::cmdGetFlashDateTime(), dock::ReplyKind::FlashDateText);
    if (!life)
        co_return dock::TextReply{};
    // Unlike ReadLCDText, the stored flash date text comes back even when the command failed; ok
    // tells the caller which.
    co_return dock::TextReply{ok, m_flashDateTimeText};
}

QCoro::Task<int> TCalderwickVX8Dock::LithiumBatVoltage()
{
    const LifeGuard life = m_life.Guard();
    // The result is ignored: after a failed read the voltage is still computed from the stored
    // counts, with m_adcFresh cleared.
    co_await GetAdcCounts();
    if (!life)
        co_return 0;
    co_return dock::lithiumBatVoltage(m_adcCounts);
}

// ---- Record accessors -----------------------------------------------------------------------

bool TCalderwickVX8Dock::PassFailBump(int s) const
{
    // Only sensor indices 0 to 6 are read; any other index gives false without touching the array.
    return s >= 0 && s < 7 && dock::passFailBump(m_testRecord.Sensors[std::size_t(s)].SensorStatus);
}

int TCalderwickVX8Dock::PassFailSpan(int s) const
{
    // An index outside 0 to 6 gives 0.
    return s >= 0 && s < 7 ? dock::passFailSpan(m_testRecord.Sensors[std::size_t(s)].SensorStatus) : 0;
}

bool TCalderwickVX8Dock::PassFailSensorZero(int s) const
{
    return s >= 0 && s < 7 && dock::passFailSensorZero(m_testRecord.Sensors[std::size_t(s)].SensorStatus);
}

int TCalderwickVX8Dock::SpanFaultCause(int s) const
{
    return s >= 0 && s < 7 ? dock::spanFaultCause(m_testRecord.Sensors[std::size_t(s)].SensorStatus) : 0;
}

bool TCalderwickVX8Dock::LoadRecord(int Index)
{
    if (Index < 0)
        return false;
    // Record n starts at n * TestRecordSize bytes; a record only partly captured is refused.
    const qsizetype start = qsizetype(Index) * dock::TestRecordSize;
    if (start + dock::TestRecordSize > m_userDataBuffer.size())
        return false;
    // When decoding fails, m_testRecord keeps the record loaded before.
    const auto r = dock::decodeTestRecord(m_userDataBuffer.mid(start, dock::TestRecordSize));
    if (!r)
        return false;
    m_testRecord = *r;
    return true;
}

bool TCalderwickVX8Dock::CalibrateAudioGain(double Level)
{
    // The gain is derived from the first stored ADC peak and Level; no command is sent.
    const auto gain = dock::audioGain(Level, m_adcPeaks[0]);
    if (!gain)
        return false;
    // Only the in-memory configuration changes; WriteConfiguration carries it to the dock.
    m_config.MicGain = *gain;
    return true;
}

} // namespace vx8
