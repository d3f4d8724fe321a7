/*
 * Turns the dock link's control traffic and the instrument link's frames into time-stamped lines
 * in the debug window. Each of the four public handlers only forwards to writeDock or
 * writeInstrument with a received or sent flag. Those look up the debug sink, build a serial text
 * from the controller's state and a time from the current settings, and hand both to the static
 * line builders. Without a debug window nothing is formatted or written.
 */
#include "DockTrafficWriter.h"

#include "DockController.h"

#include "common/DebugSink.h"
#include "common/Formatting.h"

namespace vx8 {

QString TDockTrafficWriter::DockTrafficLine(const QString& time, const QString& dockSerial, bool received,
                                            const QByteArray& data)
{
    // An empty serial prints as N/A. For example, time "t", no serial, received, and data "abc"
    // give "t: Dock(N/A) Received Data: abc".
    return time + QStringLiteral(": Dock(") + (dockSerial.isEmpty() ? QStringLiteral("N/A") : dockSerial) +
           (received ? QStringLiteral(") Received Data: ") : QStringLiteral(") Sent Data: ")) +
           QString::fromLatin1(data);
}

QString TDockTrafficWriter::InstrumentTrafficLine(const QString& time, const QString& instrSerial, bool received,
                                                  const QByteArray& data)
{
    // The instrument line puts the direction words in the other order from the dock line: "Data
    // Received" against "Received Data".
    const QString direction = received ? QStringLiteral(") Data Received: ") : QStringLiteral(") Data Sent: ");
    return time + QStringLiteral(": ") + QStringLiteral("KOR7") + QStringLiteral("(") +
           (instrSerial.isEmpty() ? QStringLiteral("N/A") : instrSerial) + direction + QString::fromLatin1(data);
}

void TDockTrafficWriter::writeDock(bool received, const QByteArray& data)
{
    DebugSink* sink = m_core.DebugWindow();
    // Without a debug window, no time stamp or serial text is built.
    if (!sink) {
        return;
    }
    // The dock serial is known once the configuration was read.
    const TDockFrameState& st = m_core.State();
    // The serial text takes precedence. Otherwise a nonzero numeric serial is formatted, and zero
    // counts as unknown, giving the empty text and so "Dock(N/A)".
    const QString serial = !st.FDockSerialText.isEmpty() ? st.FDockSerialText
                           : st.FDockSerial != 0         ? FormatDockSerial(st.FDockSerial)
                                                         : QString();
    const QString now = m_core.CurrentSettings().FormatDateTime(QDateTime::currentDateTime());
    AppendDebugLine(sink, DockTrafficLine(now, serial, received, data));
}

void TDockTrafficWriter::writeInstrument(bool received, const QByteArray& data)
{
    DebugSink* sink = m_core.DebugWindow();
    if (!sink) {
        return;
    }
    const quint32 instrSerial = m_core.State().FInstrSerial;
    // A zero instrument serial counts as unknown and prints as "KOR7(N/A)".
    const QString serial = instrSerial != 0 ? FormatInstrSerial(instrSerial) : QString();
    const QString now = m_core.CurrentSettings().FormatDateTime(QDateTime::currentDateTime());
    AppendDebugLine(sink, InstrumentTrafficLine(now, serial, received, data));
}

void TDockTrafficWriter::VexaExpressDock1xDebugRcvControlData(const QByteArray& data)
{
    writeDock(true, data);
}

void TDockTrafficWriter::VexaExpressDock1xDebugSndControlData(const QByteArray& data)
{
    writeDock(false, data);
}

void TDockTrafficWriter::KorLink1DebugReceive(const QByteArray& data)
{
    writeInstrument(true, data);
}

void TDockTrafficWriter::KorLink1DebugSend(const QByteArray& data)
{
    writeInstrument(false, data);
}

} // namespace vx8
