// The dock's transports: its two TCP servers (control and data) or its in-process USB device,
// accepting and closing sessions, and writing to them.
#include "SimDock.h"

#include "SimBytes.h"
#include "SimServer.h"
#include "SimUsbDevice.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace vx8::sim {

bool SimDock::start(QString* error)
{
    if (!m_usb && !isLoopbackV4(m_address)) {
        if (error) {
            *error = QStringLiteral("dock %1: address %2 is not a loopback address (127.0.0.0/8); refused")
                         .arg(m_serial)
                         .arg(m_address.toString());
        }
        return false;
    }
    bool ok = true;
    // startServers reports failure through ok, which starts true and is cleared only when a listen
    // fails.
    startServers(error, &ok);
    if (!ok) {
        return false;
    }
    m_started = true;
    m_vanished = false;
    m_sinceStart.start();
    m_timelineIndex = 0;
    scheduleTimeline();
    return true;
}

void SimDock::startServers(QString* error, bool* ok)
{
    // A USB dock attaches to the virtual bus instead of opening servers; this path cannot fail.
    if (m_usb) {
        VirtualUsbBus::instance().attach(m_usb.get());
        return;
    }
    m_ctlServer = new QTcpServer(this);
    m_dataServer = new QTcpServer(this);
    // If the control server cannot listen, the data server is never asked to.
    if (!m_ctlServer->listen(m_address, m_ctlPortWanted) ||
        !m_dataServer->listen(m_address, m_dataPortWanted)) {
        if (error) {
            // If the control server is listening, the data server is the one that failed. The
            // message names the port that was refused and that server's error.
            QTcpServer* bad = m_ctlServer->isListening() ? m_dataServer : m_ctlServer;
            *error = QStringLiteral("dock %1: cannot listen on %2:%3: %4")
                         .arg(m_serial)
                         .arg(m_address.toString())
                         .arg(bad == m_ctlServer ? m_ctlPortWanted : m_dataPortWanted)
                         .arg(bad->errorString());
        }
        // Both servers are deleted even if one was listening, so a failed start leaves both
        // pointers null and nothing half open.
        delete m_ctlServer;
        delete m_dataServer;
        m_ctlServer = m_dataServer = nullptr;
        *ok = false;
        return;
    }
    // A dock that comes back (after vanishing or a restart) listens on the same ports again.
    m_ctlPortWanted = m_ctlServer->serverPort();
    m_dataPortWanted = m_dataServer->serverPort();
    connect(m_ctlServer, &QTcpServer::newConnection, this, [this] { acceptConnection(SimChannel::Control); });
    connect(m_dataServer, &QTcpServer::newConnection, this, [this] { acceptConnection(SimChannel::Data); });
}

void SimDock::dropTransport()
{
    for (QTcpSocket* s : {m_ctl, m_data}) {
        if (s) {
            // Each session is cut off from the dock before it is aborted, so its disconnected
            // handler does not run into a dock that is being torn down. deleteLater is used
            // because this may run inside that session's own signal.
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    }
    m_ctl = m_data = nullptr;
    for (QTcpServer* srv : {m_ctlServer, m_dataServer}) {
        if (srv) {
            srv->close(); // stops listening now; freed once the event loop is back
            srv->disconnect(this);
            srv->deleteLater();
        }
    }
    m_ctlServer = m_dataServer = nullptr;
    // Partial input and held-back output belong to the closed sessions and would leak into the
    // next one if kept.
    m_ctlBuf.clear();
    m_dataBuf.clear();
    m_held[0].clear();
    m_held[1].clear();
}

void SimDock::stop()
{
    m_started = false;
    ++m_generation;
    m_stepTimer.stop();
    m_timelineTimer.stop();
    dropTransport();
    delete m_udp;
    m_udp = nullptr;
    if (m_usb) {
        VirtualUsbBus::instance().detach(m_usb.get());
    }
}

quint16 SimDock::controlPort() const
{
    // While not listening, this reports the port the next start will ask for.
    return m_ctlServer ? m_ctlServer->serverPort() : m_ctlPortWanted;
}
quint16 SimDock::dataPort() const
{
    return m_dataServer ? m_dataServer->serverPort() : m_dataPortWanted;
}
int SimDock::activeTimers() const
{
    int n = 0;
    for (const QTimer* t : {&m_ctlGap, &m_dataGap, &m_heldTimer[0], &m_heldTimer[1], &m_stepTimer, &m_timelineTimer}) {
        n += t->isActive() ? 1 : 0;
    }
    return n;
}

bool SimDock::controlConnected() const
{
    // For a USB dock both channels count as connected exactly when the device is attached.
    return m_usb ? m_usb->attached() : (m_ctl && m_ctl->state() == QAbstractSocket::ConnectedState);
}
bool SimDock::dataConnected() const
{
    return m_usb ? m_usb->attached() : (m_data && m_data->state() == QAbstractSocket::ConnectedState);
}

QTcpSocket*& SimDock::socketFor(SimChannel ch)
{
    // Returns a reference so callers can replace or clear a channel's session slot directly.
    return ch == SimChannel::Control ? m_ctl : m_data;
}

void SimDock::acceptConnection(SimChannel ch)
{
    QTcpServer* srv = ch == SimChannel::Control ? m_ctlServer : m_dataServer;
    // Drains every pending connection for one newConnection signal; each one is either rejected or
    // becomes the channel's current session.
    while (QTcpSocket* s = srv->nextPendingConnection()) {
        // The dock owns its sessions: a server closed under them (the dock vanishing from inside
        // a session's own handler) must not free them there.
        s->setParent(this);
        if (!isLoopbackV4(s->peerAddress())) {
            s->abort();
            s->deleteLater();
            continue;
        }
        QTcpSocket*& cur = socketFor(ch);
        if (cur) {
            // The dock serves one PC: the newest session replaces the old one, whose control
            // session is told so ("EVTC") before it is closed.
            note(QStringLiteral("second %1 connection: the first is closed").arg(channelName(ch)), ch);
            // EVTC goes only on the control channel and only while the old session is still
            // connected. It is recorded in the transcript like any other output.
            if (ch == SimChannel::Control && cur->state() == QAbstractSocket::ConnectedState) {
                m_server->transcript().add(m_serial, channelName(ch), QStringLiteral("out"), "EVTC");
                cur->write("EVTC");
            }
            // Once the old session is cut off from the dock, its own disconnected handler no
            // longer runs. That is why an explicit deleteLater is connected below instead.
            cur->disconnect(this);
            // An already closed socket is freed at once. Otherwise it is freed when its graceful
            // disconnect completes, which gives a pending EVTC the chance to go out first.
            if (cur->state() == QAbstractSocket::UnconnectedState) {
                cur->deleteLater();
            } else {
                connect(cur, &QTcpSocket::disconnected, cur, &QObject::deleteLater);
                cur->disconnectFromHost();
            }
            if (ch == SimChannel::Control) {
                m_ctlBuf.clear();
            } else {
                m_dataBuf.clear();
            }
        }
        cur = s;
        // Each reply and event leaves as it is written, as the dock's own packets do: none waits
        // to be merged with the next (the PC reads at most ten events from one chunk).
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        note(QStringLiteral("%1 connected from %2:%3")
                 .arg(channelName(ch), s->peerAddress().toString())
                 .arg(s->peerPort()),
             ch);
        connect(s, &QTcpSocket::readyRead, this, [this, s, ch] {
            // Ignores input from a session that has been replaced but is still closing.
            if (socketFor(ch) == s) {
                receive(ch, s->readAll());
            }
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s, ch] {
            // Only the current session clears the slot, held output and buffer; a replaced one is
            // just freed.
            if (socketFor(ch) == s) {
                note(QStringLiteral("%1 closed").arg(channelName(ch)), ch);
                socketFor(ch) = nullptr;
                m_held[int(ch)].clear();
                if (ch == SimChannel::Control) {
                    m_ctlBuf.clear();
                } else {
                    m_dataBuf.clear();
                }
            }
            s->deleteLater();
        });
    }
}

void SimDock::closeChannel(SimChannel ch)
{
    note(QStringLiteral("closing the %1 channel").arg(channelName(ch)), ch);
    if (m_usb) {
        // A USB dock has no separate sessions: closing a channel unplugs it.
        vanish();
        return;
    }
    if (QTcpSocket* s = socketFor(ch)) {
        // A graceful close: the disconnected handler set up in acceptConnection then clears the
        // slot and the buffers.
        s->disconnectFromHost();
    }
}

void SimDock::write(SimChannel ch, const QByteArray& bytes)
{
    const int c = int(ch);
    // Held-back bytes for this channel go out first, joined with the new ones in a single write.
    // Their timer is stopped so they are not sent a second time.
    if (!m_held[c].isEmpty()) {
        m_heldTimer[c].stop();
        const QByteArray joined = m_held[c] + bytes;
        m_held[c].clear();
        writeNow(ch, joined);
        return;
    }
    writeNow(ch, bytes);
}

void SimDock::writeNow(SimChannel ch, const QByteArray& bytes)
{
    // Nothing leaves a dock that has vanished. Empty writes are skipped, so the transcript gets no
    // empty entries.
    if (m_vanished || bytes.isEmpty()) {
        return;
    }
    if (m_usb) {
        if (!m_usb->attached()) {
            return;
        }
        m_server->transcript().add(m_serial, channelName(ch), QStringLiteral("out"), bytes);
        // In toHost's first argument, the control channel is 2 and the data channel is 1.
        m_usb->toHost(ch == SimChannel::Control ? 2 : 1, bytes);
        return;
    }
    QTcpSocket* s = socketFor(ch);
    // Bytes for a channel with no connected session are dropped rather than queued; only a note
    // records the loss.
    if (!s || s->state() != QAbstractSocket::ConnectedState) {
        note(QStringLiteral("nothing connected: %1 bytes not sent").arg(bytes.size()), ch);
        return;
    }
    m_server->transcript().add(m_serial, channelName(ch), QStringLiteral("out"), bytes);
    s->write(bytes);
    // flush hands the bytes to the socket now instead of waiting for the event loop, in line with
    // the no-merging option set in acceptConnection.
    s->flush();
}

void SimDock::sendEvent(char code, const QByteArray& payload)
{
    // An event is "EVT", one code byte and the payload on the control channel; code 'C' with no
    // payload gives "EVTC", the notice acceptConnection sends to a replaced session.
    write(SimChannel::Control, QByteArray("EVT") + code + payload);
}

} // namespace vx8::sim
