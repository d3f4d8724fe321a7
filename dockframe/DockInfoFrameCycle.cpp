// The dock frame's side of the test cycle: the cycle is created with the frame's components, and
// what it shows goes to the frame's widgets.
#include "dockframe/DockInfoFrame.h"

#include "common/LedIndicator.h"
#include "common/OpaqueTabPage.h"
#include "common/SteadyTabWidget.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/DockConfigView.h"
#include "instrument/InstrumentView.h"
#include "instrument/Kor7.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace vx8 {

void TfraDockInfo::createTestCycle()
{
    // The download gauge sits above the process log, hidden until a download or an upgrade runs.
    gauDL = new QProgressBar(tsInstrument);
    gauDL->setObjectName(QStringLiteral("gauDL"));
    gauDL->setTextVisible(false);
    gauDL->hide();
    lbl_DLProgress = new QLabel(tsInstrument);
    lbl_DLProgress->setObjectName(QStringLiteral("lbl_DLProgress"));
    lbl_DLProgress->hide();
    if (auto* page = qobject_cast<QVBoxLayout*>(tsInstrument->layout())) {
        const int at = page->indexOf(memInProcess);
        page->insertWidget(at, lbl_DLProgress);
        page->insertWidget(at, gauDL);
    }
    // The cycle updates the page many times a second on a busy dock: the page paints its own
    // background, and a new text on it lays out and repaints the tab widget only when a size
    // changed, so an update repaints the page's part alone.
    OpaqueTabPage::apply(pgeDockInfo, tsInstrument);
    OpaqueTabPage::apply(pgeDockInfo, tsExpressDock);
    SteadyTabWidget::apply(pgeDockInfo);
    FCycle = std::make_unique<TTestCycle>(*FCore, this, this, VexaExpressDock1, Mellic1);
    FCycle->setObjectName(QStringLiteral("TestCycle"));
    FCycle->InstrFlashFileName = FInstrFlashFileName;
    FCycle->DisplayTestResults = [this](const QString& serial9, int firmwareWord) {
        return DisplayTestResults(serial9, firmwareWord);
    };
    FCycle->PlayFaultSound = [this]() { PlaySound(); };
    // The logs go to the results database on the frame's worker; the end of a test starts the
    // database update with a snapshot of the test.
    FCycle->AddEventsToDb = [this](const InstrumentLogs& logs) { return StoreInstrumentEvents(logs); };
    FCycle->AddSesDataToDb = [this](const InstrumentLogs& logs) { return StoreInstrumentSessions(logs); };
    FCore->StartDatabaseUpdate = [this]() { StartDatabaseUpdate(); };
    FCycle->Attach();
}

void TfraDockInfo::ClearLog()
{
    FPendingLog.clear();
    memInProcess->clear();
}

int TfraDockInfo::LogLineCount() const
{
    const int shown = memInProcess->document()->isEmpty() ? 0 : memInProcess->document()->blockCount();
    return shown + int(FPendingLog.size());
}

void TfraDockInfo::DeleteFirstLogLines(int count)
{
    if (count <= 0) {
        return;
    }
    FlushLog();
    if (count >= LogLineCount()) {
        memInProcess->clear();
        return;
    }
    QTextCursor cursor(memInProcess->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
}

void TfraDockInfo::ShowInstrumentPage()
{
    pgeDockInfo->setCurrentWidget(tsInstrument);
}

void TfraDockInfo::SetInstrumentCaption(const QString& caption)
{
    pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsInstrument), caption);
}

void TfraDockInfo::SetInstrumentInProgress(bool inProgress, bool ethernetInstalled)
{
    TDockConfigView* page = fraDockConfig;
    // While an instrument is in the dock nothing on the dock page may send to the dock: pump,
    // actions, configuration, network and e-mail.
    page->gbPumpControl->setEnabled(!inProgress);
    page->gbDockActions->setEnabled(!inProgress);
    page->cbSetConfig->setEnabled(!inProgress);
    page->cmd_Email->hide();
    page->cmd_Email->setEnabled(false);
    if (inProgress) {
        page->cmd_Ethernet->setEnabled(false);
        page->cmd_TestIPAddress->setEnabled(false);
        page->gbDockCalInterval->hide();
        page->gbDockMainInfo->setEnabled(false);
        UpdateControlHighlights();
    } else if (ethernetInstalled) {
        page->cmd_Ethernet->setEnabled(true);
        page->cmd_TestIPAddress->setEnabled(true);
    }
}

void TfraDockInfo::DockFreeAgain()
{
    TDockConfigView* page = fraDockConfig;
    page->gbDockCalInterval->show();
    page->gbDockMainInfo->setEnabled(true);
    UpdateControlHighlights();
}

void TfraDockInfo::SetInstrumentClockEnabled(bool enabled)
{
    pgSensorData->SetClockButtonsEnabled(enabled);
}

void TfraDockInfo::HideTestDetails()
{
    gbTestDetails->hide();
    gbGasReadings->hide();
    HideDownloadProgress();
}

void TfraDockInfo::ClearLcdDisplay()
{
    lblLCDDisplay->clear();
}

QCoro::Task<void> TfraDockInfo::ShowInstrConfig()
{
    QPointer<TInstrumentView> view = pgSensorData;
    if (!view) {
        co_return;
    }
    view->show();
    co_await view->ShowInstrConfig();
}

void TfraDockInfo::ShowSensorConfig(int slot)
{
    pgSensorData->ShowSensorConfig(slot);
}

void TfraDockInfo::ShowTemplate(const QString& name)
{
    pgSensorData->ShowTemplate(name);
}

void TfraDockInfo::HideSensorPages()
{
    pgSensorData->HideSensorPages();
}

void TfraDockInfo::ShowCustomScreens(const QStringList& custom, const QStringList& service)
{
    Q_UNUSED(custom);
    Q_UNUSED(service);
    pgSensorData->ShowCustomScreens();
}

void TfraDockInfo::ShowDownloadProgress(int position, int total, const QString& hint, const QString& label)
{
    gauDL->setMaximum(qMax(1, total));
    gauDL->setValue(qBound(0, position, qMax(1, total)));
    gauDL->setToolTip(hint);
    gauDL->show();
    lbl_DLProgress->setText(label);
    lbl_DLProgress->show();
}

void TfraDockInfo::HideDownloadProgress()
{
    gauDL->hide();
    lbl_DLProgress->hide();
}

bool TfraDockInfo::LedIsOn(int led) const
{
    const LedIndicator* l = OwnLed(FrameLed(led));
    return l && l->isOn();
}

} // namespace vx8
