// The frame as the view of its logic: status bars, process log, LEDs (mirrored on the summary
// frame), captions, battery display, certificate.
#include "dockframe/DockInfoFrame.h"
#include "dockframe/LedMeanings.h"

#include "common/BarGauge.h"
#include "common/DebugSink.h"
#include "common/LedIndicator.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "dockframe/DockEventHandlers.h"
#include "dockframe/DockLinkAdapter.h"
#include "dockframe/DockTrafficWriter.h"
#include "dockframe/DockStatusFrame.h"
#include "dockframe/Pinger.h"
#include "docklink/CalderwickVX8Dock.h"
#include "instrument/InstrumentView.h"
#include "instrument/Kor7.h"
#include "gasconfig/DockConfigView.h"
#include "instrument/KorLink.h"
#include "records/PrintCertificate.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace vx8 {

// ---- DockFrameView ---------------------------------------------------------------------------

void TfraDockInfo::ShowMainStatus(int panel, const QString& text)
{
    // The main status bar belongs to the host, so the panel number and text are passed on
    // unchecked.
    FCore->Host().ShowMainStatus(panel, text);
}

void TfraDockInfo::SetMainStatusBusyLook(bool busy, bool bold)
{
    FCore->Host().SetMainStatusBusyLook(busy, bold);
}

void TfraDockInfo::SetBusyCursor(bool busy)
{
    // Each busy call pushes one wait cursor and counts it, and each non-busy call pops one only
    // while the count is above zero. For example, busy, busy, not busy leaves the depth at 1 and
    // the wait cursor still showing, and extra non-busy calls are ignored.
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++FCursorDepth;
    } else if (FCursorDepth > 0) {
        QApplication::restoreOverrideCursor();
        --FCursorDepth;
    }
}

void TfraDockInfo::ShowFrameStatus(int panel, const QString& text)
{
    // Panel numbers outside 0 to 2 are dropped silently instead of indexing past the panels.
    if (panel >= 0 && panel < 3) {
        stbPanel[panel]->setText(text);
    }
}

void TfraDockInfo::SetFrameStatusHint(const QString& hint)
{
    stbAction->setToolTip(hint);
}

namespace {
// How long a log line may wait for the lines after it: the log is laid out and repainted at most
// this often, however fast the dock talks, and a reader does not see the difference.
constexpr int kLogFlushMs = 50;

// A line as the log's blocks it becomes when appended: a line feed, a carriage return (alone or
// before a line feed) and a paragraph separator each start a new block.
QStringList logBlocks(const QString& line)
{
    // For example, "a\r\nb\rc" gives "a", "b", "c": the carriage return before the line feed is
    // skipped, the line feed ends "a", the lone carriage return ends "b", and the final append
    // adds "c".
    QStringList blocks;
    QString block;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (ch == u'\r' && i + 1 < line.size() && line.at(i + 1) == u'\n') {
            continue; // the line feed ends the block
        }
        if (ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator || ch == QChar(0xfdd0) ||
            ch == QChar(0xfdd1)) {
            blocks.append(block);
            block.clear();
        } else {
            block.append(ch);
        }
    }
    // This final append always runs, so an empty line gives one empty block and a trailing line
    // feed gives a trailing empty block ("a\n" gives "a" and "").
    blocks.append(block);
    return blocks;
}

// Blocks as the log's plain text gives them back (a line separator is a line feed there, a
// no-break space a space).
QString plainText(const QStringList& blocks)
{
    // LogText appends this to the document's own plain text, so pending lines read the same as
    // they will once flushed.
    QString text = blocks.join(u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::Nbsp, u' ');
    return text;
}
} // namespace

void TfraDockInfo::AddLogLine(const QString& line)
{
    // Lines queue even while the log is hidden. The flag stays set until FlushLog runs, so every
    // line added within the next 50 ms joins the same flush.
    FPendingLog.append(logBlocks(line));
    // A log nobody sees (the frame's tab or the instrument page behind another) takes its lines
    // when it is shown.
    if (!FLogFlushQueued && memInProcess->isVisible()) {
        FLogFlushQueued = true;
        // With the frame as the timer's context, the flush is dropped if the frame is destroyed
        // before it fires.
        QTimer::singleShot(kLogFlushMs, this, [this]() { FlushLog(); });
    }
}

void TfraDockInfo::FlushLog()
{
    // The flag is cleared first, so a line added from here on queues a fresh flush. A flush with
    // nothing waiting just returns.
    FLogFlushQueued = false;
    if (FPendingLog.isEmpty()) {
        return;
    }
    // One block per waiting block, as separate appends would have made them.
    const QString text = FPendingLog.join(QLatin1Char('\n'));
    FPendingLog.clear();
    memInProcess->appendPlainText(text);
}

QString TfraDockInfo::LogText() const
{
    QString text = memInProcess->toPlainText();
    if (!FPendingLog.isEmpty()) {
        // The separator goes in only when the document already has text, so an empty log with "x"
        // pending reads "x", not "\nx".
        if (!memInProcess->document()->isEmpty()) {
            text += QLatin1Char('\n');
        }
        text += plainText(FPendingLog);
    }
    return text;
}

QString TfraDockInfo::LastLogLine() const
{
    // The newest pending block wins. After AddLogLine("x\n") that block is "", so the last line is
    // empty until something follows.
    if (!FPendingLog.isEmpty()) {
        return FPendingLog.constLast();
    }
    // The document's emptiness is checked as well as the block count, and either gives an empty
    // string.
    const int n = memInProcess->document()->blockCount();
    if (memInProcess->document()->isEmpty() || n == 0) {
        return {};
    }
    return memInProcess->document()->findBlockByNumber(n - 1).text();
}

// DockConnectionStatus has no LED on this frame, only on the summary frame, so it maps to null
// here.
LedIndicator* TfraDockInfo::OwnLed(FrameLed led) const
{
    switch (led) {
    case FrameLed::MLDetected: return ledMLDetected;
    case FrameLed::MLConnected: return ledMLConnected;
    case FrameLed::MLProcessing: return ledMLProcessing;
    case FrameLed::MLCalComplete: return ledMLCalComplete;
    case FrameLed::MLFaulted: return ledMLFaulted;
    case FrameLed::BattStatus: return ledBattStatus;
    case FrameLed::ACPower: return ledACPower;
    case FrameLed::DockConnectionStatus: return nullptr;
    case FrameLed::MLAudioTest: return ledMLAudioTest;
    case FrameLed::MLVibratorTest: return ledMLVibratorTest;
    case FrameLed::MLVisualTest: return ledMLVisualTest;
    case FrameLed::MLBumpTest: return ledMLBumpTest;
    case FrameLed::MLZeroCalTest: return ledMLZeroCalTest;
    case FrameLed::MLSpanCalTest: return ledMLSpanCalTest;
    }
    return nullptr;
}

LedIndicator* TfraDockInfo::SummaryLed(FrameLed led) const
{
    // Without a summary frame no LED is mirrored. With one, only seven LEDs have a counterpart,
    // and ACPower and the test LEDs map to null.
    if (!FStatusFrame) {
        return nullptr;
    }
    switch (led) {
    case FrameLed::MLDetected: return FStatusFrame->ledMLDetected;
    case FrameLed::MLConnected: return FStatusFrame->ledMLConnected;
    case FrameLed::MLProcessing: return FStatusFrame->ledMLProcessing;
    case FrameLed::MLCalComplete: return FStatusFrame->ledMLCalComplete;
    case FrameLed::MLFaulted: return FStatusFrame->ledMLFaulted;
    case FrameLed::BattStatus: return FStatusFrame->ledBattStatus;
    case FrameLed::DockConnectionStatus: return FStatusFrame->ledDockConnectiontStatus;
    case FrameLed::ACPower:
    case FrameLed::MLAudioTest:
    case FrameLed::MLVibratorTest:
    case FrameLed::MLVisualTest:
    case FrameLed::MLBumpTest:
    case FrameLed::MLZeroCalTest:
    case FrameLed::MLSpanCalTest: return nullptr;
    }
    return nullptr;
}

void TfraDockInfo::SetLedOn(FrameLed led, bool on)
{
    // Each setter goes to both LEDs and skips nulls, so ACPower reaches only this frame and
    // DockConnectionStatus only the summary.
    for (LedIndicator* l : {OwnLed(led), SummaryLed(led)}) {
        if (l) {
            l->setOn(on);
        }
    }
}

void TfraDockInfo::SetLedColor(FrameLed led, const QColor& color)
{
    // The LED colours are the platform's: lime is pure green.
    const QColor c = color == QColor(Qt::green) ? LedLime : color;
    for (LedIndicator* l : {OwnLed(led), SummaryLed(led)}) {
        if (l) {
            l->setOnColor(c);
        }
    }
}

void TfraDockInfo::SetLedBlinking(FrameLed led, bool blinking)
{
    for (LedIndicator* l : {OwnLed(led), SummaryLed(led)}) {
        if (l) {
            l->setBlinking(blinking);
        }
    }
}

void TfraDockInfo::SetLedHint(FrameLed led, const QString& hint)
{
    for (LedIndicator* l : {OwnLed(led), SummaryLed(led)}) {
        if (l) {
            l->setHint(hint);
        }
    }
}

bool TfraDockInfo::LedIsOn(FrameLed led) const
{
    // The frame's own LED is read first, with the summary LED as the fallback.
    // DockConnectionStatus with no summary frame reads as off here and as an invalid colour in
    // LedColor.
    if (LedIndicator* l = OwnLed(led)) {
        return l->isOn();
    }
    LedIndicator* l = SummaryLed(led);
    return l && l->isOn();
}

QColor TfraDockInfo::LedColor(FrameLed led) const
{
    if (LedIndicator* l = OwnLed(led)) {
        return l->onColor();
    }
    LedIndicator* l = SummaryLed(led);
    return l ? l->onColor() : QColor();
}

void TfraDockInfo::SetLedShowHint(FrameLed led, bool show)
{
    for (LedIndicator* l : {OwnLed(led), SummaryLed(led)}) {
        if (l) {
            l->setShowHint(show);
        }
    }
}

void TfraDockInfo::SetSummaryLedHint(FrameLed led, const QString& hint)
{
    // Only the summary LED's hint changes, so it can differ from the hint on this frame's LED.
    if (LedIndicator* l = SummaryLed(led)) {
        l->setHint(hint);
    }
}

void TfraDockInfo::SetTestDetailsVisible(bool visible)
{
    gbTestDetails->setVisible(visible);
}

void TfraDockInfo::SetSpanTestLabelVisible(bool visible)
{
    lblMLSpanTest->setVisible(visible);
}

void TfraDockInfo::SetBatteryVoltText(const QString& text)
{
    edtBattVolt->setText(text);
}

void TfraDockInfo::SetBatteryGauge(int position, const QString& hint)
{
    gauBatt->setProgress(position);
    gauBatt->setHint(hint);
}

void TfraDockInfo::SetBatteryGaugeVisible(bool visible)
{
    gauBatt->setVisible(visible);
}

void TfraDockInfo::PrepareCertificate()
{
    // Rows and count are reset but the model, serial and date are kept, so a print without a later
    // SetCertificate lists no rows.
    FCertificateContents.Rows = {};
    FCertificateContents.FilledRows = 0;
}

void TfraDockInfo::SetCertificate(const CertificateContents& contents)
{
    FCertificateContents = contents;
}

void TfraDockInfo::PrintCertificate(CertificateKind kind)
{
    LocalDebugString(QStringLiteral("PrintCertificate %1").arg(int(kind)), lcFrame());
    // With None, nothing is read or printed.
    if (kind == CertificateKind::None) {
        return;
    }
    const DockFrameSettings settings = FCore->CurrentSettings();
    // The calibration date and the print options use the locale from settings, not the system
    // locale.
    const QLocale locale = settings.FormatSettings;
    records::CertificateData data;
    data.instrumentModel = FCertificateContents.InstrumentModel;
    data.serialNumber = FCertificateContents.SerialNumber;
    data.testDateTime = FCertificateContents.Date;
    data.dateOfCalibration = locale.toString(FCertificateContents.Date, QLocale::ShortFormat);
    data.dockSerial = FState.FDockSerial;
    // Both bounds hold: a FilledRows above RowCount prints RowCount rows, and zero or a negative
    // count prints none.
    for (int i = 0; i < FCertificateContents.FilledRows && i < CertificateContents::RowCount; ++i) {
        const CertificateRow& r = FCertificateContents.Rows[std::size_t(i)];
        data.rows << records::CertificateRow{r.SensorName, r.SensorSerial, r.CalFrom, r.CalTo, r.SpanReserve};
    }
    records::TfraPrintCertificate certificate;
    certificate.setData(data);
    records::CertificatePrintOptions options;
    options.archiveFolder = records::certificateArchiveFolder(settings.CertificateFolder);
    options.format = locale;
    // The printer chosen with File, Print Setup (the default printer until one is chosen).
    options.printerName = FCore->Host().CertificatePrinter();
    // Any kind other than Bump prints as a calibration certificate. Lines passed back by the
    // printing go to the process log.
    records::PrintCertificate(certificate,
                              kind == CertificateKind::Bump ? records::CertificateKind::Bump
                                                            : records::CertificateKind::Calibration,
                              options, [this](const QString& line) { AddLogLine(line); });
}

void TfraDockInfo::PrepareForStartUp()
{
    pgeDockInfo->setTabText(1, QStringLiteral("KOR7"));
    gbDockEepromDownload->setGeometry(8, 128, 633, 110);
    pgeDockInfo->setCurrentIndex(0);
    lblLCDDisplay->clear();
    // Filled afresh, so that a restart does not add the items again.
    cboDockCalInterval->clear();
    // Items run "1" to "180", so the item at index i-1 holds interval i; index 0 is "1".
    for (int i = 1; i <= 180; ++i) {
        cboDockCalInterval->addItem(QString::number(i));
    }
}

void TfraDockInfo::PrepareConfigurationRead(bool shopOrQc)
{
    // The LCD group is shown first and hidden again for shop or QC. Outside shop or QC the
    // advanced group and pump speed controls are left as they were.
    gbLCDDisplay->show();
    gbDockCalInterval->show();
    gbAccessPin->hide();
    cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    if (shopOrQc) {
        gbDockAdvanced->show();
        fraDockConfig->lblPumpSpeed->show();
        fraDockConfig->tbrPumpSpeed->show();
        gbLCDDisplay->hide();
    }
}

void TfraDockInfo::SetInfoText(const QString& text)
{
    lbl_Info->setText(text);
}

void TfraDockInfo::SetDockPageCaption(const QString& caption)
{
    pgeDockInfo->setTabText(0, caption);
}

void TfraDockInfo::SetDockPageHint(const QString& hint)
{
    pgeDockInfo->setTabToolTip(0, hint);
}

void TfraDockInfo::SetDockTab(const QString& caption, const QString& hint)
{
    // Nothing changes when there are no pages or dock tab, or when the tab is not among the pages
    // (index -1).
    if (FDockPages && FDockTab) {
        const int index = FDockPages->indexOf(FDockTab);
        if (index >= 0) {
            FDockPages->setTabText(index, caption);
            FDockPages->setTabToolTip(index, hint);
        }
    }
}

void TfraDockInfo::SetStatusFrameCaption(const QString& caption)
{
    // Caption and hint are skipped when there is no summary frame or it has no status group.
    if (FStatusFrame && FStatusFrame->gbDockStatus) {
        FStatusFrame->gbDockStatus->setTitle(caption);
    }
}

void TfraDockInfo::SetStatusFrameHint(const QString& hint)
{
    if (FStatusFrame && FStatusFrame->gbDockStatus) {
        FStatusFrame->gbDockStatus->setToolTip(hint);
    }
}

void TfraDockInfo::ShowFrameAndSelectTab(int pageIndex)
{
    // The frame is shown even when there are no dock pages. pageIndex counts the outer pages, not
    // this frame's own tabs, and an index out of range keeps the current page.
    show();
    if (FDockPages && FDockTab) {
        const int index = FDockPages->indexOf(FDockTab);
        if (index >= 0) {
            FDockPages->setTabVisible(index, true);
            FDockPages->setTabEnabled(index, true);
        }
        FDockTab->setEnabled(true);
        FDockPages->show();
        if (pageIndex >= 0 && pageIndex < FDockPages->count()) {
            FDockPages->setCurrentIndex(pageIndex);
        }
    }
}

void TfraDockInfo::SetGasReadingStatus(const QString& text, const QColor& color, const QString& hint)
{
    lblGasReadingStatus->setText(text);
    // The colour is set on a copy of the label's palette and applies only to the text.
    QPalette pal = lblGasReadingStatus->palette();
    pal.setColor(QPalette::WindowText, color);
    lblGasReadingStatus->setPalette(pal);
    lblGasReadingStatus->setToolTip(hint);
}

} // namespace vx8
