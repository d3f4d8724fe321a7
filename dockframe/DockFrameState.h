#pragma once

#include "TestState.h"

#include <QDateTime>
#include <QString>

#include <array>

namespace vx8 {

// The private state of one dock frame, named as the frame names it. The frame owns it; its logic
// (start-up dialogue, dock-event handlers, traffic writers, test cycle) works on it through the
// frame's TDockController. Other folders read it through the frame and write only what the main
// window itself decides (idle, shut-down and cancel flags).
struct TDockFrameState
{
    // ---- Frame and start-up ----
    bool FFrameActive = false;          // dock events other than the state change are ignored while false
    bool gDockStartUpCompleted = false; // the start-up dialogue ran to its end
    quint8 FRestartState = 0;           // 3 while starting, 0 when running, 2 after a failed network restart
    bool FIdle = false;                 // no instrument is being processed
    bool FDataSeen = false;             // data arrived on a pipe since the last check
    bool FShuttingDown = false;
    bool FShutDownDone = false;
    int FPageIndex = 0; // the frame's tab on the main page control
    QString FFlashFileName;
    quint32 FDockSerial = 0;
    QString FDockSerialText;
    QString FDockFirmware = QStringLiteral("N/A");
    QString FDockDescription;
    QString FEthernetAddress;
    bool FViaEthernet = false;
    quint8 FPingResult = 0; // 0 pending, 1 failed, 2 passed
    bool FStartUpCancel = false;
    bool FFirmwareUploaded = false;
    // A firmware upgrade of this dock is under way (set and cleared by the dock firmware upload).
    bool FFlashUploading = false;
    bool FInstrumentOnline = false;
    quint8 FLastDockState = 0; // last dock state the dock reported
    quint8 FInsertStatus = 0;  // instrument insert state of the last insertion event
    int FRemovedShown = 0;     // the "Device Removed" line is written once per instrument
    QDateTime StartUpBegan, StartUpCompleted;

    // ---- Test cycle ----
    TestState FTestState = TestState::isDisconnected;
    // Counts the instrument events that move the cycle from any state (inserted, in range,
    // connected, removed, on or off line): an action of the cycle that waited checks it is unchanged.
    quint64 FInstrGeneration = 0;
    quint8 FTestCommand = 0;     // argument of the next TST: 0 run, 1 finish after a fault, 2 release
    bool FTestCompleted = false; // the dock's completed test record was read
    quint32 FInstrSerial = 0;    // instrument serial from the unit memory; 0 while unknown
    quint32 FLastInstrSerial = 0;
    QDateTime FInstrCalDate;
    bool FSerialCorrected = false;
    bool FPinFault = false;
    quint8 FFlashStatus = 0; // 0 not checked, 1 needs an upgrade, 2 up to date or upgraded
    bool FFlashRestart = false;
    int FFlashPercent = 0;
    bool FKeepLog = false;
    int FLogMark = 0;
    int FSensorSlot = -1;
    bool FTemplateApplied = false;
    bool FMemoryDownload = false;           // an instrument memory download is under way
    bool CurrentlyDownLoadingData = false;  // an instrument download command is outstanding
    bool FDownloadInterrupted = false;
    quint8 FDownloadStatus = 0; // 0 running, 1 time-out, 2 error, 3 done
    bool FQCFault = false;
    QString FQCFaultLine0, FQCFaultLine1;
    QDateTime FPumpDeadline;
    // QC counts: sensors at 14 to 20, battery type 35, battery 36, temperature 37, photo sensor 38,
    // pump 39.
    std::array<int, 40> FCounts{};
};

} // namespace vx8
