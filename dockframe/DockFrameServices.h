#pragma once

// Every collaborator a dock frame and its parts need from the program around them, in one object.
// The main window builds one for all its frames (MainWindowFrameHost.cpp) and hands it to each
// frame it creates; a test rig builds one the same way with the parts it means to replace (a
// scripted prompter, settings of its own, a host that records what the frames asked of the main
// window). A frame takes it as a constructor argument and wires every part of itself from it:
// nothing the program must supply is left for somebody to set later.

#include "DockFrameTypes.h"
#include "TestResults.h"

#include "common/db/DBSettings.h"
#include "records/QCFile.h"
#include "records/RecordInputs.h"

#include <QString>

namespace vx8 {

class DebugSink;
class Prompter;

// Whether a dock's registration in the dock definitions changed the serial stored for it, and
// what went wrong reading or writing the definitions (empty when nothing did).
struct DockRegistration
{
    bool serialChanged = false;
    QString problem;
};

// What the main window does for its frames. Every member is required: a program without one
// does not build.
class DockFrameHost
{
public:
    virtual ~DockFrameHost() = default;

    // ---- Settings, read afresh at every use (the options dialog changes them while frames run)
    virtual DockFrameSettings FrameSettings() const = 0;
    // What the results writers read (lot and order numbers, the QC template, the program version).
    virtual records::RecordSettings RecordSettings() const = 0;
    // What the results display reads (program version, certificate switches, fault sound).
    virtual TestResultsSettings ResultsSettings() const = 0;
    // The QC file's folder, header rule and spool file.
    virtual records::QCFileSettings QCFileSettings() const = 0;

    // ---- The results database
    virtual TDBSettings ResultsDatabase() const = 0;
    // The database answered at start-up (the gas inlets read their ranges from it).
    virtual bool ResultsDatabaseReachable() const = 0;

    // ---- The dock definitions
    // A dock's definition by its five-digit serial or by its network address (its `problem` says
    // what went wrong reading the definitions).
    virtual DockDescriptionInfo DockDescription(bool bySerial, const QString& key) = 0;
    // Registers the dock (serial, address, how it is reached, its alias).
    virtual DockRegistration UpdateDockInfo(const QString& serialText, const QString& address, bool overEthernet,
                                            bool ethernetInstalled, const QString& description) = 0;

    // ---- The main window
    virtual void ShowMainStatus(int panel, const QString& text) = 0;
    virtual void SetMainStatusBusyLook(bool busy, bool bold) = 0;
    // An instrument serial must be entered at the dock whose tab has this index: the main window
    // keeps it as BadSerialDockIndex and brings that tab to the front.
    virtual void OnBadInstrSerial(int pageIndex) = 0;
    // The start-up splash window goes (a dock is shown, a firmware upgrade asks).
    virtual void HideSplash() = 0;
    // Ends the program (a firmware check that cannot go on, a declined upgrade).
    virtual void TerminateApplication() = 0;
    // The printer chosen with File, Print Setup (empty: the system's default printer).
    virtual QString CertificatePrinter() const = 0;
    // Where the dock and instrument traffic lines go (null while there is no debug window).
    virtual DebugSink* DebugWindow() const = 0;

    // ---- Program-wide questions asked once
    // The first dock needing new firmware asks whether to upgrade all docks; then no more.
    virtual bool AskDockFlashUpgrade() const = 0;
    virtual void ClearAskDockFlashUpgrade() = 0;
    // The listening docks' newer-firmware notice is shown once per run.
    virtual bool ShowListenFlashNotice() const = 0;
    virtual void ClearListenFlashNotice() = 0;
    // A dock configuration was sent to a dock: the gas setup file in use is the one the docks
    // have now (the "new gas setup file" warning stops).
    virtual void DockConfigurationSent() = 0;
};

// The collaborators of every dock frame: the prompter (messages, questions, input boxes) and
// the host. Both outlive the frames made with them.
class DockFrameServices
{
public:
    DockFrameServices(Prompter& prompter, DockFrameHost& host) : m_prompter(&prompter), m_host(&host) {}

    Prompter& prompter() const { return *m_prompter; }
    DockFrameHost& host() const { return *m_host; }

private:
    Prompter* m_prompter;
    DockFrameHost* m_host;
};

} // namespace vx8
