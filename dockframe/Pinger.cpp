/*
 * Sends one ICMP echo request to an IPv4 address and waits in a coroutine for the matching reply
 * or the deadline. Ping parses the address, opens a non-blocking socket through openSocket, builds
 * the packet with its Internet checksum and sends it. A socket notifier and one single-shot timer
 * then wake a loop that drains the socket and matches replies by sequence, and by identifier too
 * on a raw socket. Each call owns its socket, closed on every return by FdCloser, and bumps
 * m_sequence; a Failed result leaves its reason in m_error.
 */
#include "Pinger.h"

#include "common/AsyncWake.h"
#include "common/Trace.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace vx8 {

namespace {
// Ones'-complement sum of big-endian 16-bit words, where an odd last byte counts as a high byte.
// Carries are folded back until the sum fits in 16 bits: 0x1FFFE becomes 0xFFFF, whose complement
// is 0.
quint16 checksum(const unsigned char* data, int len)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < len; i += 2) {
        sum += quint32(data[i] << 8 | data[i + 1]);
    }
    if (len & 1) {
        sum += quint32(data[len - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return quint16(~sum);
}

// Closes the descriptor when Ping's scope ends, so every co_return releases the socket; a negative
// descriptor is left alone.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};
} // namespace

Pinger::Pinger(QObject* parent) : QObject(parent) {}
Pinger::~Pinger() = default;

// Tries the unprivileged ICMP datagram socket first and falls back to a raw socket. *raw tells the
// caller which one it got, because the reply layout differs; when both fail the result is negative
// and errno comes from the raw attempt.
int Pinger::openSocket(bool* raw)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    *raw = false;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        *raw = true;
    }
    return fd;
}

QCoro::Task<Pinger::Status> Pinger::Ping(QString address, int dataSize, int timeoutMs)
{
    QPointer<Pinger> self(this);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.trimmed().toLatin1().constData(), &to.sin_addr) != 1) {
        m_error = QStringLiteral("not an IPv4 address: ") + address;
        co_return Status::Failed;
    }
    bool raw = false;
    FdCloser sock{openSocket(&raw)};
    if (sock.fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        co_return Status::Failed;
    }
    // Clamping keeps the packet between 8 and 1032 bytes, well inside the 2048-byte receive buffer
    // even with an IP header in front.
    dataSize = qBound(0, dataSize, 1024);
    const quint16 id = quint16(::getpid() ^ quintptr(this));
    const quint16 seq = ++m_sequence;
    QByteArray packet(8 + dataSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(packet.data());
    p[0] = ICMP_ECHO;
    p[4] = id >> 8;
    p[5] = id & 0xFF;
    p[6] = seq >> 8;
    p[7] = seq & 0xFF;
    for (int i = 0; i < dataSize; ++i) {
        p[8 + i] = quint8('a' + i % 23);
    }
    // Computed while the checksum field (bytes 2 and 3) is still zero, as the checksum requires.
    const quint16 sum = checksum(p, packet.size());
    p[2] = sum >> 8;
    p[3] = sum & 0xFF;
    if (::sendto(sock.fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        co_return errno == ENETUNREACH || errno == EHOSTUNREACH ? Status::Unreachable : Status::Failed;
    }

    QDeadlineTimer deadline(timeoutMs);
    QSocketNotifier notifier(sock.fd, QSocketNotifier::Read);
    // One timer wakes the wait: at the deadline, or at once when the socket has data.
    QTimer waker;
    waker.setSingleShot(true);
    QObject::connect(&notifier, &QSocketNotifier::activated, &waker, [&waker]() { waker.start(0); });
    // A Pinger that goes (with its owner) ends the wait at once; the result is then Failed.
    QObject::connect(this, &QObject::destroyed, &waker, [&waker]() { waker.start(0); });
    while (true) {
        unsigned char buf[2048];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n > 0 && from.sin_addr.s_addr == to.sin_addr.s_addr) {
            // A raw socket hands over the IP header too; a datagram socket only the ICMP message
            // (and rewrites the identifier, so only the sequence is compared there).
            int off = 0;
            if (raw) {
                // The IPv4 header length is counted in 32-bit words: 0x45 gives 5 × 4 = 20 bytes
                // to skip.
                off = (buf[0] & 0x0F) * 4;
            }
            if (n >= off + 8) {
                const unsigned char* icmp = buf + off;
                const quint16 rid = quint16(icmp[4] << 8 | icmp[5]);
                const quint16 rseq = quint16(icmp[6] << 8 | icmp[7]);
                if (rseq == seq && (!raw || rid == id)) {
                    if (icmp[0] == ICMP_ECHOREPLY) {
                        co_return Status::Success;
                    }
                    if (icmp[0] == ICMP_DEST_UNREACH) {
                        co_return Status::Unreachable;
                    }
                }
            }
            continue; // not ours: read on
        }
        if (n > 0) {
            continue;
        }
        // Nothing was readable, so time out only once the deadline has passed.
        if (deadline.hasExpired()) {
            co_return Status::TimedOut;
        }
        // At least 1 ms, so the wait always ends in a timeout that runs the drain and the deadline
        // check again.
        waker.start(int(qMax<qint64>(1, deadline.remainingTime())));
        co_await nextTimeout(waker);
        // The destroyed signal fired the waker, so no member may be touched any more.
        if (!self) {
            co_return Status::Failed;
        }
    }
}

} // namespace vx8
