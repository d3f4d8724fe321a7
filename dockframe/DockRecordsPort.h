#pragma once

#include "records/StoredRecordDownload.h"

#include <QPointer>

#include <functional>

namespace vx8 {

class TCalderwickVX8Dock;

// The dock link as the stored-record download and the record clearing need it. Decoding the
// dump's records leaves the link's own test record (the live test's) as it was.
class DockRecordsPort : public records::StoredRecordsDock
{
public:
    explicit DockRecordsPort(TCalderwickVX8Dock* link);

    // Brings the instrument link on line; nothing set: nothing to do.
    std::function<QCoro::Task<bool>()> OnGoOnLine;
    // A dock firmware verification runs.
    std::function<bool()> OnFirmwareVerifying;
    // Called with the record before every WEE (the frame puts its e-mail settings in).
    std::function<void(DockConfigRecord&)> BeforeWrite;

    QCoro::Task<bool> GoOnLine() override;
    DockConfigRecord Configuration() const override;
    QCoro::Task<bool> GetConfiguration() override;
    QCoro::Task<bool> WriteConfiguration(DockConfigRecord record) override;
    QCoro::Task<std::optional<QList<std::optional<TestRecord>>>> GetTestRecords(int count) override;
    QCoro::Task<bool> ClearTestRecords(int count) override;
    QCoro::Task<bool> SetDockMode(bool slave) override;
    QCoro::Task<bool> SetDateTime(QDateTime value) override;
    bool FirmwareVerifying() const override { return OnFirmwareVerifying && OnFirmwareVerifying(); }

private:
    // Null once the frame and its link are gone: a clearing still running then fails instead of
    // reaching a deleted link.
    QPointer<TCalderwickVX8Dock> m_link;
};

} // namespace vx8
