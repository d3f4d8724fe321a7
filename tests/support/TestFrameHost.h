#pragma once

// The services a test builds its dock frames with, as the main window builds the program's: a
// prompter and a host. The host answers from values the test sets and records what the frames
// asked of the main window. Header only: for tests that link the dock frame.
#include "common/DebugSink.h"
#include "common/Prompter.h"
#include "dockframe/DockFrameServices.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vx8::test {

class TestFrameHost : public DockFrameHost
{
public:
    // ---- What the frames read (the test changes them at will; read at every use)
    DockFrameSettings settings;
    records::RecordSettings records;
    TestResultsSettings results;
    records::QCFileSettings qcFile;
    TDBSettings database;
    // Whether the database answered at start-up; unset: whether one is set.
    std::optional<bool> reachable;
    // The dock definitions: every lookup answers `definition` unless `describe` is set.
    DockDescriptionInfo definition;
    std::function<DockDescriptionInfo(bool bySerial, const QString& key)> describe;
    // What a registration answers.
    DockRegistration registration;
    // Null: the program's debug window (none in most tests).
    DebugSink* debug = nullptr;
    QString printer;
    bool askDockFlashUpgrade = true;
    bool showListenFlashNotice = true;

    // ---- What the frames asked of the main window
    struct Registered
    {
        QString serialText;
        QString address;
        bool overEthernet = false;
        bool ethernetInstalled = false;
        QString description;
    };
    QList<Registered> registered;
    QList<QPair<int, QString>> mainStatus;
    bool busyLook = false;
    QList<int> badSerialPages;
    int splashHidden = 0;
    int terminated = 0;
    int configurationsSent = 0;

    QStringList mainStatusTexts(int panel) const
    {
        QStringList out;
        for (const auto& [p, text] : mainStatus) {
            if (p == panel) {
                out << text;
            }
        }
        return out;
    }

    DockFrameSettings FrameSettings() const override { return settings; }
    records::RecordSettings RecordSettings() const override { return records; }
    TestResultsSettings ResultsSettings() const override { return results; }
    records::QCFileSettings QCFileSettings() const override { return qcFile; }
    TDBSettings ResultsDatabase() const override { return database; }
    bool ResultsDatabaseReachable() const override { return reachable.value_or(database.isAssigned()); }
    DockDescriptionInfo DockDescription(bool bySerial, const QString& key) override
    {
        return describe ? describe(bySerial, key) : definition;
    }
    DockRegistration UpdateDockInfo(const QString& serialText, const QString& address, bool overEthernet,
                                    bool ethernetInstalled, const QString& description) override
    {
        registered.append({serialText, address, overEthernet, ethernetInstalled, description});
        return registration;
    }
    void ShowMainStatus(int panel, const QString& text) override { mainStatus.append({panel, text}); }
    void SetMainStatusBusyLook(bool busy, bool) override { busyLook = busy; }
    void OnBadInstrSerial(int pageIndex) override { badSerialPages.append(pageIndex); }
    void HideSplash() override { ++splashHidden; }
    void TerminateApplication() override { ++terminated; }
    QString CertificatePrinter() const override { return printer; }
    DebugSink* DebugWindow() const override { return debug ? debug : DebugSink::program(); }
    bool AskDockFlashUpgrade() const override { return askDockFlashUpgrade; }
    void ClearAskDockFlashUpgrade() override { askDockFlashUpgrade = false; }
    bool ShowListenFlashNotice() const override { return showListenFlashNotice; }
    void ClearListenFlashNotice() override { showListenFlashNotice = false; }
    void DockConfigurationSent() override { ++configurationsSent; }
};

// A silent prompter, a host and the services made of them, for a test's frames.
struct TestFrameServices
{
    TestFrameServices() { prompter.setEcho(false); }
    UnattendedPrompter prompter;
    TestFrameHost host;
    DockFrameServices services{prompter, host};
};

} // namespace vx8::test
