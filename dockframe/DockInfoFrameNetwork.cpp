// The dock frame's side of the network supervision: the link's TCP events and the "Ping..."
// button go to the supervision, and the dock page's controls follow its outcome.
#include "DockInfoFrame.h"

#include "FirmwareUpgrade.h"
#include "ListeningMode.h"
#include "NetworkSupervision.h"

#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/DockConfigView.h"

#include <QGroupBox>
#include <QTabWidget>
#include "DockStatusFrame.h"
#include <QPlainTextEdit>
#include <QPushButton>

namespace vx8 {

// Every link callback holds a QPointer to the supervision, so an event arriving after the
// supervision is destroyed is dropped instead of reaching a dead object.
void TfraDockInfo::bindNetworkSupervision()
{
    TNetworkSupervision* network = &FCore->Network();
    QPointer<TNetworkSupervision> guard(network);
    VexaExpressDock1->OnTCPConnected = [guard](QObject*) {
        if (guard) {
            guard->TCPConnected();
        }
    };
    VexaExpressDock1->OnTCPClosed = [guard](QObject*) {
        if (guard) {
            guard->TCPClosed();
        }
    };
    // The channel, error code and description are passed on unchanged.
    VexaExpressDock1->OnTCPError = [guard](QObject*, int channel, int error, const QString& description) {
        if (guard) {
            guard->TCPError(channel, error, description);
        }
    };
    VexaExpressDock1->OnMultipleTCPConnections = [guard](QObject*) {
        if (guard) {
            guard->MultipleTCPConnections();
        }
    };
    // Qt removes this connection when either the view or the supervision is destroyed.
    connect(fraDockConfig, &TDockConfigView::TestIPAddressRequested, network,
            &TNetworkSupervision::cmd_TestIPAddressClick);
    // The stored-record download of the restart and the verification.
    network->RecordsDownload = [this]() { return DownloadStoredRecords(); };
}

// Only stores the two pointers; nothing here checks them or takes part in their lifetime.
void TfraDockInfo::BindPages(QTabWidget* pageControl, QWidget* dockTab)
{
    FDockPages = pageControl;
    FDockTab = dockTab;
}

// Created on the first call and reused afterwards; the instance is built with a reference to this
// frame.
TListeningMode& TfraDockInfo::ListeningMode()
{
    if (!FListening) {
        FListening = new TListeningMode(*this);
    }
    return *FListening;
}

// Created on the first call and reused afterwards, in the same way as the listening mode.
TFirmwareUpgrade& TfraDockInfo::FirmwareUpgrade()
{
    if (!FFirmware) {
        FFirmware = new TFirmwareUpgrade(*this);
    }
    return *FFirmware;
}

// Empties both the pending lines and the lines already shown.
void TfraDockInfo::ClearProcessLog()
{
    ClearLog();
}

// Has no default case: a value outside the five handled outcomes changes nothing on the page.
void TfraDockInfo::ApplyNetworkControls(NetworkControls which, bool networkDock)
{
    TDockConfigView* page = fraDockConfig;
    // Every outcome but Restored both hides and disables the e-mail button, so it cannot be
    // reached through the keyboard either.
    auto emailOff = [page]() {
        page->cmd_Email->hide();
        page->cmd_Email->setEnabled(false);
    };
    switch (which) {
    // Re-enables what SetInstrumentInProgress turned off, except the Ethernet and ping buttons and
    // the e-mail button, which keep their current state.
    case NetworkControls::Restored:
        page->gbPumpControl->setEnabled(true);
        page->gbDockActions->setEnabled(true);
        page->cbSetConfig->setEnabled(true);
        page->gbDockCalInterval->show();
        page->gbDockMainInfo->setEnabled(true);
        break;
    // After a restart, Ethernet comes back only for a network dock, and reading the configuration
    // stays off while sending it is allowed.
    case NetworkControls::Restarted:
        page->cbGetConfig->setEnabled(false);
        if (networkDock) {
            page->cmd_Ethernet->setEnabled(true);
        }
        emailOff();
        page->cbSetConfig->setEnabled(true);
        break;
    // A failed restart turns off both configuration buttons and Ethernet, so nothing can be sent
    // to the dock.
    case NetworkControls::RestartFailed:
        page->cbGetConfig->setEnabled(false);
        page->cmd_Ethernet->setEnabled(false);
        emailOff();
        page->cbSetConfig->setEnabled(false);
        break;
    // The ping and the dock actions stay usable while every listed configuration control is
    // disabled. The gas readings box is fixed at 649 pixels wide.
    case NetworkControls::PingFailed:
        gbGasReadings->setFixedWidth(649);
        page->cmd_TestIPAddress->setEnabled(true);
        page->gbDockActions->setEnabled(true);
        for (QWidget* w : std::initializer_list<QWidget*>{page->cmd_Ethernet, page->cbGetConfig, page->cbSetConfig,
                                                          page->gbDockAdvanced, page->gbLCDDisplay,
                                                          page->gbAccessPin, page->gbDockCalInterval}) {
            w->setEnabled(false);
        }
        emailOff();
        break;
    // Unlike PingFailed, this also disables pump control and hides the test details, but enables
    // the main info and shows the calibration interval.
    case NetworkControls::PingFailedOffLine:
        gbGasReadings->setFixedWidth(649);
        gbTestDetails->hide();
        for (QWidget* w : std::initializer_list<QWidget*>{page->gbPumpControl, page->gbDockAdvanced,
                                                          page->gbLCDDisplay, page->gbAccessPin,
                                                          page->gbDockCalInterval, page->cmd_Ethernet,
                                                          page->cbGetConfig, page->cbSetConfig}) {
            w->setEnabled(false);
        }
        emailOff();
        page->gbDockCalInterval->show();
        page->gbDockMainInfo->setEnabled(true);
        // The ping button stays usable: it is how the user brings the dock back.
        page->cmd_TestIPAddress->setEnabled(true);
        page->gbDockActions->setEnabled(true);
        break;
    }
}

} // namespace vx8
