#pragma once

// A dock frame on a simulated network dock, as the frame tests set one up: the link pointed at
// the dock over loopback TCP, the frame's settings and short waits, and the start-up the program
// runs for a dock it has found. Header only: for tests that link the frame and the simulator.
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimDock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace vx8::test {

// Points the frame's link at a network dock. The pauses after a send and between chunks only
// pace a real dock: off.
inline void pointAtDock(TfraDockInfo& frame, const QString& address, quint16 controlPort, quint16 dataPort)
{
    frame.ReleaseUSBDevice(); // a network dock
    TCalderwickVX8Dock* link = frame.VexaExpressDock1;
    link->SetEthernetAddress(address);
    link->SetPorts(controlPort, dataPort);
    DockTiming timing = link->Timing();
    timing.tcpAfterSendPauseMs = 0;
    timing.tcpChunkPauseMs = 0;
    link->SetTiming(timing);
}

inline void pointAtDock(TfraDockInfo& frame, const sim::SimDock& dock)
{
    pointAtDock(frame, dock.address().toString(), dock.controlPort(), dock.dataPort());
}

// A busy dock is waited for 1.5 s and a refused connection retried after 0.2 s.
inline void useShortWaits(TfraDockInfo& frame)
{
    frame.Core().FreeDockWindow = std::chrono::milliseconds(1500);
    frame.Core().RetryPause = std::chrono::milliseconds(200);
}

// The start-up ends with the dock firmware check against the newest file of "DockFlash/". A test
// that is not about the dock's firmware has no such file: its frames leave the check out (with
// the check, a missing file ends the program, as it must).
inline void withoutFirmwareCheck(TfraDockInfo& frame)
{
    frame.Core().FirmwareCheck = []() -> QCoro::Task<void> { co_return; };
}

// Both: what a frame on a simulated dock needs in most tests.
inline void useTestWaits(TfraDockInfo& frame)
{
    useShortWaits(frame);
    withoutFirmwareCheck(frame);
}

// Enables the frame's dock and runs its start-up (summary frame optional); true when both
// succeeded. Without enable, the start-up of a dock that stays disabled.
inline QCoro::Task<bool> enableAndStartUp(TfraDockInfo* frame, TfraDockStatus* status = nullptr, bool enable = true)
{
    if (enable) {
        const bool enabled = co_await frame->DockEnable();
        if (!enabled) {
            co_return false;
        }
    }
    const bool started = co_await frame->DockStartUp(nullptr, nullptr, enable, QString(), status, 0);
    co_return started;
}

} // namespace vx8::test
