// The dock firmware check and upgrade of a live dock's frame.
#include "FirmwareUpgrade.h"

#include "DockInfoFrame.h"
#include "DockStatusFrame.h"

#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#include "docklink/DockFlashFile.h"
#include "gasconfig/DockConfigView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

namespace vx8 {

namespace {
// Message texts use CR LF pairs to break their lines.
const QString CrLf = QStringLiteral("\r\n");
} // namespace

// Parented to the frame, so it is destroyed with it. The upload box lives on the tsExpressDock tab
// and stays hidden until an upgrade starts.
TFirmwareUpgrade::TFirmwareUpgrade(TfraDockInfo& frame) : QObject(&frame), m_frame(frame)
{
    gDockFlashUpload = new QGroupBox(QStringLiteral("Flash Upload"), m_frame.tsExpressDock);
    gDockFlashUpload->setObjectName(QStringLiteral("gDockFlashUpload"));
    auto* grid = new QGridLayout(gDockFlashUpload);
    // Makes the bold value labels. Their "x.xx" and date placeholders stay until check fills them
    // in.
    auto value = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, gDockFlashUpload);
        l->setObjectName(name);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    grid->addWidget(new QLabel(QStringLiteral("Flash Version:"), gDockFlashUpload), 0, 0);
    lblDockCurrentFlashValue = value(QStringLiteral("lblDockCurrentFlashValue"), QStringLiteral("x.xx"));
    grid->addWidget(lblDockCurrentFlashValue, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Upgrading To:"), gDockFlashUpload), 1, 0);
    lblDockNewFlashValue = value(QStringLiteral("lblDockNewFlashValue"), QStringLiteral("x.xx"));
    grid->addWidget(lblDockNewFlashValue, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Date:"), gDockFlashUpload), 2, 0);
    lblDockNewFlashDateValue = value(QStringLiteral("lblDockNewFlashDateValue"), QStringLiteral("xx/xx/xxxx"));
    grid->addWidget(lblDockNewFlashDateValue, 2, 1);
    gauDockFlashProgress = new QProgressBar(gDockFlashUpload);
    gauDockFlashProgress->setObjectName(QStringLiteral("gauDockFlashProgress"));
    QPalette pal = gauDockFlashProgress->palette();
    pal.setColor(QPalette::Highlight, Qt::red);
    gauDockFlashProgress->setPalette(pal);
    grid->addWidget(gauDockFlashProgress, 3, 0, 1, 2);
    lblDockFlashProgress = new QLabel(QStringLiteral("Updating Flash..."), gDockFlashUpload);
    lblDockFlashProgress->setObjectName(QStringLiteral("lblDockFlashProgress"));
    QFont bold = lblDockFlashProgress->font();
    bold.setBold(true);
    lblDockFlashProgress->setFont(bold);
    QPalette maroon = lblDockFlashProgress->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    lblDockFlashProgress->setPalette(maroon);
    grid->addWidget(lblDockFlashProgress, 4, 0, 1, 2);
    gDockFlashUpload->hide();

    // The progress callback is stored on the link, so it holds only a QPointer. Once this object
    // is gone, reports are ignored.
    QPointer<TFirmwareUpgrade> self(this);
    m_frame.VexaExpressDock1->OnFlashProgress = [self](QObject*, int total, int remain) {
        if (self) {
            self->VexaExpressDock1xFlashProgress(total, remain);
        }
    };
}

void TFirmwareUpgrade::VexaExpressDock1xFlashProgress(int total, int remain)
{
    // The maximum is kept at 1 or more, so a total of 0 never gives a zero range. The value is the
    // amount already written, bounded to the range: total 1000 with 250 remaining shows 750.
    gauDockFlashProgress->setMaximum(qMax(1, total));
    gauDockFlashProgress->setValue(qBound(0, total - remain, qMax(1, total)));
    // A remaining count of 0 marks the end of writing, and the label then speaks of verification.
    if (remain == 0) {
        lblDockFlashProgress->setText(QStringLiteral("Verifying Flash Upload, Please Wait..."));
    }
}

// The qualified call skips virtual dispatch and always runs TfraDockInfo's own ShutDownDock.
QCoro::Task<void> TFirmwareUpgrade::releaseDock()
{
    // The frame's own release (not an override of it): pump off, master mode, link disabled.
    co_await m_frame.TfraDockInfo::ShutDownDock();
}

// The upgrade cannot go on: the dock is released and the program ends.
QCoro::Task<void> TFirmwareUpgrade::releaseDockAndEnd()
{
    // This object can be destroyed while the dock is released, so the state and the termination
    // are touched only if it still exists.
    QPointer<TFirmwareUpgrade> self(this);
    co_await releaseDock();
    if (self) {
        m_frame.Core().State().FFlashUploading = false;
        endApplication();
    }
}

void TFirmwareUpgrade::endApplication()
{
    // The start-up cancel flag is set before the host is asked to terminate.
    m_frame.Core().State().FStartUpCancel = true;
    m_frame.Core().Host().TerminateApplication();
}

QCoro::Task<void> TFirmwareUpgrade::CheckUpdateFlash()
{
    QPointer<TFirmwareUpgrade> self(this);
    // The busy cursor is cleared only if this object survived the check.
    m_frame.SetBusyCursor(true);
    co_await check();
    if (self) {
        m_frame.SetBusyCursor(false);
    }
}

QCoro::Task<void> TFirmwareUpgrade::check()
{
    LocalDebugString(QStringLiteral("CheckUpdateFlash"), lcFrame());
    QPointer<TFirmwareUpgrade> self(this);
    TDockFrameState& st = m_frame.Core().State();
    Prompter* prompter = m_frame.Core().Prompt();
    // Held as a QPointer, so the link is tested for null after every await before it is used
    // again.
    QPointer<TCalderwickVX8Dock> link = m_frame.VexaExpressDock1;
    TDockConfigView* page = m_frame.fraDockConfig;
    // 1-2
    st.FFlashUploading = false;
    st.FFirmwareUploaded = false;
    m_frame.ShowFrameStatus(0, QStringLiteral("Last Action: Checking Dock Flash..."));
    const QString folder = programPath(QStringLiteral("DockFlash/"));
    const QString file = folder + st.FFlashFileName;
    const QString serial = DockSerialText(st.FDockSerial);
    // 3-4: without a valid file the program cannot check the docks.
    if (st.FFlashFileName.isEmpty() || !QFileInfo(file).isFile()) {
        m_frame.show();
        prompter->error(QStringLiteral("The flash files for the VX8 Dock (*.bin) have been removed from:") + CrLf + CrLf +
                        folder + CrLf + CrLf +
                        QStringLiteral("These files are required to check Dock firmware compatibility.  ") +
                        QStringLiteral("You must reinstall the VX8 software or contact Stravik for these files."));
        // As after each await, this object may be gone once the message returns, so self is tested
        // before anything else.
        if (!self) {
            co_return;
        }
        co_await releaseDockAndEnd();
        co_return;
    }
    link->SetFlashFileName(file);
    // A file the link rejects also ends the program, with the dock released.
    if (!link->ValidateFlashFile()) {
        m_frame.show();
        prompter->error(QStringLiteral("The latest flash file detected is NOT VAILD for use with an VX8 Dock.  The detect "
                                       "file is:") +
                        CrLf + CrLf + folder + st.FFlashFileName + CrLf + CrLf +
                        QStringLiteral("You must move this file for the VX8 software to continue.  Contact Stravik to "
                                       "find the latest flash file for the VX8."));
        if (!self) {
            co_return;
        }
        co_await releaseDockAndEnd();
        co_return;
    }
    // 5
    const int dockVersion = link->DockConfigRecord().FirmwareVersion;
    const int fileVersion = link->FlashFileVersion();
    const QString fileText = link->FlashFileDateTime();
    lblDockCurrentFlashValue->setText(dock::FlashVersionText(dockVersion));
    lblDockNewFlashValue->setText(dock::FlashVersionText(fileVersion));
    lblDockNewFlashDateValue->setText(fileText);
    const dock::TextReply gfd = co_await link->GetFlashDateTime();
    if (!self || !link) {
        co_return;
    }
    // An unanswered flash date request is compared as the text "N/A".
    const QString dockText = gfd.acknowledged ? gfd.text : QStringLiteral("N/A");
    // 6
    const bool needed = dock::DockNeedsFirmware(dockVersion, dockText.toLatin1(), fileVersion, fileText.toLatin1());
    // A file that cannot be written as it stands (cut short, too long, another type) is refused
    // before anything of the upgrade reaches the dock: the dock keeps its firmware and goes on
    // working, and the message gives the reason.
    auto fileRefused = [&]() {
        const dock::FlashImageCheck image = dock::CheckFlashImage(file);
        if (image.problem == dock::FlashImageProblem::None) {
            return false;
        }
        m_frame.show();
        prompter->error(QStringLiteral("The latest flash file detected cannot be used to upgrade Dock ") + serial +
                        QStringLiteral(" (") + dock::FlashImageProblemText(image) + QStringLiteral("):") + CrLf +
                        CrLf + folder + st.FFlashFileName + CrLf + CrLf + QStringLiteral("The dock keeps its firmware ") +
                        lblDockCurrentFlashValue->text() +
                        QStringLiteral(" and goes on working.  Replace this file with a whole flash file for the VX8 "
                                       "Dock and restart the VX8 software to upgrade the dock."));
        return true;
    };
    // Records only the widgets this routine hides, so the end restores exactly those.
    QList<QWidget*> hidden;
    if (needed && fileRefused()) {
        if (!self) {
            co_return;
        }
    } else if (needed) {
        // 7
        m_frame.show();
        st.FFlashUploading = true;
        // Only widgets that exist and are currently visible within the tab are hidden and
        // recorded; null entries are skipped.
        for (QWidget* w : std::initializer_list<QWidget*>{page->gbDockMainInfo, page->pgcGasSetup, page->chkO2BumpOptimize,
                                                          page->chkAirInletZero, page->gbDockAdvanced, page->gbLCDDisplay,
                                                          page->gbAccessPin, page->gbDockCalInterval, page->lblPumpSpeed,
                                                          page->tbrPumpSpeed, page->gbDockActions}) {
            if (w && w->isVisibleTo(m_frame.tsExpressDock)) {
                hidden << w;
                w->hide();
            }
        }
        page->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        // Fixed geometry puts the upload box over the area the hidden widgets leave free.
        gDockFlashUpload->setGeometry(160, 128, 369, 161);
        gDockFlashUpload->show();
        gDockFlashUpload->raise();
        lblDockFlashProgress->setText(QStringLiteral("Updating Flash..."));
        gauDockFlashProgress->setValue(0);
        m_frame.Core().Host().HideSplash();
        m_frame.ShowFrameAndSelectTab(st.FPageIndex);
        // 8
        if (m_frame.Core().Host().AskDockFlashUpgrade()) {
            const bool yes =
                prompter->ask(Prompter::Kind::Confirmation,
                              QStringLiteral("The Dock ") + serial + QStringLiteral(" firmware must be upgraded to ") +
                                  lblDockNewFlashValue->text() + QStringLiteral(" (") + fileText + QStringLiteral(")") +
                                  QStringLiteral(" from ") + lblDockCurrentFlashValue->text() + QStringLiteral(" (") +
                                  dockText + QStringLiteral(") to function with this version of VX8!") + CrLf + CrLf +
                                  QStringLiteral("Do you want to upgrade the firmware of all docks?"),
                              Prompter::Yes | Prompter::No, Prompter::Yes) == Prompter::Yes;
            if (!self) {
                co_return;
            }
            if (!yes) {
                co_await releaseDockAndEnd();
                co_return;
            }
        }
        m_frame.Core().Host().ClearAskDockFlashUpgrade();
        // 9
        m_frame.ShowFrameStatus(0, QStringLiteral("Last Action: Updating Dock ") + serial +
                                       QStringLiteral(" Flash, Please Wait..."));
        // The info page stays disabled while the upgrade runs and is enabled again at the common
        // end.
        m_frame.pgeDockInfo->setEnabled(false);
        co_await link->EnableDock(true);
        if (!self || !link) {
            co_return;
        }
        const dock::BusyReply busy = co_await link->GetIsDockBusy();
        if (!self || !link) {
            co_return;
        }
        // An unanswered busy query shows an error and releases the dock, but does not end the
        // program. Control falls through to the common end.
        if (!busy.acknowledged) {
            m_frame.show();
            prompter->error(QStringLiteral("The GetIsDockBusy function Failed!  Please Restart the software and Try again!"));
            if (!self) {
                co_return;
            }
            co_await releaseDock();
        } else if (busy.busy) {
            m_frame.show();
            prompter->error(QStringLiteral("The Dock has detected an instrument and cannot be upgraded!  Please remove the "
                                           "instrument and restart VX8 Software."));
            if (!self) {
                co_return;
            }
            co_await releaseDockAndEnd();
            co_return;
        } else if (fileRefused()) {
            // The file changed while the question was open.
            if (!self) {
                co_return;
            }
        } else {
            m_frame.ShowFrameAndSelectTab(st.FPageIndex);
            m_frame.ShowFrameStatus(0, QStringLiteral("Last Action: Loading Flash Kernel, Please Wait..."));
            lblDockFlashProgress->setText(QStringLiteral("Loading Flash Kernel, Please Wait..."));
            const bool kernel = co_await link->LoadKernel();
            if (!self || !link) {
                co_return;
            }
            // A failed kernel load releases the dock and falls through to the common end.
            if (!kernel) {
                prompter->error(QStringLiteral("The uploading the software Kernel was Not Successful!") + CrLf + CrLf +
                                QStringLiteral("After Flash Upload is completed for all docks the software will close.  "
                                               "Check the connections to dock and please reboot Dock and restart the "
                                               "software to Try again!"));
                if (!self) {
                    co_return;
                }
                co_await releaseDock();
            } else {
                m_frame.ShowFrameStatus(0, QStringLiteral("Last Action: Writing Flash to Dock ") + serial +
                                               QStringLiteral(", Please Wait..."));
                lblDockFlashProgress->setText(QStringLiteral("Writing Flash to Dock, Please Wait..."));
                // Failed is handled separately from ProgrammedWithErrors and every other result.
                // Any result but Failed marks the firmware as uploaded, and ProgrammedWithErrors
                // also shows a warning.
                const dock::FlashResult programmed = co_await link->ProgramFlash();
                if (!self) {
                    co_return;
                }
                if (programmed != dock::FlashResult::Failed) {
                    m_frame.ShowFrameStatus(0, QStringLiteral("Last Action: Dock") + serial +
                                                   QStringLiteral(" Flash Upload Complete..."));
                    lblDockFlashProgress->setText(QStringLiteral("Flash Upload Complete, Restarting Dock..."));
                    st.FFlashUploading = false;
                    st.FFirmwareUploaded = true;
                    if (programmed == dock::FlashResult::ProgrammedWithErrors) {
                        prompter->warn(QStringLiteral("Dock ") + serial +
                                       QStringLiteral(" reported errors while its flash was written.  Check the dock's "
                                                      "firmware version after the restart and upgrade it again if it "
                                                      "does not show ") +
                                       lblDockNewFlashValue->text() + QStringLiteral("!"));
                        if (!self) {
                            co_return;
                        }
                    }
                } else {
                    // On Failed only a message is shown; this branch does not release the dock.
                    prompter->error(QStringLiteral("Dock ") + serial +
                                    QStringLiteral(" Flash Upload was Not Successful!  The connection to the dock has "
                                                   "been lost!  Please check the connections to this dock and try again!"));
                    if (!self) {
                        co_return;
                    }
                }
            }
        }
    }
    // 10-11
    st.FFlashUploading = false;
    // Reached by every path that neither ended the program nor found this object gone. The upload
    // box is hidden, the hidden widgets return, the page is enabled, and the frame is marked idle
    // with its start-up download over.
    gDockFlashUpload->hide();
    for (QWidget* w : hidden) {
        w->show();
    }
    m_frame.pgeDockInfo->setEnabled(true);
    st.FIdle = true;
    m_frame.Core().SetStartUpDownloading(false);
    m_frame.ShowFrameStatus(0, QStringLiteral("Last Action: Dock Flash Version Checked..."));
    m_frame.Core().Host().HideSplash();
}

} // namespace vx8
