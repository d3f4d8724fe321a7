// The frame's "Dock" page: what the dock configuration view needs of the frame, and the frame's
// hooks that the view fills (showing the configuration, the edited mark, the control highlights,
// the e-mail delivery reports).
#include "dockframe/DockInfoFrame.h"

#include "common/Prompter.h"
#include "common/Trace.h"
#include "dockframe/DockLinkAdapter.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/DockConfigView.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>

namespace vx8 {

namespace {
// The text of a fixed-width field up to its first zero byte.
QString fieldText(const QByteArray& bytes)
{
    // When the field holds no zero byte, indexOf gives -1 and the whole field is used; for the
    // four bytes 'A','B',0,0 the zero is at 2 and the text is "AB". Latin-1 turns each byte into
    // exactly one character.
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}
} // namespace

// Each context callback captures the frame by raw pointer, and the core's and link's hooks are
// pointed back at the view and the frame, so the frame and the view serve both directions once
// this has run.
void TfraDockInfo::bindConfigView()
{
    TDockConfigView* v = fraDockConfig;
    v->SetDock(VexaExpressDock1);
    DockConfigContext& c = v->Context;
    // The settings are fetched again on every call, so each callback sees the settings current
    // when it runs, not those at binding time.
    auto settings = [this] { return FCore->CurrentSettings(); };
    c.SoftwareType = [settings] { return settings().SoftwareType; };
    c.StartUpCompleted = [this] { return FState.gDockStartUpCompleted; };
    c.SetConfigChanged = [this](bool changed) { FConfigChanged = changed; };
    c.ShowStatus = [this](int panel, const QString& text) { ShowFrameStatus(panel, text); };
    // The Window colour only shows once auto-fill is on. Without red, the background goes back to
    // the application's Button colour, and bold is applied independently of the colour.
    c.SetStatusLook = [this](bool red, bool bold) {
        stbAction->setAutoFillBackground(true);
        QPalette pal = stbAction->palette();
        pal.setColor(QPalette::Window, red ? QColor(Qt::red) : QApplication::palette().color(QPalette::Button));
        stbAction->setPalette(pal);
        QFont font = stbAction->font();
        font.setBold(bold);
        stbAction->setFont(font);
    };
    c.FormatDateTime = [settings](const QDateTime& t) { return settings().FormatDateTime(t); };
    // Each of the four SMTP address parts is clamped to 0..255 before it is narrowed to a byte, so
    // 300 becomes 255 and -1 becomes 0 instead of wrapping.
    c.EmailSettings = [settings] {
        const DockFrameSettings s = settings();
        dock::DockEmailSettings email;
        email.Enabled = s.EmailEnabled;
        email.Recipient = s.EmailRecipient;
        email.Text = s.EmailMessageText;
        for (int i = 0; i < 4; ++i) {
            email.SMTPAddress[size_t(i)] = quint8(qBound(0, s.SmtpAddress[size_t(i)], 255));
        }
        return email;
    };
    // The USB flag passed is true when the link has no USB device. The description is cut at its
    // first zero byte and trimmed.
    c.RegisterDock = [this] {
        TCalderwickVX8Dock* link = VexaExpressDock1;
        FCore->UpdateDockInfo(DockSerialText(link->DockConfigRecord().SerialNumber), link->EthernetAddress(),
                              link->USBDevice() == nullptr, link->EthernetInstalled(),
                              fieldText(link->DockConfigRecord().DockDescription).trimmed());
    };
    c.ConfigurationSent = [this] { FCore->Host().DockConfigurationSent(); };
    // The range row is read once per showing of the page, not once per inlet and gas.
    auto cache = std::make_shared<std::pair<QElapsedTimer, CalGasRangeRow>>();
    // The timer and row are shared by every copy of this callback. A read happens on the first
    // call or once more than 10000 ms have passed: calls at 0 s and 4 s read once, and a call at
    // 12 s reads again.
    c.ReadCalGasRanges = [this, cache](const QString& instrumentType) {
        const TDBSettings db = FCore->Host().ResultsDatabase();
        const bool reachable = FCore->Host().ResultsDatabaseReachable();
        // An unreachable or unassigned database returns an empty row and leaves the cached row and
        // its timer untouched.
        if (!reachable || !db.isAssigned()) {
            return CalGasRangeRow{};
        }
        if (!cache->first.isValid() || cache->first.elapsed() > 10000) {
            cache->second = TfraGasConfiguration::ReadCalGasRangesFromDatabase(db, instrumentType);
            cache->first.start();
        }
        return cache->second;
    };

    FCore->ShowDockConfiguration = [this]() -> QCoro::Task<void> {
        QPointer<TDockConfigView> view = fraDockConfig;
        co_await view->ShowDockConfiguration();
    };
    FCore->DockConfigUpdated = [this] { fraDockConfig->DockConfigUpdated(); };
    FCore->ClearDockEeprom = [this](bool writeBack, bool slaveFirst, bool silent, int count) {
        return ClearDockEeprom(writeBack, slaveFirst, silent, count);
    };
    VexaExpressDock1->OnEmailDelivered = [this](QObject*, bool delivered) { VexaExpressDock1EmailDelivered(delivered); };
}

void TfraDockInfo::UpdateControlHighlights()
{
    fraDockConfig->UpdateControlHighlights();
}

// The result is true only when the clearing succeeded and the view still exists after the await; a
// view destroyed meanwhile yields false.
QCoro::Task<bool> TfraDockInfo::ClearDockEeprom(bool WriteBack, bool SlaveFirst, bool Silent, int Count)
{
    QPointer<TDockConfigView> view = fraDockConfig;
    const bool ok = co_await view->ClearDockEeprom(WriteBack, SlaveFirst, Silent, Count);
    co_return ok && view;
}

// The log line takes the recipient and the time format from the settings current when the report
// arrives.
void TfraDockInfo::VexaExpressDock1EmailDelivered(bool delivered)
{
    LocalDebugString(QStringLiteral("VexaExpressDock1EmailDelivered"), lcFrame());
    const DockFrameSettings s = FCore->CurrentSettings();
    AddLogLine(TDockConfigView::EmailDeliveredLine(delivered, s.EmailRecipient,
                                                   s.FormatDateTime(QDateTime::currentDateTime())));
}

} // namespace vx8
