/*
 * Builds one dock frame's logic. The constructor sets up the timers and starts the worker with
 * channel 1 disabled and no work. It then makes the pinger and the parts, each bound to this
 * controller. Most methods forward to the host, the start-up part or the VOC loader, and show any
 * problem the host reports in the view's status bar. The destructor ends the lifetime before
 * stopping the worker, so no job runs while the parts are torn down.
 */
#include "DockController.h"

#include "DockEventHandlers.h"
#include "DockStartUp.h"
#include "DockTrafficWriter.h"
#include "NetworkSupervision.h"
#include "Pinger.h"
#include "VocListLoader.h"

#include "common/DebugSink.h"
#include "instrument/Kor7.h"
#include "common/Trace.h"

namespace vx8 {

// The serial is zero-padded to five digits: 42 gives "00042". A serial of six or more digits, such
// as 123456, does not fit and gives "INVLD".
QString DockSerialText(quint64 serial)
{
    const QString text = QStringLiteral("%1").arg(serial, 5, 10, QLatin1Char('0'));
    return text.size() > 5 ? QStringLiteral("INVLD") : text;
}

TDockController::TDockController(TDockFrameState& state, DockFrameView* view, const DockFrameServices& services,
                                 QObject* parent)
    : QObject(parent), m_state(state), m_view(view), m_services(services), m_worker(std::make_unique<TGenericThread>())
{
    LocalDebugString(QStringLiteral("Create"), lcFrame());
    // The firmware-check timer fires once, 500 ms after it is started. The network timer keeps its
    // default repeating mode, every 60 s.
    tmrFlashUpload.setInterval(500);
    tmrFlashUpload.setSingleShot(true);
    tmr_NetworkActivity.setInterval(60000);
    // The worker starts with no tick work and channel 1 off, so the test cycle does not run until
    // ResumeTick enables it.
    m_worker->Work1 = nullptr;
    m_worker->SetEnabled1(false);
    m_worker->start();
    m_ping = new Pinger(this);
    m_ping->setObjectName(QStringLiteral("FPing"));
    // The parts are made last, so the worker, timers and pinger already exist when each one takes
    // this controller.
    m_startUp = std::make_unique<TDockStartUp>(*this);
    m_events = std::make_unique<TDockEventHandlers>(*this);
    m_traffic = std::make_unique<TDockTrafficWriter>(*this);
    m_vocLoader = std::make_unique<TVocListLoader>(*this);
    m_network = std::make_unique<TNetworkSupervision>(*this);
}

// The delegated constructor is given a new state. The body hands that state to m_ownState, which
// is declared first and so is destroyed after every part that uses the state.
TDockController::TDockController(DockFrameView* view, const DockFrameServices& services, QObject* parent)
    : TDockController(*new TDockFrameState, view, services, parent)
{
    m_ownState.reset(&m_state);
}

TDockController::~TDockController()
{
    // Never destroyed under a running job: stop the worker and wait for its job to end.
    m_life.End();
    m_worker->StopAndWait(-1);
    m_network.reset();
    m_vocLoader.reset();
}

DockFrameSettings TDockController::CurrentSettings() const
{
    return Host().FrameSettings();
}

void TDockController::SetInstrument(TKor7* kor7)
{
    m_instrument = kor7;
}

void TDockController::SetInstrumentCommandTimeOut(int seconds)
{
    if (m_instrument) {
        m_instrument->SetCmdTimeOut(seconds);
    }
}

DockDescriptionInfo TDockController::DockDescription(bool bySerial, const QString& key)
{
    DockDescriptionInfo d = Host().DockDescription(bySerial, key);
    // A problem goes to panel 2 only when a view is set. The description is returned either way.
    if (!d.problem.isEmpty() && m_view) {
        m_view->ShowFrameStatus(2, d.problem);
    }
    return d;
}

bool TDockController::UpdateDockInfo(const QString& serialText, const QString& address, bool overEthernet,
                                     bool ethernetInstalled, const QString& description)
{
    // The registration's problem is shown like the description's; only whether the stored serial
    // changed is returned.
    const DockRegistration r = Host().UpdateDockInfo(serialText, address, overEthernet, ethernetInstalled, description);
    if (!r.problem.isEmpty() && m_view) {
        m_view->ShowFrameStatus(2, r.problem);
    }
    return r.serialChanged;
}

void TDockController::SetStartUpDownloading(bool on)
{
    // The signal is emitted only on a real change, so setting the same value again is silent.
    if (m_startUpDownloading == on) {
        return;
    }
    m_startUpDownloading = on;
    emit StartUpDownloadingChanged(on);
}

void TDockController::ResumeTick()
{
    m_worker->SetEnabled1(true);
}

QCoro::Task<bool> TDockController::DockEnable()
{
    return m_startUp->DockEnable();
}

QCoro::Task<bool> TDockController::DockStartUp(bool enable, const QString& flashFileName, int pageIndex)
{
    return m_startUp->DockStartUp(enable, flashFileName, pageIndex);
}

void TDockController::UpdateScreenInfo(const QString& calNow, const QString& skipCal)
{
    m_startUp->UpdateScreenInfo(calNow, skipCal);
}

TVocList& TDockController::VocList()
{
    return m_vocLoader->List();
}

void TDockController::LoadVocList()
{
    m_vocLoader->LoadVocList();
}

bool TDockController::VocListLoading() const
{
    return m_vocLoader->Loading();
}

DebugSink* TDockController::DebugWindow() const
{
    return Host().DebugWindow();
}

void TDockController::WriteDebugLine(const QString& line, bool capped)
{
    // The sink may be null when the host has no debug window; AppendDebugLine receives it as it
    // is.
    AppendDebugLine(DebugWindow(), line, capped);
}

} // namespace vx8
