// The start-up dialogue of a dock frame with its dock.
#include "DockStartUp.h"

#include "DockController.h"
#include "NetworkSupervision.h"

#include "common/Prompter.h"
#include "common/Spawn.h"
#include "common/Trace.h"
#include "common/Windows1252.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>

using namespace std::chrono_literals;

namespace vx8 {

namespace {

// Demangles the exception's type name for the error message and falls back to the raw typeid name
// if that fails; __cxa_demangle allocates with malloc, hence std::free, which also accepts null.
QString className(const std::exception& e)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString text = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return text;
}

// Latin-1 bytes of text, cut or padded with zero bytes to size.
// The dock's text fields are single bytes in Windows-1252; what that code page lacks becomes '?'.
QByteArray fixedBytes(const QString& text, int size)
{
    // The text is cut to size characters before encoding and the bytes are cut again after it;
    // zero bytes then fill up to size, so "Lab" with size 24 gives 3 bytes and 21 zeros.
    QByteArray b = toWindows1252(text.left(size)).left(size);
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

// A fixed-width text field up to its first zero byte.
QString fieldText(const QByteArray& bytes)
{
    // With no zero byte, the whole field is text.
    const int nul = bytes.indexOf('\0');
    return fromWindows1252(nul < 0 ? bytes : bytes.left(nul));
}

// RAII for the hourglass cursor.
class BusyCursor
{
public:
    // The destructor or an earlier release clears the cursor exactly once, because release nulls
    // the view pointer and a second call then does nothing.
    explicit BusyCursor(DockFrameView* view) : m_view(view) { m_view->SetBusyCursor(true); }
    ~BusyCursor() { release(); }
    void release()
    {
        if (m_view) {
            m_view->SetBusyCursor(false);
            m_view = nullptr;
        }
    }

private:
    DockFrameView* m_view;
};

} // namespace

TDockStartUp::TDockStartUp(TDockController& core) : m_core(core), m_state(core.State())
{
    // The controller is the connection's context, so the connection ends when the controller is
    // destroyed; each timeout runs the firmware check.
    QObject::connect(&m_core.tmrFlashUpload, &QTimer::timeout, &m_core, [this]() { tmrFlashUploadTimer(); });
}

DockFrameView* TDockStartUp::view() const
{
    return m_core.View();
}

bool TDockStartUp::current(const LifeGuard& life) const
{
    // Both must hold after every await before the start-up touches the frame again: a guard still
    // valid for this generation, and a link still present.
    return life && m_core.Link() != nullptr;
}

TDockStartUp::Answer TDockStartUp::answerOf(const dock::BusyReply& reply)
{
    // linkDown outranks busy: a reply marked down is LinkDown whatever its busy flag says.
    if (reply.linkDown) {
        return Answer::LinkDown;
    }
    return reply.busy ? Answer::Busy : Answer::Free;
}

void TDockStartUp::reportLinkLost(const QString& step)
{
    DockLinkPort* link = m_core.Link();
    // The dock is named by its serial once known, else by its network address, else as USB; a null
    // link also gives "(USB)".
    const QString dock = m_state.FDockSerial != 0 ? DockSerialText(m_state.FDockSerial)
                         : link && !link->IsUsb() ? link->EthernetAddress()
                                                  : QStringLiteral("(USB)");
    const QString text = QStringLiteral("Connection to Dock ") + dock + QStringLiteral(" LOST at ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" (") +
                         step + QStringLiteral(")");
    view()->AddLogLine(text);
    view()->ShowMainStatus(1, text);
    LocalDebugString(text, lcFrame());
}

QString TDockStartUp::ScreenInfoText(const QString& calNow, const QString& skipCal, const QString& o2Flag)
{
    // Only the exact text "True" counts, and calibrating always wins over skipping: calNow and
    // o2Flag both "True" give "Instruments Will Always Calibrate(Nitrogen)", while both flags
    // "False" give empty text.
    if (calNow == QLatin1String("True")) {
        QString text = QStringLiteral("Instruments Will Always Calibrate");
        if (o2Flag == QLatin1String("True")) {
            text += QStringLiteral("(Nitrogen)");
        }
        return text;
    }
    if (skipCal == QLatin1String("True")) {
        return QStringLiteral("Instruments Will NOT Calibrate");
    }
    return {};
}

void TDockStartUp::UpdateScreenInfo(const QString& calNow, const QString& skipCal)
{
    LocalDebugString(QStringLiteral("UpdateScreenInfo"), lcFrame());
    view()->SetInfoText(ScreenInfoText(calNow, skipCal, m_core.CurrentSettings().SetO2GasCalFlag));
}

QCoro::Task<bool> TDockStartUp::DockEnable()
{
    LocalDebugString(QStringLiteral("DockEnable"), lcFrame());
    if (!m_core.Link()) {
        co_return false;
    }
    // Taken before the await, so an enable that finishes after a newer start-up has begun, or
    // after the frame is gone, is ignored.
    const LifeGuard life = m_core.Life().GenerationGuard();
    DockLinkPort* link = m_core.Link();
    BusyCursor cursor(view());
    if (!link->IsEnabled()) {
        co_await link->EnableDock(true);
        // Besides the guard, the link must still be the same object it was before the await; a
        // replaced link ends the call with false.
        if (!current(life) || m_core.Link() != link) {
            co_return false;
        }
        if (link->IsUsb()) {
            link->ClearUsbHalted();
        }
    }
    // The result is the link's own state afterwards, not EnableDock's return value; an already
    // enabled link skips the enable.
    co_return link->IsEnabled();
}

// Asks the dock until it is no longer busy, for one 30-second window: the first question at
// once, the others at the whole seconds `askAt` chooses; the main status bar counts down. A
// question that fails because the link is down ends the poll at once.
QCoro::Task<TDockStartUp::DockPoll> TDockStartUp::pollUntilFree(LifeGuard life, PollSpec plan)
{
    DockLinkPort* link = m_core.Link();
    const auto window = m_core.FreeDockWindow;
    // The deadline runs in real time over FreeDockWindow; wholeSecondsLeft maps it onto a
    // 30-second count for the schedule and the status text.
    QDeadlineTimer deadline(window);
    plan.beforeFirst();
    // The first question is the one of the window's first second: a quick "B" is asked again
    // at the next second of the schedule, not at once.
    qint64 lastSecond = wholeSecondsLeft(deadline, window);
    Answer answer = co_await plan.ask(life);
    if (!current(life)) {
        co_return DockPoll::Abandoned;
    }
    if (plan.afterFirst) {
        plan.afterFirst();
    }
    // Only a Busy answer keeps the loop going; Free or LinkDown on the first question skip it.
    bool busy = answer == Answer::Busy;
    while (busy && !deadline.hasExpired()) {
        const qint64 s = wholeSecondsLeft(deadline, window);
        // At most one question per whole second, and only at the seconds askAt picks.
        if (s != lastSecond && plan.askAt(s)) {
            answer = co_await plan.ask(life);
            if (!current(life)) {
                co_return DockPoll::Abandoned;
            }
            if (answer == Answer::LinkDown) {
                break;
            }
            busy = answer == Answer::Busy;
            // A free answer from a link that has since been disabled still counts as busy.
            if (!busy && !link->IsEnabled()) {
                busy = true;
            }
        }
        lastSecond = s;
        // The countdown text is shown only above 10 s; from 10 down the status bar keeps its last
        // text.
        if (busy && s > 10) {
            view()->ShowMainStatus(1, plan.waitingText + QString::number(s) + QStringLiteral(" sec(s)..."));
        }
        view()->SetMainStatusBusyLook(true, true);
        if (!busy) {
            break;
        }
        // The deadline check at the loop head ends the wait once the window has run out, even if
        // askAt matches no further second.
        co_await QCoro::sleepFor(m_core.PollInterval);
        if (!current(life)) {
            co_return DockPoll::Abandoned;
        }
    }
    view()->SetMainStatusBusyLook(false, plan.boldAfter);
    if (answer == Answer::LinkDown) {
        co_return DockPoll::LinkLost;
    }
    // A window that runs out while the dock is still busy gives Busy.
    co_return busy ? DockPoll::Busy : DockPoll::Free;
}

// Wait up to 30 s for the dock to be free: it is enabled again before every question.
QCoro::Task<TDockStartUp::DockPoll> TDockStartUp::waitForFreeDock(LifeGuard life)
{
    DockLinkPort* link = m_core.Link();
    PollSpec plan;
    plan.beforeFirst = [this] { view()->ShowMainStatus(1, QStringLiteral("Checking Dock Status...")); };
    plan.afterFirst = [this] { view()->ShowMainStatus(1, QStringLiteral("Received Dock Status...")); };
    // Each question enables the dock first; a failed enable is LinkDown, and a guard that died
    // during the enable gives Busy, after which pollUntilFree's own guard check returns Abandoned.
    plan.ask = [link](LifeGuard life) -> QCoro::Task<Answer> {
        const bool enabled = co_await link->EnableDock(true);
        if (!life) {
            co_return Answer::Busy;
        }
        if (!enabled) {
            co_return Answer::LinkDown;
        }
        const DockLinkPort::BusyReply reply = co_await link->GetIsDockBusy();
        co_return answerOf(reply);
    };
    // With the first question at once, there are at most four questions: at the start, then at 20,
    // 10 and 0 s left.
    plan.askAt = [](qint64 s) { return s == 20 || s == 10 || s == 0; };
    plan.waitingText = QStringLiteral("Dock is Busy(Instrument Cal), Waiting to Enable ");
    plan.boldAfter = false;
    const DockPoll outcome = co_await pollUntilFree(life, std::move(plan));
    co_return outcome;
}

// Put the dock into slave mode, for up to 30 s.
QCoro::Task<TDockStartUp::DockPoll> TDockStartUp::slaveDock(LifeGuard life)
{
    DockLinkPort* link = m_core.Link();
    PollSpec plan;
    plan.beforeFirst = [this] {
        // Before the first slave request the start-up marks itself as downloading and clears any
        // earlier cancel.
        m_core.SetStartUpDownloading(true);
        m_state.FStartUpCancel = false;
        view()->ShowMainStatus(1, QStringLiteral("Waiting to Slave Dock ") + m_state.FDockSerialText +
                                      QStringLiteral("..."));
    };
    plan.ask = [link](LifeGuard) -> QCoro::Task<Answer> {
        const DockLinkPort::BusyReply reply = co_await link->SetDockMode(true);
        co_return answerOf(reply);
    };
    // The scaled count starts at 29 or 30 and that first second belongs to the first question, so
    // the request is repeated at 25, 20, 15, 10 and 1 s left.
    plan.askAt = [](qint64 s) { return s == 1 || s == 10 || (s >= 15 && s <= 180 && s % 5 == 0); };
    plan.waitingText = QStringLiteral("Dock is Busy(Instrument Cal), Waiting to Slave ");
    plan.boldAfter = true; // the font stays bold
    const DockPoll outcome = co_await pollUntilFree(life, std::move(plan));
    co_return outcome;
}

qint64 TDockStartUp::wholeSecondsLeft(const QDeadlineTimer& deadline, std::chrono::milliseconds window)
{
    // The waits are 30 s windows; a shorter window (tests) is counted in the same 30 seconds.
    const qint64 left = qMax<qint64>(0, deadline.remainingTime());
    // At least 1 so that a zero window does not divide by zero.
    const qint64 span = qMax<qint64>(1, window.count());
    // Scaled and floored: a 3 s window with 1.5 s left gives 1500 * 30000 / 3000 / 1000 = 15; an
    // expired timer gives 0.
    return left * 30000 / span / 1000;
}

QCoro::Task<bool> TDockStartUp::DockStartUp(bool enable, const QString& flashFileName, int pageIndex)
{
    // A new generation invalidates the guards of any earlier start-up still awaiting, so only this
    // run goes on after its awaits.
    m_core.Life().NextGeneration();
    const LifeGuard life = m_core.Life().GenerationGuard();
    // owner follows the controller, not the generation: the error is still shown after a newer
    // start-up has begun, but not once the controller is gone.
    const LifeGuard owner = m_core.Life().Guard();
    bool result = false;
    try {
        result = co_await startUp(life, enable, flashFileName, pageIndex);
    } catch (const std::exception& e) {
        if (owner) {
            m_core.Prompt()->error(className(e) + QStringLiteral(" DockStartUp ") + QString::fromLocal8Bit(e.what()));
        }
        result = false;
    }
    co_return result;
}

QCoro::Task<bool> TDockStartUp::startUp(LifeGuard life, bool enable, const QString& flashFileName,
                                           int pageIndex)
{
    const LifeGuard owner = m_core.Life().Guard();
    // A copy, so the whole start-up works with the settings it began with.
    const DockFrameSettings s = m_core.CurrentSettings();

    // 1-5
    LocalDebugString(QStringLiteral("DockStartUp"), lcFrame());
    m_state.StartUpBegan = QDateTime::currentDateTime();
    BusyCursor cursor(view());
    m_core.LoadVocList();
    view()->ApplySoftwareType(s.SoftwareType);
    m_state.FFrameActive = true;
    m_state.FDockFirmware = QStringLiteral("N/A");
    m_state.gDockStartUpCompleted = false;
    // Stays 3 for the whole start-up; only a configured run that reaches its end sets it back to
    // 0.
    m_state.FRestartState = 3;
    m_state.FPageIndex = pageIndex;
    m_state.FFlashFileName = flashFileName;
    view()->PrepareForStartUp();
    // Minutes to milliseconds, at least one minute: a setting of 0 or below gives 60000 ms.
    m_core.tmr_NetworkActivity.setInterval(qMax(1, s.NetworkVerificationInMinutes) * 60000);
    m_state.FRemovedShown = 0;
    m_state.FMemoryDownload = false;
    UpdateScreenInfo(s.CalNow, s.SkipCal);

    // Without a link the start-up ends false after the frame's fields are reset; the cursor guard
    // restores the cursor.
    if (!m_core.Link()) {
        co_return false;
    }
    DockLinkPort* link = m_core.Link();

    // 6: a network dock is named from its definition by address.
    if (!link->IsUsb() && !link->EthernetAddress().isEmpty()) {
        m_state.FEthernetAddress = link->EthernetAddress();
        m_state.FDockDescription = m_core.DockDescription(false, m_state.FEthernetAddress).alias;
        view()->SetStatusFrameHint(m_state.FDockDescription);
        view()->SetFrameStatusHint(QStringLiteral("Ethernet Address: ") + m_state.FEthernetAddress);
    }

    // 7: an off-line network dock stays a frame; the network supervision retries later.
    if (!enable) {
        cursor.release();
        m_core.tmr_NetworkActivity.start();
        co_return false;
    }

    // 8
    m_state.FPingResult = 2;
    view()->SetLedOn(FrameLed::DockConnectionStatus, true);
    view()->SetLedColor(FrameLed::DockConnectionStatus, Qt::green);
    view()->SetLedBlinking(FrameLed::DockConnectionStatus, false);

    // 9
    const DockPoll free = co_await waitForFreeDock(life);
    // Abandoned returns at once without touching the frame, which may belong to a newer start-up
    // by now.
    if (free == DockPoll::Abandoned) {
        co_return false;
    }
    if (free == DockPoll::LinkLost) {
        reportLinkLost(QStringLiteral("Checking Dock Status"));
    }
    // The downloading mark and the completed flag are both cleared, so the frame shows no finished
    // start-up.
    if (free == DockPoll::Busy || free == DockPoll::LinkLost) {
        m_core.SetStartUpDownloading(false);
        m_state.gDockStartUpCompleted = false;
        co_return false;
    }

    // 10: up to two attempts to read the configuration.
    view()->ShowMainStatus(1, QStringLiteral("Dock Enabled..."));
    bool succeeded = false;
    m_configRead = false;
    // The loop stops after two attempts, once the link is disabled, or after a successful read; a
    // successful read runs the remaining steps, so it is never repeated.
    for (int attempt = 1; attempt <= 2 && link->IsEnabled() && !m_configRead; ++attempt) {
        if (attempt > 1) {
            view()->ShowMainStatus(0, QStringLiteral("Initializing Dock Retry ") + QString::number(attempt));
            co_await QCoro::sleepFor(m_core.RetryPause);
            if (!current(life)) {
                co_return false;
            }
        }
        // DockTimeout is in seconds: 5 becomes 5000 ms.
        link->SetCommandTimeOut(s.DockTimeout * 1000);
        // The instrument's commands wait as long as the settings say.
        m_core.SetInstrumentCommandTimeOut(s.InstrCommandTimeout);
        view()->PrepareConfigurationRead(s.SoftwareType == SoftwareType::Shop || s.SoftwareType == SoftwareType::QC);
        // Reset so that a failed read leaves no earlier serial behind.
        m_state.FDockSerial = 0;
        view()->ShowMainStatus(1, QStringLiteral("Reading Configuration from Dock"));
        const bool read = co_await link->GetConfiguration();
        if (!current(life)) {
            co_return false;
        }
        if (!read) {
            // A failed read tries again if an attempt remains and the link is still enabled.
            continue;
        }
        m_configRead = true;
        const Configured outcome = co_await configuredSteps(life, s);
        if (outcome != Configured::Succeeded) {
            co_return false; // ended early (protocol, slave, link lost, frame gone)
        }
        succeeded = true;
    }

    // 21
    m_state.gDockStartUpCompleted = true;
    if (!succeeded) {
        if (link->IsUsb()) {
            m_core.Prompt()->error(QStringLiteral("Connection Error: A USB dock could not be enabled. Check the status for all "
                                             "USB connected docks and try again."));
        } else {
            m_core.Prompt()->error(QStringLiteral("Connection Error: The dock with address ") + link->EthernetAddress() +
                              QStringLiteral(" could not be enabled! Check the dock status and try again."));
        }
        // The controller went away while the error was showing, so the start-up ends here.
        if (!owner) {
            co_return false;
        }
    } else {
        m_state.StartUpCompleted = QDateTime::currentDateTime();
    }
    cursor.release();
    LocalDebugString(QStringLiteral("DockStartUp END"), lcFrame());
    co_return succeeded;
}

// Steps 11 to 20, after the configuration was read. 1 succeeded, -1 the start-up ends with False.
QCoro::Task<TDockStartUp::Configured> TDockStartUp::configuredSteps(LifeGuard life, const DockFrameSettings& s)
{
    DockLinkPort* link = m_core.Link();

    // 11
    m_state.FDockSerial = link->ConfigSerialNumber();
    const quint16 firmware = link->ConfigFirmwareVersion();
    // The version holds two decimal places: 731 gives "7.31" and 705 gives "7.05".
    m_state.FDockFirmware = QStringLiteral("%1.%2").arg(firmware / 100).arg(firmware % 100, 2, 10, QLatin1Char('0'));
    view()->ShowMainStatus(1, QStringLiteral("Received Configuration  for Dock ") + DockSerialText(m_state.FDockSerial));

    // 12: protocol check.
    const quint8 protocol = link->ConfigProtocolVersion();
    // A mismatch is reported only for this combination; the Shop software type carries on after
    // the message, while every other type ends the start-up uncompleted.
    if (protocol > 1 && firmware >= 729) {
        m_core.Prompt()->error(QStringLiteral("The firmware in dock ") + DockSerialText(m_state.FDockSerial) +
                          QStringLiteral(" is incompatible with the ") + QStringLiteral("Quorra Vexa Express") +
                          QStringLiteral(" PC software (Protocol Version mismatch [Dock: ") + QString::number(protocol) +
                          QStringLiteral(" PC: ") + QString::number(ProgramProtocolVersion) +
                          QStringLiteral("]).  Please visit ") + DownloadAddress +
                          QStringLiteral(" for an PC software upgrade or contact ") + QStringLiteral("Stravik") +
                          QStringLiteral("."));
        if (!current(life)) {
            co_return Configured::Ended;
        }
        if (s.SoftwareType != SoftwareType::Shop) {
            m_state.gDockStartUpCompleted = false;
            co_return Configured::Ended; // the start-up's cursor guard restores the cursor

        }
    }

    // 13: the e-mail settings are always supplied by the PC.
    if (link->GetDockSetting(DockSetting::Enable_Emailing) || s.EmailEnabled) {
        link->SetDockSetting(DockSetting::Enable_Emailing, s.EmailEnabled);
        if (s.EmailEnabled) {
            std::array<quint8, 4> smtp{};
            for (int i = 0; i < 4; ++i) {
                // Each octet is clamped: 300 becomes 255 and -1 becomes 0.
                smtp[i] = quint8(qBound(0, s.SmtpAddress[i], 255));
            }
            link->SetConfigEmail(smtp, fixedBytes(s.EmailRecipient, 50), fixedBytes(s.EmailMessageText, 50));
        }
        const bool written = co_await link->WriteConfiguration();
        if (!current(life)) {
            co_return Configured::Ended;
        }
        if (written) {
            if (m_core.DockConfigUpdated) {
                m_core.DockConfigUpdated();
            }
            view()->ShowMainStatus(1, QStringLiteral("Updating Email Settings on Dock ") +
                                          DockSerialText(m_state.FDockSerial));
        } else {
            // The dock refused them (or did not answer): said in the log and the status bar; the
            // start-up goes on, the dock e-mails with what it held before.
            const QString text = QStringLiteral("Email Settings Update FAILED on Dock ") +
                                 DockSerialText(m_state.FDockSerial) + QStringLiteral(" at ") +
                                 QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"));
            view()->AddLogLine(text);
            view()->ShowMainStatus(1, text);
            LocalDebugString(text);
            // A failed write on a link that is still enabled is only logged; on a disabled link it
            // ends the start-up as lost.
            if (!link->IsEnabled()) {
                reportLinkLost(QStringLiteral("Updating Email Settings"));
                co_return Configured::LinkLost;
            }
        }
    }

    // 14
    view()->SetLedOn(FrameLed::ACPower, true);
    view()->SetLedHint(FrameLed::ACPower, QStringLiteral("Dock Power: AC Adaptor"));
    m_state.FDockSerialText = DockSerialText(m_state.FDockSerial);

    // 15: a serial out of range is asked for; a valid entry goes into the record in memory.
    std::optional<quint32> enteredSerial;
    // Zero, as a missing link or a blank record gives, and anything above 99999 count as out of
    // range.
    if (m_state.FDockSerial == 0 || m_state.FDockSerial > 99999) {
        QString title = QStringLiteral("Dock Serial Number Out of Range");
        QString prompt = QStringLiteral("Please enter the Dock Serial Number and then send the configuration to the Dock");
        QString def = QStringLiteral("00000");
        const std::optional<QString> entry = co_await m_core.Prompt()->inputBox(title, prompt, def);
        if (!current(life)) {
            co_return Configured::Ended;
        }
        if (entry) {
            bool isInt = false;
            const qlonglong value = entry->trimmed().toLongLong(&isInt);
            // Accepted only from 1 to 99999 after trimming, so " 123 " gives 123; any other number
            // shows an error and the frame carries on with the serial it has, and non-numeric text
            // or a cancelled box is ignored.
            if (isInt && value >= 1 && value <= 99999) {
                // Into the record in memory: the user sends it to the dock with the configuration.
                // The frame names the dock by it from now on.
                link->SetConfigSerialNumber(quint32(value));
                enteredSerial = quint32(value);
                m_state.FDockSerial = quint32(value);
                m_state.FDockSerialText = DockSerialText(m_state.FDockSerial);
            } else if (isInt) {
                m_core.Prompt()->error(QStringLiteral(
                    "Invalid Dock Serial Number! Please restart the program to enter the correct serial number"));
                if (!current(life)) {
                    co_return Configured::Ended;
                }
            }
        }
    }

    // 16: the dock name from its definition.
    view()->SetDockPageCaption(QStringLiteral("Dock"));
    const DockDescriptionInfo def = m_core.DockDescription(true, m_state.FDockSerialText);
    m_state.FDockDescription = def.alias;
    // left(24) bounds the stored field, and fieldText stops at its first zero byte.
    const QString stored = fieldText(link->ConfigDockDescription().left(24)).trimmed();
    // Compared as the dock would hold it, so that a name it cannot hold is written once, not at
    // every start.
    const QString alias24 = fieldText(fixedBytes(def.alias, 24)).trimmed();
    // The name is written only where the definition allows updates, and then when the alias is
    // empty (the dock's name is cleared) or differs from the stored one; alias "Bay 1" against a
    // stored "Bay 1" writes nothing.
    const bool writeName = def.updateDockName && (def.alias.isEmpty() || alias24 != stored);
    if (writeName) {
        link->SetConfigDockDescription(def.alias.isEmpty() ? QByteArray(24, '\0') : fixedBytes(def.alias.left(24), 24));
        const bool written = co_await link->WriteConfiguration();
        if (!current(life)) {
            co_return Configured::Ended;
        }
        // A failed write on a link that is still enabled does not stop the start-up, and
        // DockConfigUpdated still runs.
        if (!written && !link->IsEnabled()) {
            reportLinkLost(QStringLiteral("Updating Dock Name"));
            co_return Configured::LinkLost;
        }
        if (m_core.DockConfigUpdated) {
            m_core.DockConfigUpdated();
        }
    } else if (def.alias.isEmpty() && !stored.isEmpty()) {
        m_state.FDockDescription = stored;
    }

    // 17: captions.
    if (m_state.FDockDescription.isEmpty()) {
        // Without a name the caption shows only the serial text in parentheses.
        const QString caption = QStringLiteral("Dock (") + m_state.FDockSerialText + QStringLiteral(")");
        view()->SetDockTab(caption, m_state.FDockDescription);
        view()->SetStatusFrameCaption(caption);
    } else {
        view()->SetDockTab(m_state.FDockDescription + QStringLiteral(" (") + m_state.FDockSerialText + QStringLiteral(")"),
                           m_state.FDockDescription);
        // The status caption cuts the name to 30 characters; the tab shows it whole.
        view()->SetStatusFrameCaption(m_state.FDockDescription.left(30).trimmed() + QStringLiteral(" (") + m_state.FDockSerialText +
                                      QStringLiteral(")"));
    }
    view()->SetStatusFrameHint(m_state.FDockDescription);
    view()->SetDockPageHint(m_state.FDockDescription);

    // 18: the dock's clock from the PC's.
    view()->ShowMainStatus(1, QStringLiteral("Updating Clock on Dock ") + m_state.FDockSerialText);
    const QDateTime now = QDateTime::currentDateTime();
    const bool clockSet = co_await link->SetDateTime(now);
    if (!current(life)) {
        co_return Configured::Ended;
    }
    if (clockSet) {
        view()->ShowMainStatus(1, QStringLiteral("Dock ") + m_state.FDockSerialText + QStringLiteral(" Time Updated at ") +
                                      s.FormatDateTime(now));
    } else {
        view()->ShowMainStatus(1, QStringLiteral("Dock ") + m_state.FDockSerialText + QStringLiteral(" Time Updated Failed!!"));
        // A failed clock update on a link that is still enabled only shows in the status bar.
        if (!link->IsEnabled()) {
            reportLinkLost(QStringLiteral("Updating Clock"));
            co_return Configured::LinkLost;
        }
    }
    m_state.FShutDownDone = false;

    // 19
    const DockPoll slaved = co_await slaveDock(life);
    if (slaved == DockPoll::Abandoned) {
        co_return Configured::Ended;
    }
    if (slaved == DockPoll::Busy || slaved == DockPoll::LinkLost) {
        if (slaved == DockPoll::LinkLost) {
            reportLinkLost(QStringLiteral("Waiting to Slave"));
        }
        m_core.SetStartUpDownloading(false);
        m_state.gDockStartUpCompleted = false;
        // Busy ends as Ended and a lost link as LinkLost; either way the start-up returns false.
        co_return slaved == DockPoll::LinkLost ? Configured::LinkLost : Configured::Ended;
    }

    // 20
    view()->ShowMainStatus(1, QStringLiteral("Dock is Slaved..."));
    view()->ShowMainStatus(1, QStringLiteral("Displaying Configuration for Dock ") + m_state.FDockSerialText);
    if (m_core.ShowDockConfiguration) {
        // Optional step; skipped when no handler is set, and the guard is checked again because
        // the frame may be gone when it returns.
        co_await m_core.ShowDockConfiguration();
        if (!current(life)) {
            co_return Configured::Ended;
        }
    }
    view()->ShowFrameAndSelectTab(m_state.FPageIndex);
    m_core.Host().HideSplash();
    view()->ShowMainStatus(1, QStringLiteral("Checking Dock ") + m_state.FDockSerialText + QStringLiteral(" for Test Records..."));
    if (m_core.DockDownload) {
        co_await m_core.DockDownload();
        if (!current(life)) {
            co_return Configured::Ended;
        }
    }
    // The download reads the configuration again from the dock: the serial entered above stays
    // in the record in memory until the user sends the configuration.
    if (enteredSerial && link->ConfigSerialNumber() != *enteredSerial) {
        link->SetConfigSerialNumber(*enteredSerial);
    }
    // The timer's timeout runs the firmware check, which ends the downloading mark set before the
    // slave request.
    m_core.tmrFlashUpload.start();
    m_state.FViaEthernet = !link->IsUsb();
    view()->ShowFrameStatus(1, m_state.FViaEthernet ? QStringLiteral("ETHERNET") : QStringLiteral("USB"));
    if (m_state.FViaEthernet) {
        m_core.UpdateDockInfo(m_state.FDockSerialText, link->EthernetAddress(), true, true, m_state.FDockDescription);
    } else {
        // A USB dock is registered with the address its configuration holds (as the network
        // set-up writes it: no leading zeros).
        const QString address = TNetworkSupervision::FormatIPAddress(link->ConfigIPAddress());
        m_core.UpdateDockInfo(m_state.FDockSerialText, address, false,
                              link->GetDockSetting(DockSetting::EthernetInstalled), m_state.FDockDescription);
    }
    if (m_state.FViaEthernet && m_state.FFrameActive) {
        // Network supervision runs only for an Ethernet dock whose frame is active.
        m_core.tmr_NetworkActivity.start();
    }
    m_state.FRestartState = 0;
    co_return Configured::Succeeded;
}

void TDockStartUp::tmrFlashUploadTimer()
{
    // Stopped first so that each start-up's check runs once.
    m_core.tmrFlashUpload.stop();
    LocalDebugString(QStringLiteral("tmrFlashUploadTimer"), lcFrame());
    // With no firmware check set, the downloading mark ends at once.
    if (!m_core.FirmwareCheck) {
        m_core.SetStartUpDownloading(false);
        return;
    }
    // Takes the controller as a pointer and a guard, since the spawned task can outlive the frame;
    // the mark is cleared only while the controller still exists.
    auto task = [](TDockController* core, LifeGuard owner, std::function<QCoro::Task<void>()> check) -> QCoro::Task<void> {
        co_await check();
        if (owner) {
            core->SetStartUpDownloading(false);
        }
    };
    // Runs on; the check clears the flag itself, and this makes sure it is cleared at its end.
    Spawn(task(&m_core, m_core.Life().Guard(), m_core.FirmwareCheck), "tmrFlashUploadTimer");
}

} // namespace vx8
