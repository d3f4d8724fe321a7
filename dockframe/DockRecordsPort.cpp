/*
 * Adapts the dock link to the records StoredRecordsDock interface. Each command fails with false
 * or nullopt once the link is gone, and going on line and the firmware-verifying state come from
 * callbacks the owner sets. Writes pass the record through BeforeWrite and into the link before
 * sending it; the dump is decoded through the link's single test record, which is saved and
 * restored around the loop.
 */
#include "DockRecordsPort.h"

#include "docklink/CalderwickVX8Dock.h"

namespace vx8 {

DockRecordsPort::DockRecordsPort(TCalderwickVX8Dock* link) : m_link(link)
{
}

QCoro::Task<bool> DockRecordsPort::GoOnLine()
{
    // No handler set: on line already counts as done.
    if (!OnGoOnLine) {
        co_return true;
    }
    co_return co_await OnGoOnLine();
}

DockConfigRecord DockRecordsPort::Configuration() const
{
    return m_link ? m_link->DockConfigRecord() : DockConfigRecord{};
}

QCoro::Task<bool> DockRecordsPort::GetConfiguration()
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->GetConfiguration();
}

QCoro::Task<bool> DockRecordsPort::WriteConfiguration(DockConfigRecord record)
{
    if (!m_link) {
        co_return false;
    }
    if (BeforeWrite) {
        BeforeWrite(record);
    }
    m_link->DockConfigRecord() = record;
    co_return co_await m_link->WriteConfiguration();
}

QCoro::Task<std::optional<QList<std::optional<TestRecord>>>> DockRecordsPort::GetTestRecords(int count)
{
    if (!m_link) {
        co_return std::nullopt;
    }
    const bool ok = co_await m_link->GetTestRecords();
    if (!ok) {
        co_return std::nullopt;
    }
    // Saved because each LoadRecord overwrites it.
    const TestRecord live = m_link->TestRecord();
    QList<std::optional<TestRecord>> out;
    for (int i = 0; i < count; ++i) {
        // A failed index gives nullopt, so the list has count entries: count 3 with index 1
        // failing gives record, nullopt, record.
        if (m_link->LoadRecord(i)) {
            out.append(m_link->TestRecord());
        } else {
            out.append(std::nullopt);
        }
    }
    m_link->TestRecord() = live;
    co_return out;
}

QCoro::Task<bool> DockRecordsPort::ClearTestRecords(int count)
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->ClearTestRecords(count);
}

QCoro::Task<bool> DockRecordsPort::SetDockMode(bool slave)
{
    if (!m_link) {
        co_return false;
    }
    const dock::BusyReply reply = co_await m_link->SetDockMode(slave);
    co_return reply.acknowledged;
}

QCoro::Task<bool> DockRecordsPort::SetDateTime(QDateTime value)
{
    if (!m_link) {
        co_return false;
    }
    co_return co_await m_link->SetDateTime(value);
}

} // namespace vx8
