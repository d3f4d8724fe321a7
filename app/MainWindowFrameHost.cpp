// The main window's side of every dock frame: what the frames read and ask of the program.
#include "app/MainWindowFrameHost.h"

#include "app/GlobalVars.h"
#include "app/MainWindow.h"
#include "app/RegistrySettings.h"
#include "app/StartUpForm.h"
#include "app/dockdefs/DockDefLookup.h"
#include "common/DebugSink.h"
#include "common/ProgramFolder.h"
#include "common/Registry.h"
#include "common/Trace.h"

#include <QDir>
#include <QPrinter>

namespace vx8 {

// Copies the globals the dock frames use into a fresh DockFrameSettings; when GlobalVars() returns
// null the frames get the default-constructed value.
DockFrameSettings MainWindowFrameHost::FrameSettings() const
{
    DockFrameSettings s;
    if (const TGlobalVars* v = GlobalVars()) {
        s.SoftwareType = v->SoftwareType;
        s.DockTimeout = v->DockTimeout;
        s.InstrCommandTimeout = v->InstrCommandTimeout;
        s.NetworkVerificationInMinutes = v->NetworkVerificationInMinutes;
        s.ListeningModeInterval = v->ListeningModeInterval;
        s.ListeningModeUnits = v->ListeningModeUnits;
        s.CalNow = v->CalNow;
        s.SkipCal = v->SkipCal;
        s.SetO2GasCalFlag = v->SetO2GasCalFlag;
        s.FlashInstr = v->FlashInstr;
        s.EmailEnabled = v->EmailEnabled;
        s.SmtpAddress = v->SmtpAddress;
        s.EmailRecipient = v->EmailRecipient;
        s.EmailMessageText = v->EmailMessageText;
        s.FormatSettings = v->FormatSettings;
        s.CertificateFolder = v->CertificateFolder;
    }
    return s;
}

// The record fields come from the globals, with TemplateID and TemplateName passed on as the QC
// template and FormatSettings as the record locale; the full program version is set from the main
// window even without globals.
records::RecordSettings MainWindowFrameHost::RecordSettings() const
{
    records::RecordSettings r;
    if (const TGlobalVars* v = GlobalVars()) {
        r.SoftwareType = v->SoftwareType;
        r.CalGasLotNum = v->CalGasLotNum;
        r.CalGasPONum = v->CalGasPONum;
        r.CalDueReminderInterval = v->CalDueReminderInterval;
        r.QCTemplateID = v->TemplateID;
        r.QCTemplateName = v->TemplateName;
        r.FormatLocale = v->FormatSettings;
    }
    r.ProgramVersionFull = m_main.ProgramVersionFull;
    return r;
}

// Program version and sounds folder always come from the main window; the certificate and
// fault-sound choices come only when globals exist, so without them the defaults of
// TestResultsSettings stand.
TestResultsSettings MainWindowFrameHost::ResultsSettings() const
{
    TestResultsSettings r;
    r.ProgramVersion = m_main.ProgramVersion;
    r.Sound.SoundsFolder = m_main.SoundsFolder;
    if (const TGlobalVars* v = GlobalVars()) {
        r.PrintCalCerticate = v->PrintCalCerticate;
        r.PrintBumpCerticate = v->PrintBumpCerticate;
        r.Sound.PlaySoundOnFault = v->PlaySoundOnFault;
        r.Sound.FaultSoundFile = v->FaultSoundFile;
    }
    return r;
}

records::QCFileSettings MainWindowFrameHost::QCFileSettings() const
{
    records::QCFileSettings q;
    if (const TGlobalVars* v = GlobalVars()) {
        // The stored QC folder may carry native separators; it is turned into '/' form before the
        // frames use it.
        q.qcDir = QDir::fromNativeSeparators(v->QCDir);
    }
    q.loginSuppressed = m_main.LoginSuppressed;
    // The spool file lives in the program folder, whatever the QC folder is.
    q.spoolFile = programPath(QStringLiteral("KOR7_QC_unsent.txt"));
    return q;
}

TDBSettings MainWindowFrameHost::ResultsDatabase() const
{
    // The settings read at start-up, with ServerVersion filled in once the version check has
    // passed.
    return m_main.DBSettings;
}

bool MainWindowFrameHost::ResultsDatabaseReachable() const
{
    // The flag that ConnectResultsDatabase set when its connection attempt succeeded.
    return m_main.DBConnected;
}

QString MainWindowFrameHost::definitionsPath() const
{
    return m_main.DockSetupFile;
}

// Each call reads the definition file anew through a fresh TDockDefLookup, keyed by serial when
// bySerial is set; the lookup's status text travels back in the result. Before the file is known,
// the result is default-constructed.
DockDescriptionInfo MainWindowFrameHost::DockDescription(bool bySerial, const QString& key)
{
    const QString path = definitionsPath();
    if (path.isEmpty()) {
        return {};
    }
    QString status;
    const TDockDefLookup::Definition d = TDockDefLookup(path).GetDockDescription(key, bySerial, &status);
    DockDescriptionInfo info{d.found, d.alias, d.address, d.updateDockName, d.serial, status};
    return info;
}

DockRegistration MainWindowFrameHost::UpdateDockInfo(const QString& serialText, const QString& address,
                                                     bool overEthernet, bool ethernetInstalled,
                                                     const QString& description)
{
    const QString path = definitionsPath();
    // Registration needs both network docks switched on and a known definition file; otherwise the
    // default DockRegistration comes back and the file is not touched.
    if (!m_main.NetworkDocksEnabled || path.isEmpty()) {
        return {}; // the definitions cannot be used this run
    }
    QString status;
    const TDockDefLookup::Update u =
        TDockDefLookup(path).UpdateDockInfo(serialText, address, overEthernet, ethernetInstalled, description, &status);
    return DockRegistration{u.result, status};
}

void MainWindowFrameHost::ShowMainStatus(int panel, const QString& text)
{
    m_main.ShowStatus(panel, text);
}

void MainWindowFrameHost::SetMainStatusBusyLook(bool busy, bool bold)
{
    Q_UNUSED(bold); // the main window's status bar is bold throughout
    m_main.SetStatusColour(busy);
}

// BadInstrSerialDock is called without a sender, so the page it concerns is handed over through
// BadSerialDockIndex, which must be set first.
void MainWindowFrameHost::OnBadInstrSerial(int pageIndex)
{
    m_main.BadSerialDockIndex = pageIndex;
    m_main.BadInstrSerialDock(nullptr);
}

void MainWindowFrameHost::HideSplash()
{
    if (m_main.frmStartUp1) {
        m_main.frmStartUp1->hide();
    }
}

void MainWindowFrameHost::TerminateApplication()
{
    m_main.Terminate(0);
}

QString MainWindowFrameHost::CertificatePrinter() const
{
    // Empty while no printer object exists.
    return m_main.FPrinter ? m_main.FPrinter->printerName() : QString();
}

DebugSink* MainWindowFrameHost::DebugWindow() const
{
    return DebugSink::program();
}

bool MainWindowFrameHost::AskDockFlashUpgrade() const
{
    // Without globals the question is asked (true), whereas the listen notice below is then not
    // shown (false).
    return !GlobalVars() || GlobalVars()->AskDockFlashUpgrade;
}

void MainWindowFrameHost::ClearAskDockFlashUpgrade()
{
    if (TGlobalVars* v = GlobalVars()) {
        v->AskDockFlashUpgrade = false;
    }
}

bool MainWindowFrameHost::ShowListenFlashNotice() const
{
    return GlobalVars() && GlobalVars()->ShowListenFlashNotice;
}

void MainWindowFrameHost::ClearListenFlashNotice()
{
    if (TGlobalVars* v = GlobalVars()) {
        v->ShowListenFlashNotice = false;
    }
}

// Once a configuration has reached a dock, the date of the gas setup file found at start-up
// becomes the stored gas date, both in memory and in the registry.
void MainWindowFrameHost::DockConfigurationSent()
{
    TGlobalVars* v = GlobalVars();
    // Only a gas setup file found newer than the stored date moves it on (GasFileDate keeps its
    // 1990 placeholder otherwise, and the stored date stays).
    if (!v || !v->GasFileDate.isValid() || v->GasFileDate.date().year() <= 1990) {
        return;
    }
    v->GasIniDate = v->GasFileDate;
    // Written at once: the warning about a new gas setup file stops from the next start on, also
    // when this run does not end with its close sequence.
    const QString text = formatGasDate(v->GasIniDate, v->FormatSettings);
    // A failed write is only logged; GasIniDate in memory already holds the new date for the rest
    // of this run.
    if (!WriteRegistryString(RegKey::Program, QStringLiteral("GasIniDate"), text)) {
        LocalDebugString(QStringLiteral("GasIniDate could not be written"), lcApp());
    }
}

} // namespace vx8
