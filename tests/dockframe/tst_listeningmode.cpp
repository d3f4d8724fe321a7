// The listening mode against three simulated listening docks (one that does not answer its ping,
// one that stays busy, one with five stored test records) and the real results database of the
// "db" fixture: one query round stores the records and clears them from the dock, marks the other
// two on their panels, shows the counts and the next query; the interval rules; the panels'
// layout.
#include "DbFixtures.h"
#include "PgTestServer.h"
#include "SupervisionRig.h"

#include "common/LedIndicator.h"
#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"
#include "dockframe/ListenDockStatus.h"
#include "dockframe/ListeningMode.h"
#include "docklink/DockFlashFile.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <climits>

using namespace vx8;
using namespace vx8::test;

namespace {

// Colour the OK LED must show after a dock's records are stored.
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// Builds one stored test record with one sensor in slot 0. The hour is zero-padded to two digits,
// so hour 8 gives "2026-02-03T08:00:00". The loop in oneRoundOverThreeDocks passes serials 3001 to
// 3005 with hours 08 to 12, so all five records differ.
QJsonObject storedRecord(int serial, int hour)
{
    return QJsonObject{{"InstrumentSerial", serial},
                       {"TestTime", QStringLiteral("2026-02-03T%1:00:00").arg(hour, 2, 10, QLatin1Char('0'))},
                       {"PassFailFlags", 0x8000},
                       {"InstrumentVersion", 123},
                       {"Sensors", QJsonArray{QJsonObject{{"Slot", 0}, {"SensorSerial", 7001}, {"SensorType", 11}}}}};
}

// The listening frame over the rig's docks; addresses in the panels' order.
struct ListeningRig : SupervisionRig
{
    // Owns the dock tab once addTab takes it; ListeningModeStartUp is handed both the widget and
    // the tab.
    QTabWidget pages;
    QWidget* tab = nullptr;
    // Must be filled before setUpListening: the describe hook and mode().Addresses both read it.
    QStringList addresses;
    // Read into settings at setUpListening, so tests change these two first. The defaults (units
    // 1, interval 10) give the 600000 ms timer that oneRoundOverThreeDocks checks afterwards.
    int units = 1;
    int interval = 10;

    TListeningMode& mode() { return frame->ListeningMode(); }

    // Builds the listening frame. The host's describe hook derives each dock's identity from its
    // place in addresses: index i gets serial 20001 + i, and only index 2 gets the alias "Van 3".
    // An address that is not listed gives i = -1, which sets found to false.
    void setUpListening()
    {
        tab = new QWidget;
        pages.addTab(tab, QStringLiteral("Dock"));
        frame->FFrameActive = false;
        host.describe = [this](bool, const QString& address) {
            const int i = int(addresses.indexOf(address));
            DockDescriptionInfo d;
            d.found = i >= 0;
            d.serial = QStringLiteral("%1").arg(20001 + i);
            d.alias = i == 2 ? QStringLiteral("Van 3") : QString();
            d.address = address;
            return d;
        };
        mode().Addresses = addresses;
        settings.ListeningModeInterval = interval;
        settings.ListeningModeUnits = units;
        // Caps how long a dock may stay busy before the mode gives up on it, so the busy dock's
        // failure falls inside the one-minute wait in round().
        mode().BusyWindow = std::chrono::milliseconds(1000);
        QVERIFY(mode().ListeningModeStartUp(&pages, tab, QString(), status.get(), 0));
    }

    // Runs one query round and reports whether RoundFinished was emitted exactly once. The spy
    // exists before the timer starts, so a round that ends quickly is still counted. The 1 ms
    // interval makes the query fire at once instead of after the configured interval.
    bool round()
    {
        QSignalSpy done(&mode(), &TListeningMode::RoundFinished);
        frame->tmr_ListeningMode->setInterval(1);
        frame->tmr_ListeningMode->start();
        return QTest::qWaitFor([&]() { return done.count() == 1; }, scaled(60000));
    }
};

} // namespace

class TstListeningMode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listenIntervalCal_data();
    void listenIntervalCal();
    void oneRoundOverThreeDocks();
    void unitsWithoutNextQueryText();
    void detailsPanelExpands();
    void upgradeRule_data();
    void upgradeRule();
};

void TstListeningMode::initTestCase()
{
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
}

// Worked rows: minutes are interval times 60000 (5 min gives 300000), hours times 3600000, days
// times 86400000. Units other than 1 to 3, and interval 0, give 600000. 35791 minutes is
// 2147460000, which still fits in an int. 60 days (5184000000) and 35791 hours are beyond an int
// and come back as INT_MAX.
void TstListeningMode::listenIntervalCal_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("ms");
    QTest::newRow("minutes") << 5 << 1 << 300000;
    QTest::newRow("hours") << 2 << 2 << 7200000;
    QTest::newRow("days") << 3 << 3 << 259200000;
    QTest::newRow("other units") << 5 << 4 << 600000;
    QTest::newRow("units 0") << 5 << 0 << 600000;
    QTest::newRow("largest minutes") << 35791 << 1 << 2147460000;
    QTest::newRow("days past a timer's reach") << 60 << 3 << INT_MAX;
    QTest::newRow("hours past a timer's reach") << 35791 << 2 << INT_MAX;
    QTest::newRow("zero") << 0 << 1 << 600000;
}

void TstListeningMode::listenIntervalCal()
{
    QFETCH(int, interval);
    QFETCH(int, units);
    QFETCH(int, ms);
    QCOMPARE(TListeningMode::ListenIntervalCal(interval, units), ms);
}

// The rig's simulated docks begin at address index 21, so sim dock 0 is the busy one on panel 1
// and sim dock 1 holds the records on panel 2. Panel 0's address (index 20) has no simulated dock,
// and the pinger does not answer for it.
void TstListeningMode::oneRoundOverThreeDocks()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    ResultsDatabaseAs dbAs(sdb.settings(), true);
    ListeningRig r;
    QString error;
    QJsonArray records;
    for (int i = 0; i < 5; ++i) {
        records.append(storedRecord(3001 + i, 8 + i));
    }
    // Panel 0: no dock answers there. Panel 1: a dock that stays busy. Panel 2: five records.
    const QJsonObject busy{{"serial", 20002},
                           {"address", testAddress(21)},
                           {"faults", QJsonArray{QJsonObject{{"command", "GST"}, {"kind", "replace"},
                                                             {"hex", "41434B42"}, {"occurrence", 0}}}}};
    const QJsonObject full{{"serial", 20003}, {"address", testAddress(22)}, {"storedRecords", records}};
    QVERIFY2(r.start(QJsonArray{busy, full}, &error, 21), qPrintable(error));
    r.addresses = QStringList{testAddress(20), testAddress(21), testAddress(22)};
    r.pinger->answerAll = false;
    r.pinger->answering = {testAddress(21), testAddress(22)};
    r.setUpListening();
    // One panel per address, in the order of r.addresses.
    QCOMPARE(r.mode().Panels.size(), 3);
    // Every second panel is silver.
    QCOMPARE(r.mode().Panels[1]->gbListenStatus->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    QVERIFY(r.mode().Panels[0]->gbListenStatus->palette().color(QPalette::Window) != QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(r.status->gbDockStatus->title(), QStringLiteral("Listening Mode"));
    // Panel 2's detail line joins serial 20003, its address and alias "Van 3", each separated by
    // three spaces.
    QVERIFY(r.mode().Panels[2]->DetailLines().contains(QStringLiteral("20003   ") + testAddress(22) +
                                                         QStringLiteral("   Van 3")));

    QVERIFY(r.round());

    // The records are in the database and gone from the dock.
    db::Connection c(sdb.adminSettings());
    // Counted over the admin connection to the scratch database, so the rows are checked
    // independently of the results writer.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results")), 5);
    // The stored records were cleared from the dock only after they were stored, which the CLT
    // command in its transcript shows.
    QCOMPARE(r.sim.dock(1)->storedRecords().size(), 0);
    QVERIFY(r.commands(1).contains(QStringLiteral("CLT")));
    TfraListenDockStatus* p0 = r.mode().Panels[0];
    TfraListenDockStatus* p1 = r.mode().Panels[1];
    TfraListenDockStatus* p2 = r.mode().Panels[2];
    QVERIFY(p0->memDLDetails->toPlainText().contains(QStringLiteral(" - FAILED to Connect")));
    // A dock that never answered its ping gets a blinking fault LED.
    QVERIFY(p0->ledFault->isOn() && p0->ledFault->isBlinking());
    QVERIFY(p1->memDLDetails->toPlainText().contains(QStringLiteral(" - Dock Enable FAILED")));
    QVERIFY(p1->ledFault->isOn());
    // commands(0) is the busy dock's transcript; its enable failed, so nothing further was sent to
    // it.
    QVERIFY(!r.commands(0).contains(QStringLiteral("STD"))); // the busy dock is left alone
    QVERIFY2(p2->memDLDetails->toPlainText().contains(QStringLiteral(" - 5 records downloaded")),
             qPrintable(p2->memDLDetails->toPlainText()));
    QVERIFY(p2->memDLDetails->toPlainText().contains(QStringLiteral(" - Eeprom Cleared")));
    // This round's count and the running total agree because this is the first round.
    QCOMPARE(p2->lblRecordsValue->text(), QStringLiteral("5"));
    QCOMPARE(p2->lblTotRecordsValue->text(), QStringLiteral("5"));
    QVERIFY(p2->ledOK->isOn());
    QCOMPARE(p2->ledOK->onColor(), kLime);
    QVERIFY(!p2->ledFault->isOn());
    QCOMPARE(p2->gbListenStatus->title(), QStringLiteral("Van 3 (20003)"));
    QCOMPARE(r.mode().FTotalRecords, 5);
    QVERIFY(r.frame->lblCurrentRecInfo->text().startsWith(QStringLiteral("Next Dock Query at ")));
    QCOMPARE(r.frame->gbDockEepromDownload->title(), QStringLiteral("Waiting for Dock Query..."));
    // Two docks failed: the summary's fault LED blinks.
    QVERIFY(r.status->ledMLFaulted->isOn() && r.status->ledMLFaulted->isBlinking());
    QVERIFY(!r.mode().FFirstListenQuery);
    QVERIFY(r.frame->tmr_ListeningMode->isActive());
    // The timer goes back to the configured rate after the 1 ms round: 10 minutes at units 1 is
    // 600000 ms.
    QCOMPARE(r.frame->tmr_ListeningMode->interval(), 600000);
    QVERIFY(!r.frame->DockLinkEnabled());
}

// With units 4 the next-query text is left out, and the timer falls back to 600000 ms, as in the
// "other units" row of listenIntervalCal.
void TstListeningMode::unitsWithoutNextQueryText()
{
    ListeningRig r;
    QString error;
    QVERIFY2(r.start(QJsonArray{QJsonObject{{"serial", 20011}, {"address", testAddress(30)}}}, &error, 30),
             qPrintable(error));
    r.addresses = QStringList{testAddress(30)};
    r.units = 4;
    r.interval = 3;
    r.setUpListening();
    QVERIFY(r.round());
    QVERIFY(!r.frame->lblCurrentRecInfo->text().contains(QStringLiteral("Next Dock Query at")));
    QCOMPARE(r.frame->tmr_ListeningMode->interval(), 600000);
    // No records: the dock's clock is set and "No Records Available" noted.
    QVERIFY(r.mode().Panels[0]->memDLDetails->toPlainText().contains(QStringLiteral(" - No Records Available")));
    QVERIFY(r.mode().Panels[0]->ledOK->isOn());
}

// The panel is 57 px collapsed and 280 px with details open, with its group box at 270 px. The
// detail memo is hidden while collapsed.
void TstListeningMode::detailsPanelExpands()
{
    TfraListenDockStatus panel;
    QCOMPARE(panel.height(), 57);
    QVERIFY(panel.memDLDetails->isHidden());
    panel.cbDetails->click();
    QCOMPARE(panel.height(), 280);
    QCOMPARE(panel.gbListenStatus->height(), 270);
    QCOMPARE(panel.cbDetails->text(), QStringLiteral("Hide Details..."));
    QVERIFY(!panel.memDLDetails->isHidden());
    panel.cbDetails->click();
    QCOMPARE(panel.height(), 57);
    QCOMPARE(panel.cbDetails->text(), QStringLiteral("Show Details..."));
    // Adding 1010 lines shows the detail list is capped at MaxDetailLines. The oldest lines are
    // dropped, so the newest (1009) is still last. Each stored line carries text before the
    // number, which is why endsWith checks " 1009".
    for (int i = 0; i < 1010; ++i) {
        panel.AddDetailLine(QString::number(i));
    }
    const QStringList lines = panel.DetailLines();
    QCOMPARE(lines.size(), TfraListenDockStatus::MaxDetailLines);
    QVERIFY(lines.last().endsWith(QStringLiteral(" 1009")));
}

// A newer file version always upgrades, and an older one never does, whatever its text. At equal
// versions the texts are compared as byte strings: "2025-01" sorts before "2025-01-01" and so
// needs an upgrade. A dock text of "N/A" never asks for one.
void TstListeningMode::upgradeRule_data()
{
    QTest::addColumn<int>("dockVersion");
    QTest::addColumn<QByteArray>("dockText");
    QTest::addColumn<int>("file");
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<bool>("needed");
    QTest::newRow("newer file") << 756 << QByteArray("2025-01-15") << 801 << QByteArray("2024-01-01") << true;
    QTest::newRow("equal versions, equal texts") << 756 << QByteArray("2025-01-15") << 756 << QByteArray("2025-01-15") << false;
    QTest::newRow("equal versions, newer text") << 756 << QByteArray("2025-01-15") << 756 << QByteArray("2025-01-16") << true;
    QTest::newRow("equal versions, older text") << 756 << QByteArray("2025-01-15") << 756 << QByteArray("2025-01-14") << false;
    QTest::newRow("prefix sorts first") << 756 << QByteArray("2025-01") << 756 << QByteArray("2025-01-01") << true;
    QTest::newRow("older file, any text") << 757 << QByteArray("2000") << 756 << QByteArray("2099") << false;
    QTest::newRow("no dock text") << 756 << QByteArray("N/A") << 756 << QByteArray("2025-01-16") << false;
}

void TstListeningMode::upgradeRule()
{
    QFETCH(int, dockVersion);
    QFETCH(QByteArray, dockText);
    QFETCH(int, file);
    QFETCH(QByteArray, fileText);
    QFETCH(bool, needed);
    QCOMPARE(dock::DockNeedsFirmware(dockVersion, dockText, file, fileText), needed);
}

QTEST_MAIN(TstListeningMode)
#include "tst_listeningmode.moc"
