// The dock frame while it downloads the test records its dock stored on its own: the dock page's
// configuration groups give way to the download box (its gauge, the record being read, the
// instrument it belongs to), and come back as they were when the download ends.
#include "DockInfoFrame.h"

#include "common/Trace.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/DockTypes.h"
#include "gasconfig/DockConfigView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx8 {

void TfraDockInfo::createDownloadControls()
{
    // The box lies over the instrument page at the download's place (PrepareForStartUp sets its
    // geometry); its controls sit in a panel of their own, so that a listening frame can give the
    // box a layout of its panels instead.
    FDockDownloadControls = new QWidget(gbDockEepromDownload);
    FDockDownloadControls->setObjectName(QStringLiteral("DockDownloadControls"));
    auto* l = new QVBoxLayout(FDockDownloadControls);
    l->setContentsMargins(8, 4, 8, 4);
    lblDockDLProgress = new QLabel(QStringLiteral("Test Record Download...."), FDockDownloadControls);
    lblDockDLProgress->setObjectName(QStringLiteral("lblDockDLProgress"));
    gauDockDownload = new QProgressBar(FDockDownloadControls);
    gauDockDownload->setObjectName(QStringLiteral("gauDockDownload"));
    gauDockDownload->setTextVisible(false);
    lblDockRecInfo = new QLabel(FDockDownloadControls);
    lblDockRecInfo->setObjectName(QStringLiteral("lblDockRecInfo"));
    l->addWidget(lblDockDLProgress);
    l->addWidget(gauDockDownload);
    l->addWidget(lblDockRecInfo);
    FDockDownloadControls->setGeometry(0, 18, 633, 92);
}

void TfraDockInfo::HideDockDownloadControls()
{
    if (FDockDownloadControls) {
        FDockDownloadControls->hide();
    }
}

void TfraDockInfo::BeginDockDownload(const QString& caption, int total)
{
    LocalDebugString(QStringLiteral("BeginDockDownload"), lcFrame());
    TDockConfigView* page = fraDockConfig;
    // The configuration cannot be edited while the records leave the dock: what is shown now is
    // hidden, and exactly that comes back at the end.
    if (FHiddenForDownload.isEmpty()) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 page->gbDockMainInfo, page->pgcGasSetup, page->chkO2BumpOptimize, page->chkAirInletZero,
                 page->gbDockAdvanced, page->gbLCDDisplay, page->gbAccessPin, page->gbDockCalInterval,
                 page->lblPumpSpeed, page->tbrPumpSpeed, page->gbDockActions}) {
            if (w && !w->isHidden()) {
                FHiddenForDownload.append(w);
                w->hide();
            }
        }
    }
    page->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    gbDockEepromDownload->setTitle(caption);
    lblDockDLProgress->clear();
    lblDockRecInfo->clear();
    gauDockDownload->setMaximum(qMax(1, total));
    gauDockDownload->setValue(0);
    if (FFrameActive) {
        FDockDownloadControls->show();
    }
    gbDockEepromDownload->show();
    gbDockEepromDownload->raise();
}

void TfraDockInfo::DockDownloadProgress(int position, int total, const QString& label)
{
    gauDockDownload->setMaximum(qMax(1, total));
    gauDockDownload->setValue(qBound(0, position, qMax(1, total)));
    lblDockDLProgress->setText(label);
}

void TfraDockInfo::DockDownloadRecordInfo(const QString& text)
{
    lblDockRecInfo->setText(text);
}

void TfraDockInfo::EndDockDownload()
{
    LocalDebugString(QStringLiteral("EndDockDownload"), lcFrame());
    if (FFrameActive) {
        gbDockEepromDownload->hide();
    }
    for (const QPointer<QWidget>& w : std::as_const(FHiddenForDownload)) {
        if (w) {
            w->show();
        }
    }
    FHiddenForDownload.clear();
}

void TfraDockInfo::ShowDockRecordCounters(const DockConfigRecord& config)
{
    TDockConfigView* page = fraDockConfig;
    page->edtDockRecordCtr->setText(QString::number(config.RecordCount));
    page->edtDockFirstRec->setText(QString::number(config.FirstRecord));
    page->edtDockNextRec->setText(QString::number(config.NextRecord));
}

} // namespace vx8
