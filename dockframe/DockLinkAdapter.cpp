/*
 * Implements DockLinkPort by forwarding each call to the dock link held in m_link, so the frame's
 * start-up can run against the port without knowing the transport. Every member checks m_link
 * first and falls back to a neutral value when it is null: false for commands, zero, empty or
 * zero-filled values for record fields, and a reply marked linkDown for the busy queries. The
 * configuration getters and setters work on the link's in-memory record; only GetConfiguration and
 * WriteConfiguration move that record from or to the dock, so a setter reaches the dock only with
 * a later write.
 */
#include "DockLinkAdapter.h"

#include "docklink/CalderwickVX8Dock.h"

namespace vx8 {

DockLinkAdapter::DockLinkAdapter(TCalderwickVX8Dock* link) : m_link(link) {}

bool DockLinkAdapter::IsEnabled() const
{
    // False both when no link is held and when the link reports itself disabled.
    return m_link && m_link->IsEnabled();
}

QCoro::Task<bool> DockLinkAdapter::EnableDock(bool on)
{
    if (!m_link) {
        co_return false;
    }
    // The link can be deleted while the enable command is awaited; the QPointer is then null, so
    // the result becomes false and the deleted object is not touched.
    QPointer<TCalderwickVX8Dock> link = m_link;
    const bool result = co_await link->EnableDock(on);
    co_return link ? result : false;
}

bool DockLinkAdapter::IsUsb() const
{
    // A null link counts as not USB, which the start-up treats as a network dock.
    return m_link && m_link->USBDevice() != nullptr;
}

void DockLinkAdapter::ClearUsbHalted()
{
    // With no ClearHalted handler set, the call does nothing.
    if (ClearHalted) {
        ClearHalted();
    }
}

QString DockLinkAdapter::EthernetAddress() const
{
    return m_link ? m_link->EthernetAddress() : QString();
}

void DockLinkAdapter::SetEthernetAddress(const QString& address)
{
    if (m_link) {
        m_link->SetEthernetAddress(address);
    }
}

void DockLinkAdapter::SetCommandTimeOut(int ms)
{
    if (m_link) {
        m_link->SetCommandTimeOut(ms);
    }
}

QCoro::Task<DockLinkPort::BusyReply> DockLinkAdapter::GetIsDockBusy()
{
    BusyReply reply;
    // The fallback reply is marked down, so the start-up's answerOf maps a missing link to
    // LinkDown rather than to Busy or Free.
    reply.linkDown = true;
    if (!m_link) {
        co_return reply;
    }
    co_return co_await m_link->GetIsDockBusy();
}

QCoro::Task<DockLinkPort::BusyReply> DockLinkAdapter::SetDockMode(bool slave)
{
    BusyReply reply;
    reply.linkDown = true;
    if (!m_link) {
        co_return reply;
    }
    co_return co_await m_link->SetDockMode(slave);
}

QCoro::Task<bool> DockLinkAdapter::GetConfiguration()
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->GetConfiguration();
}

QCoro::Task<bool> DockLinkAdapter::WriteConfiguration()
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->WriteConfiguration();
}

QCoro::Task<bool> DockLinkAdapter::SetDateTime(const QDateTime& value)
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->SetDateTime(value);
}

QCoro::Task<bool> DockLinkAdapter::SetPumpStatus(int speed, int channel)
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->SetPumpStatus(speed, quint8(channel));
}

quint32 DockLinkAdapter::ConfigSerialNumber() const
{
    // Zero without a link; the start-up treats zero as out of range and asks the user for a
    // serial.
    return m_link ? m_link->DockConfigRecord().SerialNumber : 0;
}

void DockLinkAdapter::SetConfigSerialNumber(quint32 serial)
{
    if (m_link) {
        // Changes only the in-memory record; the dock gets the new serial only with a later
        // WriteConfiguration.
        m_link->DockConfigRecord().SerialNumber = serial;
    }
}

quint16 DockLinkAdapter::ConfigFirmwareVersion() const
{
    return m_link ? m_link->DockConfigRecord().FirmwareVersion : 0;
}

quint8 DockLinkAdapter::ConfigProtocolVersion() const
{
    return m_link ? m_link->DockConfigRecord().ProtocolVersion : 0;
}

bool DockLinkAdapter::GetDockSetting(int bit) const
{
    return m_link && m_link->GetDockSetting(bit);
}

void DockLinkAdapter::SetDockSetting(int bit, bool on)
{
    if (m_link) {
        m_link->SetDockSetting(bit, on);
    }
}

QByteArray DockLinkAdapter::ConfigDockDescription() const
{
    return m_link ? m_link->DockConfigRecord().DockDescription : QByteArray(24, '\0');
}

void DockLinkAdapter::SetConfigDockDescription(const QByteArray& bytes24)
{
    if (m_link) {
        // Cut to 24 bytes, then zero-padded back to 24: a 10-byte name gets 14 trailing zeros, a
        // 30-byte one loses its last 6.
        QByteArray b = bytes24.left(24);
        b.append(QByteArray(24 - b.size(), '\0'));
        m_link->DockConfigRecord().DockDescription = b;
    }
}

std::array<quint8, 4> DockLinkAdapter::ConfigIPAddress() const
{
    return m_link ? m_link->DockConfigRecord().IPAddress : std::array<quint8, 4>{};
}

void DockLinkAdapter::SetConfigEmail(const std::array<quint8, 4>& smtp, const QByteArray& recipient50,
                                     const QByteArray& text50)
{
    if (!m_link) {
        return;
    }
    auto& c = m_link->DockConfigRecord();
    c.SMTPAddress = smtp;
    c.EmailRecipient = recipient50;
    c.EmailText = text50;
    // The link fills the e-mail fields before every later write as well.
    auto text = [](const QByteArray& b) {
        // Text runs up to the first zero byte, so "abc" followed by zeros gives "abc"; a field
        // without a zero byte is taken whole.
        const int nul = b.indexOf('\0');
        return QString::fromLatin1(nul < 0 ? b : b.left(nul));
    };
    dock::DockEmailSettings email;
    // The start-up calls this only when its settings enable e-mailing.
    email.Enabled = true;
    email.SMTPAddress = smtp;
    email.Recipient = text(recipient50);
    email.Text = text(text50);
    m_link->SetEmailSettings(email);
}

} // namespace vx8
