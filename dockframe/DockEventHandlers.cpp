// The frame's handlers of its dock's events and of its USB device.
#include "DockEventHandlers.h"

#include "DockController.h"

#include "common/Formatting.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "transport/UsbTypes.h"

namespace vx8 {

namespace {

// Valid dock states run from 0 to Cmd_PIDTest, so the count is that value plus one. DockStateText
// and the state-change handler both reject anything outside 0..DockStateCount-1 before they index
// kStateLines.
constexpr int DockStateCount = int(TDockState::Cmd_PIDTest) + 1;

// One row of kStateLines, indexed by the dock state's integer value: the text written to the
// process log, and whether that state lights the processing LED and makes it blink.
struct StateLine
{
    const char* text;
    bool blinks;
};

// The process-log line of each dock state and whether it makes the processing LED blink.
constexpr StateLine kStateLines[DockStateCount] = {
    {"Sending ENQ", true},
    {"Checking Instrument Type", true},
    {"Reading Version Command", true},
    {"Reading Battery Voltage", false},
    {"Silencing Alarms", false},
    {"Analyzing Alarm Test", false},
    {"Standby", false},
    {"Testing Vibrating Alarm", false},
    {"Checking Fresh Air Reading", false},
    {"Preparing Fresh Air Calibration", false},
    {"Performing Fresh Air Calibration", false},
    {"Updating Clock", false},
    {"Pumping Gas", false},
    {"Purging Gas from Previous Bump Test", false},
    {"Starting Bump Test", false},
    {"Analyzing Bump Test", false},
    {"Monitoring Gas Reading", false},
    {"Retrieving UNIT Eeprom", true},
    {"Retrieving SENSOR Eeprom", false},
    {"Retrieving Sensor MAX SPAN", false},
    {"Starting Gas Calibration", false},
    {"Performing Gas Calibration", false},
    {"Updating Full Cal Date", false},
    {"Fresh Air Purge", false},
    {"Disconnected at ", false}, // + time + "..."
    {"Retrieving Gas Readings", false},
    {"Writing SENSOR Eeprom", false},
    {"Starting Instrument Pump", false},
    {"Turning on Alarms", false},
    {"Retrieving UNIT Eeprom", true},
    {"Writing UNIT Eeprom", false},
    {"Retrieving Sensor Table", false},
    {"Updating Full Cal Date", false},
    {"Testing Visual Alarm", false},
    {"Testing PID Lamp", false},
};

constexpr bool isState(int state, TDockState s)
{
    return state == int(s);
}

} // namespace

// Binds m_state to the controller's frame state once, so the handlers and the controller work on
// the same TDockFrameState; the controller must outlive this object.
TDockEventHandlers::TDockEventHandlers(TDockController& core) : m_core(core), m_state(core.State()) {}

DockFrameView* TDockEventHandlers::view() const
{
    return m_core.View();
}

QString TDockEventHandlers::DockStateText(int state)
{
    // A negative state, or one at or above DockStateCount, yields an empty string instead of
    // reading past the table.
    if (state < 0 || state >= DockStateCount) {
        return {};
    }
    return QString::fromLatin1(kStateLines[state].text);
}

// Appends the line, then shows the view's last log line in status panel 0 after "Last Action: ",
// so the panel follows the log's tail.
void TDockEventHandlers::addLogAndLastAction(const QString& line)
{
    view()->AddLogLine(line);
    view()->ShowFrameStatus(0, QStringLiteral("Last Action: ") + view()->LastLogLine());
}

void TDockEventHandlers::VexaExpressDock1xStateChange(int state)
{
    LocalDebugString(QStringLiteral("VexaExpressDock1xStateChange"), lcFrame());
    // Before the frame is active and its start-up dialogue has finished, a state change leaves no
    // trace: not even FLastDockState is updated.
    if (!m_state.FFrameActive || !m_state.gDockStartUpCompleted) {
        return;
    }
    // Recorded before the range check, so an unknown state is remembered too, narrowed to quint8.
    m_state.FLastDockState = quint8(state);
    // Settings are read once per event; only the disconnect case uses them, for the time format
    // and the software type.
    const DockFrameSettings s = m_core.CurrentSettings();
    if (state >= 0 && state < DockStateCount) {
        QString line = DockStateText(state);
        // Only the states listed below change the gas-reading status. The disconnect case also
        // appends the current time, in the locale's short time format, and "..." to the state's
        // text.
        switch (TDockState(state)) {
        case TDockState::Cmd_Bumping:
            view()->SetGasReadingStatus(QStringLiteral("Analyzing Bump"), Qt::black, QString());
            break;
        case TDockState::Cmd_Span:
            view()->SetGasReadingStatus(QStringLiteral("Cal Needed"), Qt::red,
                                        QStringLiteral("Bump Test Failed - Calibration Needed"));
            break;
        case TDockState::Cmd_UpdtFullCallDate:
            view()->SetGasReadingStatus(QStringLiteral("Cal Completed"), Qt::darkGreen,
                                        QStringLiteral("Calibration Completed Successfully"));
            break;
        case TDockState::Cmd_Purge:
            view()->SetGasReadingStatus(QStringLiteral("Purging"), Qt::black, QStringLiteral("Fresh Air Purge"));
            break;
        case TDockState::Cmd_Disc:
            m_state.FInstrumentOnline = false;
            line += QTime::currentTime().toString(s.FormatSettings.timeFormat(QLocale::ShortFormat)) +
                    QStringLiteral("...");
            break;
        default:
            break;
        }
        view()->AddLogLine(line);
        // The nitrogen warning is checked only when the callback is bound, and it goes into the
        // log after the state's own line.
        if (isState(state, TDockState::Cmd_UpdtFullCallDate) && m_core.O2NeedsNitrogenCal && m_core.O2NeedsNitrogenCal()) {
            view()->AddLogLine(QStringLiteral("WARNING: O2 Needs Nitrogen Gas Calibration.  Full Cal Date will NOT be "
                                              "Updated until performed!!!!!!"));
        }
        // A state flagged in kStateLines turns the processing LED on and blinking; in this handler
        // only a disconnect turns it off again.
        if (kStateLines[state].blinks) {
            view()->SetLedOn(FrameLed::MLProcessing, true);
            view()->SetLedBlinking(FrameLed::MLProcessing, true);
        }
        // A disconnect ends the instrument's processing. The LEDs go off, and "Purge Complete"
        // replaces any gas status set above. The frame then either goes idle or starts the
        // database update.
        if (isState(state, TDockState::Cmd_Disc)) {
            // The dock has let the instrument go: its clock may be read again.
            view()->SetInstrumentClockEnabled(true);
            view()->SetLedOn(FrameLed::MLProcessing, false);
            view()->SetLedBlinking(FrameLed::MLProcessing, false);
            view()->SetLedOn(FrameLed::MLConnected, false);
            view()->SetGasReadingStatus(QStringLiteral("Purge Complete"), Qt::black,
                                        QStringLiteral("Fresh Air Purge Complete"));
            // FlashOnly and DownloadAndFlashOnly never start the database update. Other types
            // start it when it is bound, and otherwise fall back to idle.
            if (s.SoftwareType == SoftwareType::FlashOnly || s.SoftwareType == SoftwareType::DownloadAndFlashOnly) {
                m_state.FIdle = true;
            } else if (m_core.StartDatabaseUpdate) {
                m_core.StartDatabaseUpdate();
            } else {
                m_state.FIdle = true;
            }
        }
    }
    // Also for states above 34, which add no line; an empty log gives an empty last line.
    view()->ShowFrameStatus(0, QStringLiteral("Last Action: ") + view()->LastLogLine());
}

void TDockEventHandlers::instrumentEvent(TestState state)
{
    // The generation is bumped before the state and the callback, so an action of the cycle that
    // is waiting sees a change even when OnInstrumentEvent is unbound.
    ++m_state.FInstrGeneration;
    m_state.FTestState = state;
    if (m_core.OnInstrumentEvent) {
        m_core.OnInstrumentEvent(m_state.FTestState);
    }
}

// FTestCompleted is kept while FMemoryDownload is set and cleared otherwise. The instrument event
// is raised only after FIdle and FTestCompleted change, and then the tick resumes.
void TDockEventHandlers::VexaExpressDock1xDeviceInRange()
{
    LocalDebugString(QStringLiteral("VexaExpressDock1xDeviceInRange"), lcFrame());
    if (!m_state.FFrameActive) {
        return;
    }
    m_state.FIdle = false;
    if (!m_state.FMemoryDownload) {
        m_state.FTestCompleted = false;
    }
    instrumentEvent(TestState::isDetected);
    m_core.ResumeTick();
}

// Sets the same flags as the in-range handler, but raises the event first, so OnInstrumentEvent
// sees FIdle and FTestCompleted as they were before the connection.
void TDockEventHandlers::VexaExpressDock1xInstrumentConnected()
{
    LocalDebugString(QStringLiteral("VexaExpressDock1xInstrumentConnected"), lcFrame());
    if (!m_state.FFrameActive) {
        return;
    }
    instrumentEvent(TestState::isConnected);
    m_state.FIdle = false;
    if (!m_state.FMemoryDownload) {
        m_state.FTestCompleted = false;
    }
    m_core.ResumeTick();
}

// Removal moves the cycle's state and resumes the tick; FIdle and FTestCompleted are left
// unchanged here.
void TDockEventHandlers::VexaExpressDock1xDeviceRemoved()
{
    LocalDebugString(QStringLiteral("VexaExpressDock1xDeviceRemoved"), lcFrame());
    if (!m_state.FFrameActive) {
        return;
    }
    instrumentEvent(TestState::isRemoved);
    m_core.ResumeTick();
}

// Unlike the other instrument events, an insertion is handled whether or not the frame is active.
// FInsertStatus is stored before the event, so the callback can read it.
void TDockEventHandlers::VexaExpressDock1DeviceInserted(int instState)
{
    LocalDebugString(QStringLiteral("VexaExpressDock1DeviceInserted"), lcFrame());
    m_state.FInsertStatus = quint8(instState);
    instrumentEvent(TestState::isInserted);
    m_core.ResumeTick();
}

// The fault LED is lit steady, not blinking, and the log line also becomes the "Last Action" in
// status panel 0.
void TDockEventHandlers::VexaExpressDock1xFailedToConnect()
{
    LocalDebugString(QStringLiteral("VexaExpressDock1xFailedToConnect"), lcFrame());
    if (!m_state.FFrameActive) {
        return;
    }
    view()->SetLedOn(FrameLed::MLFaulted, true);
    view()->SetLedBlinking(FrameLed::MLFaulted, false);
    addLogAndLastAction(QStringLiteral("Instrument Failed to Connect"));
    if (m_core.PlayFaultSound) {
        m_core.PlayFaultSound();
    }
}

// A command time-out is only traced; no state or display changes.
void TDockEventHandlers::VexaExpressDock1xCmdTimeOut()
{
    LocalDebugString(QStringLiteral("VexaExpressDock1xCmdTimeOut"), lcFrame());
}

// Runs regardless of FFrameActive. For channel 1 and 64 bytes over USB, panel 2 reads "Data on USB
// CH 1 Bytes=64". USBDevice1DeviceRemoved clears FDataSeen again.
void TDockEventHandlers::USBDevice1DebugOnPipeData(int channel, int bytes)
{
    view()->ShowFrameStatus(2, (m_state.FViaEthernet ? QStringLiteral("Data on Ethernet CH ") : QStringLiteral("Data on USB CH ")) +
                                   QString::number(channel) + QStringLiteral(" Bytes=") + QString::number(bytes));
    m_state.FDataSeen = true;
}

// ---- USB device ----

QString TDockEventHandlers::UsbDeviceErrorLine(int error)
{
    // No space follows the colon: the error's text is appended directly.
    return QStringLiteral("USB Device Error:") + UsbErrorText(error);
}

QString TDockEventHandlers::UsbRemovedText(const QString& dockSerialText)
{
    return QStringLiteral("USB Cable has been disconnected from Dock ") + dockSerialText +
           QStringLiteral(". This Dock will be removed.");
}

void TDockEventHandlers::USBDevice1DeviceRemoved()
{
    LocalDebugString(QStringLiteral("USBDevice1DeviceRemoved"), lcFrame());
    // Data and idle flags are reset first, whatever the upload flags say and whether or not a
    // prompter exists.
    m_state.FDataSeen = false;
    m_state.FIdle = true;
    // A dock that takes new firmware restarts and leaves the bus on its own: no warning then.
    if (!m_state.FFlashUploading && !m_state.FFirmwareUploaded && m_core.Prompt()) {
        // The serial is the stored text when there is one, else the number from FormatDockSerial
        // when it is non-zero, else empty. Empty leaves the warning reading "...from Dock . This
        // Dock will be removed."
        const QString serial =
            !m_state.FDockSerialText.isEmpty() ? m_state.FDockSerialText : (m_state.FDockSerial != 0 ? FormatDockSerial(m_state.FDockSerial) : QString());
        m_core.Prompt()->warn(UsbRemovedText(serial));
    }
    // The tab and the summary frame are hidden only when a view is attached; the warning above
    // needs none.
    if (view()) {
        view()->HideDockTabAndStatusFrame();
    }
}

void TDockEventHandlers::USBDevice1PipeError(int pipe, int error)
{
    const QString line = UsbDeviceErrorLine(error);
    // The pipe number goes only to the trace; the debug-window line carries just the error text.
    LocalDebugString(QStringLiteral("USBDevice1PipeError - Pipe=%1 ").arg(pipe) + line, lcFrame());
    m_core.WriteDebugLine(line);
}

void TDockEventHandlers::USBDevice1OpenPipeError(int pipe, int error, const QString& pipePath)
{
    // Nothing reaches the debug window or the process log: only the trace gets the pipe, its path
    // and the error's text.
    LocalDebugString(QStringLiteral("USBDevice1OpenPipeError - Pipe=%1 %2 ").arg(pipe).arg(pipePath) +
                         UsbErrorText(error),
                     lcFrame());
}

} // namespace vx8
