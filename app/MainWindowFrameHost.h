#pragma once

#include "dockframe/DockFrameServices.h"

namespace vx8 {

class TfrmMain;

// What the main window does for its dock frames: the settings of TGlobalVars, the results
// database it connected at start-up, the dock definitions of "DockSetup/", its status bar, its
// page control, the splash window, File > Print Setup's printer and the debug window. One object
// serves every frame; the main window makes it with itself (TfrmMain::FrameServices()).
class MainWindowFrameHost final : public DockFrameHost
{
public:
    explicit MainWindowFrameHost(TfrmMain& main) : m_main(main) {}

    DockFrameSettings FrameSettings() const override;
    records::RecordSettings RecordSettings() const override;
    TestResultsSettings ResultsSettings() const override;
    records::QCFileSettings QCFileSettings() const override;
    TDBSettings ResultsDatabase() const override;
    bool ResultsDatabaseReachable() const override;
    DockDescriptionInfo DockDescription(bool bySerial, const QString& key) override;
    DockRegistration UpdateDockInfo(const QString& serialText, const QString& address, bool overEthernet,
                                    bool ethernetInstalled, const QString& description) override;
    void ShowMainStatus(int panel, const QString& text) override;
    void SetMainStatusBusyLook(bool busy, bool bold) override;
    void OnBadInstrSerial(int pageIndex) override;
    void HideSplash() override;
    void TerminateApplication() override;
    QString CertificatePrinter() const override;
    DebugSink* DebugWindow() const override;
    bool AskDockFlashUpgrade() const override;
    void ClearAskDockFlashUpgrade() override;
    bool ShowListenFlashNotice() const override;
    void ClearListenFlashNotice() override;
    void DockConfigurationSent() override;

private:
    // The dock definition file (empty before the dock loading has found it).
    QString definitionsPath() const;

    TfrmMain& m_main;
};

} // namespace vx8
