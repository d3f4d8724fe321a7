#pragma once

#include "TestState.h"

#include <QString>

namespace vx8 {

class DockFrameView;
class TDockController;
struct TDockFrameState;

// The handlers of the dock link's events that are not the test cycle's own (the dock's state
// changes, an instrument inserted, in range, connected, removed, failing to connect) and of the
// frame's USB device (removal, pipe errors, data notifications). The instrument events move the
// test-cycle state and resume the tick.
class TDockEventHandlers
{
public:
    explicit TDockEventHandlers(TDockController& core);

    // ---- Dock events ----
    void VexaExpressDock1xStateChange(int state);
    void VexaExpressDock1xInstrumentConnected();
    void VexaExpressDock1xDeviceInRange();
    void VexaExpressDock1xDeviceRemoved();
    void VexaExpressDock1DeviceInserted(int instState);
    void VexaExpressDock1xFailedToConnect();
    void VexaExpressDock1xCmdTimeOut();

    // The text of a dock state in the process log; empty for states above 34.
    static QString DockStateText(int state);

    // ---- USB events (the frame's TUSBDevice) ----
    void USBDevice1DebugOnPipeData(int channel, int bytes);
    // The dock's USB device has gone: no data seen, the frame idle; unless a dock firmware upload
    // or its verification runs (FFlashUploading, FFirmwareUploaded), the warning "USB Cable has
    // been disconnected from Dock " + serial + ". This Dock will be removed."; the dock's tab and
    // its summary frame are hidden, the frame itself stays.
    void USBDevice1DeviceRemoved();
    // A pipe keeps failing while the device is still there: "USB Device Error:" + the system's
    // text for the error, in the debug window (and the trace).
    void USBDevice1PipeError(int pipe, int error);
    // A pipe could not be opened: traced only.
    void USBDevice1OpenPipeError(int pipe, int error, const QString& pipePath);
    // The debug-window line of a pipe error.
    static QString UsbDeviceErrorLine(int error);
    // The warning shown when the USB cable of a dock is pulled.
    static QString UsbRemovedText(const QString& dockSerialText);

private:
    void addLogAndLastAction(const QString& line);
    // An instrument event: a new instrument generation, the cycle's state, the frame told.
    void instrumentEvent(TestState state);
    DockFrameView* view() const;

    TDockController& m_core;
    TDockFrameState& m_state;
};

} // namespace vx8
