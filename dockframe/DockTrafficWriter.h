#pragma once

#include <QByteArray>
#include <QString>

namespace vx8 {

class TDockController;

// The frame's writers of the debug window: the dock link's control traffic and the instrument
// link's frames, one time-stamped line each.
class TDockTrafficWriter
{
public:
    explicit TDockTrafficWriter(TDockController& core) : m_core(core) {}

    // Control data the dock link received / sent: time + ": Dock(" + serial + ") Received Data: "
    // (or "Sent Data: ") + the data as received; "Dock(N/A)" while the serial is unknown.
    void VexaExpressDock1xDebugRcvControlData(const QByteArray& data);
    void VexaExpressDock1xDebugSndControlData(const QByteArray& data);
    // Instrument-link frames: time + ": KOR7(" + nine-digit serial + ") Data Received: " (or
    // ") Data Sent: ") + the data; "KOR7(N/A)" while the instrument serial is unknown.
    void KorLink1DebugReceive(const QByteArray& data);
    void KorLink1DebugSend(const QByteArray& data);

    // The texts of the traffic lines (serial texts empty while unknown).
    static QString DockTrafficLine(const QString& time, const QString& dockSerial, bool received,
                                   const QByteArray& data);
    static QString InstrumentTrafficLine(const QString& time, const QString& instrSerial, bool received,
                                         const QByteArray& data);

private:
    void writeDock(bool received, const QByteArray& data);
    void writeInstrument(bool received, const QByteArray& data);

    TDockController& m_core;
};

} // namespace vx8
