#pragma once

#include "DockFrameTypes.h"
#include "TestResultsReport.h"

#include <QColor>
#include <QString>

namespace vx8 {

// Everything visible that the frame's logic changes. TfraDockInfo implements it with its widgets
// (and mirrors each LED change onto the summary frame); the logic never touches a widget.
class DockFrameView
{
public:
    virtual ~DockFrameView() = default;

    // The main window's status bar (panels 0 and 1) and its "busy" look while the start-up waits.
    virtual void ShowMainStatus(int panel, const QString& text) = 0;
    virtual void SetMainStatusBusyLook(bool busy, bool bold) = 0;
    virtual void SetBusyCursor(bool busy) = 0;

    // The frame's own status bar stbAction.
    virtual void ShowFrameStatus(int panel, const QString& text) = 0;
    virtual void SetFrameStatusHint(const QString& hint) = 0;

    // The process log memInProcess.
    virtual void AddLogLine(const QString& line) = 0;
    virtual QString LastLogLine() const = 0; // empty when the log is empty

    // LEDs (and the summary frame's of the same name).
    virtual void SetLedOn(FrameLed led, bool on) = 0;
    virtual void SetLedColor(FrameLed led, const QColor& color) = 0;
    virtual void SetLedBlinking(FrameLed led, bool blinking) = 0;
    virtual void SetLedHint(FrameLed led, const QString& hint) = 0;

    // Start-up steps 1 to 4: instrument page caption "KOR7", page 0, download box placed, LCD line
    // cleared, calibration interval list 1..180.
    virtual void PrepareForStartUp() = 0;
    // Step 10: the controls shown for a configuration read (SHOP and QC show the advanced ones).
    virtual void PrepareConfigurationRead(bool shopOrQc) = 0;
    virtual void SetInfoText(const QString& text) = 0; // lbl_Info

    virtual void SetDockPageCaption(const QString& caption) = 0;  // tsExpressDock
    virtual void SetDockPageHint(const QString& hint) = 0;
    virtual void SetDockTab(const QString& caption, const QString& hint) = 0; // the frame's tab sheet
    virtual void SetStatusFrameCaption(const QString& caption) = 0;           // gbDockStatus
    virtual void SetStatusFrameHint(const QString& hint) = 0;
    // Step 20: frame, tab (tab visible) and page control visible, the tab selected.
    virtual void ShowFrameAndSelectTab(int pageIndex) = 0;
    // The status of the live gas readings (lblGasReadingStatus).
    virtual void SetGasReadingStatus(const QString& text, const QColor& color, const QString& hint) = 0;
    // The controls the operating mode fixes (SHOP and QC disable the "Advanced" button). The
    // settings reach the frame after its construction, so the start-up applies them.
    virtual void ApplySoftwareType(int softwareType) { Q_UNUSED(softwareType); }
    // The dock has gone for good (its USB cable was pulled): its tab on the main page control and
    // its summary frame are hidden; the frame stays.
    virtual void HideDockTabAndStatusFrame() {}
    // The dock configuration controls enabled or disabled as a group, as the page's groups are.
    virtual void UpdateControlHighlights() {}
    // The dock page's controls after a verification, a restart or a failed ping (network docks).
    virtual void ApplyNetworkControls(NetworkControls which, bool networkDock)
    {
        Q_UNUSED(which);
        Q_UNUSED(networkDock);
    }
    // Empties the process log memInProcess.
    virtual void ClearProcessLog() {}
    // The instrument page's clock buttons ("Read/Set Instrument Time"): off while the test cycle
    // talks to the instrument (from its insertion to the dock's release of it or its removal).
    virtual void SetInstrumentClockEnabled(bool enabled) { Q_UNUSED(enabled); }

    // ---- Test results -----------------------------------------------------------------------------
    // What an LED shows now: lit (blinking counts as lit) and its on colour.
    virtual bool LedIsOn(FrameLed led) const = 0;
    virtual QColor LedColor(FrameLed led) const = 0;
    // Whether the LED's hint is shown (on both frames).
    virtual void SetLedShowHint(FrameLed led, bool show) = 0;
    // The hint of the summary frame's LED alone (the battery LED there shows the level bar's hint
    // while charging).
    virtual void SetSummaryLedHint(FrameLed led, const QString& hint) = 0;
    // The "Testing Details" box with the six check LEDs (gbTestDetails), and the caption of the gas
    // calibration LED (lblMLSpanTest).
    virtual void SetTestDetailsVisible(bool visible) = 0;
    virtual void SetSpanTestLabelVisible(bool visible) = 0;
    // The battery voltage text of the test details (edtBattVolt).
    virtual void SetBatteryVoltText(const QString& text) = 0;
    // The battery level bar (gauBatt, 0 to 100): position and hint, and whether it is shown.
    virtual void SetBatteryGauge(int position, const QString& hint) = 0;
    virtual void SetBatteryGaugeVisible(bool visible) = 0;
    // The hidden certificate: its company picture shown in front and its sensor rows emptied
    // before a test record is read; then the contents of the record read.
    virtual void PrepareCertificate() = 0;
    virtual void SetCertificate(const CertificateContents& contents) = 0;
};

} // namespace vx8
