// The dock link's firmware upgrade: the firmware file's header, the programming kernel loaded
// into the dock, and the dock's flash erased, written and restarted.
#include "CalderwickVX8Dock.h"

#include "DockChannel.h"
#include "DockFlashFile.h"

#include "common/Trace.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace vx8 {

namespace {
std::chrono::milliseconds scaledMs(const DockTiming& t, int ms)
{
    // Every flash pause is scaled by flashPauseFactor; e.g. a factor of 0.5 turns 1010 ms into 505
    // ms, and a negative product is clamped to 0.
    return std::chrono::milliseconds(qMax(0, int(ms * t.flashPauseFactor)));
}
} // namespace

bool TCalderwickVX8Dock::ValidateFlashFile()
{
    // The header is read from the file again on each of these three calls.
    const dock::FlashFileHeader h = dock::ReadFlashFileHeader(m_flashFileName);
    // A file that could not be loaded is reported to the user; a loaded but invalid one just
    // yields false.
    if (!h.loaded) {
        showMessage(QStringLiteral("No flash data loaded!"));
        return false;
    }
    return h.valid;
}

int TCalderwickVX8Dock::FlashFileVersion()
{
    const dock::FlashFileHeader h = dock::ReadFlashFileHeader(m_flashFileName);
    if (!h.loaded) {
        showMessage(QStringLiteral("No flash data loaded!"));
        return 0;
    }
    return h.version;
}

QString TCalderwickVX8Dock::FlashFileDateTime()
{
    const dock::FlashFileHeader h = dock::ReadFlashFileHeader(m_flashFileName);
    if (!h.loaded) {
        showMessage(QStringLiteral("No flash data loaded!"));
        return {};
    }
    return QString::fromLatin1(h.dateTimeText);
}

QCoro::Task<bool> TCalderwickVX8Dock::LoadKernel()
{
    LocalDebugString(QStringLiteral("TCalderwickVX8Dock.LoadKernel"), lcDock());
    const LifeGuard life = m_life.Guard();
    // 1
    const bool loading = co_await ExecuteCommand(QByteArrayLiteral("LDK"), dock::ReplyKind::None);
    if (!life || !loading) {
        co_return false;
    }
    // 2: the image of this transport, whole or not at all.
    const QByteArray kernel = dock::KernelImage(USBDevice() == nullptr);
    if (kernel.size() != dock::KernelSize) {
        showMessage(QStringLiteral("No Kernel data loaded!"));
        co_return false;
    }
    const int total = int(kernel.size());
    // 3-5
    co_await SendUserData(kernel.left(dock::KernelFirstBlock));
    if (!life) {
        co_return false;
    }
    // Waits until the user-data queue is empty or the link drops, reporting the kernel size
    // against the bytes still queued.
    while (UserDataBufferCount() >= 1 && IsEnabled()) {
        raise(OnFlashProgress, total, UserDataBufferCount());
        co_await QCoro::sleepFor(scaledMs(m_timing, 10));
        if (!life) {
            co_return false;
        }
    }
    if (!IsEnabled()) {
        co_return false;
    }
    // 6
    co_await QCoro::sleepFor(scaledMs(m_timing, 1010));
    if (!life) {
        co_return false;
    }
    // 7
    const bool programming = co_await ExecuteCommand(QByteArrayLiteral("PGR"), dock::ReplyKind::None);
    if (!life) {
        co_return false;
    }
    if (!programming) {
        showMessage(QStringLiteral("Failed PGR!"));
        co_return false;
    }
    // 8: up to three attempts.
    bool ready = false;
    // LKR is tried at most three times, with a scaled 100 ms pause before the second and third
    // attempts only.
    for (int attempt = 1; attempt <= 3 && !ready; ++attempt) {
        if (attempt > 1) {
            co_await QCoro::sleepFor(scaledMs(m_timing, 100));
            if (!life) {
                co_return false;
            }
        }
        ready = co_await ExecuteCommand(QByteArrayLiteral("LKR"), dock::ReplyKind::None);
        if (!life) {
            co_return false;
        }
    }
    if (!ready) {
        co_return false;
    }
    // 9-12
    const bool sent = co_await SendUserData(kernel.mid(dock::KernelFirstBlock));
    if (!life) {
        co_return false;
    }
    while (UserDataBufferCount() >= 1 && IsEnabled()) {
        raise(OnFlashProgress, total, UserDataBufferCount());
        co_await QCoro::sleepFor(scaledMs(m_timing, 100));
        if (!life) {
            co_return false;
        }
    }
    // A fixed pause after the queue drains, before the final progress report and the link check.
    co_await QCoro::sleepFor(scaledMs(m_timing, 3100));
    if (!life) {
        co_return false;
    }
    raise(OnFlashProgress, total, UserDataBufferCount());
    // 13: a dock that left the link during the pauses has no kernel running.
    if (!sent) {
        showMessage(QStringLiteral("Kernel Loading Error"));
    }
    // Success needs both the whole send and a link still enabled after the pauses.
    co_return sent && IsEnabled();
}

QCoro::Task<dock::FlashResult> TCalderwickVX8Dock::ProgramFlash()
{
    LocalDebugString(QStringLiteral("TCalderwickVX8Dock.ProgramFlash"), lcDock());
    const LifeGuard life = m_life.Guard();
    // 1-2: nothing is sent for a file that is not a whole image for this dock.
    dock::FlashImageCheck file = dock::CheckFlashImage(m_flashFileName);
    if (file.problem == dock::FlashImageProblem::Unreadable || file.problem == dock::FlashImageProblem::WrongSize) {
        showMessage(QStringLiteral("Invalid file size!"));
        co_return dock::FlashResult::Failed;
    }
    if (file.problem == dock::FlashImageProblem::WrongType) {
        showMessage(QStringLiteral("Invalid file type (not for Calderwick VX8)!"));
        co_return dock::FlashResult::Failed;
    }
    const QByteArray image = std::move(file.image);
    // 3
    SetFlashMode(true);
    // The result stays Failed unless the restart command is acknowledged.
    dock::FlashResult result = dock::FlashResult::Failed;
    co_await QCoro::sleepFor(scaledMs(m_timing, 1000));
    if (!life) {
        co_return result;
    }
    const bool erased = co_await ExecuteCommand(QByteArrayLiteral("ERS"), dock::ReplyKind::None);
    if (!life) {
        co_return result;
    }
    if (!erased) {
        showMessage(QStringLiteral("Failed to erase flash!"));
        SetFlashMode(false);
        co_return result;
    }
    // 4
    m_flashAckCount = 0;
    const bool sent = co_await SendUserData(image);
    if (!life) {
        co_return result;
    }
    // 5: the queue drains, or stalls for 200 polls.
    int last = UserDataBufferCount();
    int stall = 0;
    while (UserDataBufferCount() >= 1 && stall < 200 && IsEnabled()) {
        raise(OnFlashProgress, dock::FlashImageSize, UserDataBufferCount());
        co_await QCoro::sleepFor(scaledMs(m_timing, 100));
        if (!life) {
            co_return result;
        }
        const int now = UserDataBufferCount();
        stall = now == last ? stall + 1 : 0;
        last = now;
    }
    // 6: the dock's acknowledgements of the 1024-byte blocks.
    stall = 0;
    // Here stall rises on every poll, so the wait for 1024 acknowledgements is capped at 200 polls
    // whatever arrives.
    while (m_flashAckCount < 1024 && stall < 200 && IsEnabled()) {
        co_await QCoro::sleepFor(scaledMs(m_timing, 100));
        if (!life) {
            co_return result;
        }
        ++stall;
    }
    // 7
    raise(OnFlashProgress, dock::FlashImageSize, UserDataBufferCount());
    // 8
    if (!IsEnabled()) {
        SetFlashMode(false);
        co_return result;
    }
    if (!sent) {
        showMessage(QStringLiteral("Programming Error"));
        SetFlashMode(false);
        co_return result;
    }
    // The restart gets 18 s beyond the normal timeout; the interval is not set back here.
    SetTimerInterval(CommandTimeOut() + 18000);
    const bool restarted = co_await ExecuteCommand(QByteArrayLiteral("RST"), dock::ReplyKind::None);
    if (!life) {
        co_return result;
    }
    if (restarted) {
        // Errors the dock reported on the way are not a clean success.
        result = m_flashError ? dock::FlashResult::ProgrammedWithErrors : dock::FlashResult::Programmed;
        // After a successful restart the link is disabled.
        co_await EnableDock(false);
        if (!life) {
            co_return result;
        }
    }
    // 9
    SetFlashMode(false);
    co_return result;
}

} // namespace vx8
