// The Ethernet dialog on a dock link's configuration record: what it shows, what OK writes (and
// what it refuses to write), Cancel, Set Defaults, and the page's handling of its outcome.
#include "TestSupport.h"
#include "common/Prompter.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/DockConfigView.h"
#include "gasconfig/EthernetSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vx8;

namespace {

using Octets4 = std::array<quint8, 4>;
using Octets6 = std::array<quint8, 6>;

// Fills a dock link's record with a known physical address, fixed addresses and a DHCP delay, sets
// the DHCP flag, and marks Ethernet as installed. The tests compare octet by octet against these
// values, e.g. last physical octet 4 and IP 10.1.2.3.
void fillRecord(TCalderwickVX8Dock& link, bool dhcp, int delay)
{
    DockConfigRecord& r = link.DockConfigRecord();
    r.MACAddress = {2, 86, 1, 2, 3, 4};
    r.IPAddress = {10, 1, 2, 3};
    r.SubnetMask = {255, 255, 0, 0};
    r.GatewayAddress = {10, 1, 0, 1};
    // The delay is stored as one byte; rows also pass values such as 7 that the dialog's list does
    // not offer.
    r.DHCPDelay = quint8(delay);
    link.SetUseDHCP(dhcp);
    link.SetEthernetInstalled(true);
}

// The dialog on a dock link whose record fillRecord filled.
struct DialogRig
{
    // The prompter is declared first, so it exists before the link and the dialog that take its
    // address and is destroyed after them.
    UnattendedPrompter prompter;
    TCalderwickVX8Dock link{nullptr, &prompter};
    TfrmEthernetSetup d{nullptr, &prompter};

    DialogRig(bool dhcp, int delay)
    {
        // Echo is turned off, the record is filled, and only then is the link handed to the
        // dialog.
        prompter.setEcho(false);
        fillRecord(link, dhcp, delay);
        d.SetDock(&link);
    }
    // Opens the dialog as the page does for a program of this software type.
    void open(int softwareType)
    {
        // The software type is set before FormShow so that showing the dialog applies it, e.g.
        // whether the physical address can be edited.
        d.SetSoftwareType(softwareType);
        d.FormShow();
        d.FormActivate();
    }
};

// Looks up an edit by its object name, e.g. "edt_IPAddress3". It returns null when no child
// matches, which okWrites reports together with the step text.
QLineEdit* field(TfrmEthernetSetup& d, const QString& name)
{
    return d.findChild<QLineEdit*>(name);
}

} // namespace

class TstEthernetSetup : public QObject
{
    Q_OBJECT
private slots:
    void shown_data();
    void shown();
    void okWrites_data();
    void okWrites();
    void leavingAnEditChecksIt_data();
    void leavingAnEditChecksIt();
    void withoutDockLink();
    void pageActsOnlyOnAcceptedChanges_data();
    void pageActsOnlyOnAcceptedChanges();
    void emailDeliveryLines();
};

void TstEthernetSetup::shown_data()
{
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("macEditable");
    QTest::addColumn<QString>("ip0"); // text of the first IP edit
    QTest::addColumn<QString>("delayText");
    // The software types 10, 100 and 999 match the row names' Normal, SHOP and QC; only 100 leaves
    // the physical address editable.
    QTest::newRow("Normal, fixed address") << 10 << false << 30 << false << "10" << "30";
    QTest::newRow("SHOP: physical address editable") << 100 << false << 120 << true << "10" << "120";
    QTest::newRow("QC: physical address shown only") << 999 << false << 0 << false << "10" << "0";
    QTest::newRow("DHCP: address fields empty") << 10 << true << 60 << false << "" << "60";
    // A delay of 7 is not among the combo entries, so the combo shows 0.
    QTest::newRow("delay not in the list shows 0") << 10 << false << 7 << false << "10" << "0";
}

void TstEthernetSetup::shown()
{
    QFETCH(int, softwareType);
    QFETCH(bool, dhcp);
    QFETCH(int, delay);
    DialogRig rig(dhcp, delay);
    rig.open(softwareType);
    TfrmEthernetSetup& d = rig.d;
    UnattendedPrompter& prompter = rig.prompter;
    QCOMPARE(d.windowTitle(), QStringLiteral("Ethernet Setup"));
    QVERIFY(d.cmd_Cancel->isDefault());
    // Being enabled and being writable must both follow macEditable.
    QTEST(d.edt_PhyAddress[0]->isEnabled(), "macEditable");
    QTEST(!d.edt_PhyAddress[0]->isReadOnly(), "macEditable");
    QCOMPARE(d.edt_PhyAddress[5]->text(), QStringLiteral("4"));
    QTEST(d.edt_IPAddress[0]->text(), "ip0");
    // With DHCP on, the address edits are empty and disabled.
    QCOMPARE(d.edt_IPAddress[0]->isEnabled(), !dhcp);
    QCOMPARE(d.chkUseDHCP->isChecked(), dhcp);
    QTEST(d.cbo_DHCPDelay->currentText(), "delayText");
    QCOMPARE(d.cbo_DHCPDelay->count(), 22);
    // Showing a consistent record raises no prompt.
    QVERIFY(prompter.records().isEmpty());
}

void TstEthernetSetup::okWrites_data()
{
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QStringList>("steps"); // "edit=text", "dhcp", "defaults", "delay=text", "ok", "cancel"
    QTest::addColumn<QString>("answer");    // the answer to the warning
    QTest::addColumn<QString>("result");    // "accepted", "unchanged", "cancelled", "open"
    QTest::addColumn<QList<int>>("mac");
    QTest::addColumn<QList<int>>("ip");
    QTest::addColumn<bool>("dhcpAfter");
    QTest::addColumn<int>("delayAfter");
    QTest::addColumn<QString>("message"); // part of a message that must have been shown, "" none

    const QList<int> mac{2, 86, 1, 2, 3, 4}, ip{10, 1, 2, 3};
    // OK without changes shows no warning, leaves the result Unchanged and raises no prompt at
    // all.
    QTest::newRow("OK without changes") << 10 << false << 30 << QStringList{"ok"} << "Yes" << "unchanged" << mac << ip
                                        << false << 30 << "";
    QTest::newRow("new address accepted")
        << 10 << false << 30 << QStringList{"edt_IPAddress3=77", "ok"} << "Yes" << "accepted" << mac
        << QList<int>{10, 1, 2, 77} << false << 30 << "Changes in Ethernet Setup will not take effect";
    // Answering No to the warning keeps the record, and the result is Unchanged rather than
    // Cancelled.
    QTest::newRow("change declined") << 10 << false << 30 << QStringList{"edt_IPAddress3=77", "ok"} << "No"
                                     << "unchanged" << mac << ip << false << 30 << "WARNING: Changing the Ethernet Setup";
    // With DHCP turned on, OK writes the edited physical address (software type 100) and the new
    // delay. The record's IP address is kept, because the address edits are emptied under DHCP.
    QTest::newRow("DHCP: physical address and delay written, addresses kept")
        << 100 << false << 30 << QStringList{"edt_PhyAddress5=9", "dhcp", "delay=90", "ok"} << "Yes" << "accepted"
        << QList<int>{2, 86, 1, 2, 3, 9} << ip << true << 90 << "";
    // The unlisted delay 7 is shown as 0, and an accepted OK writes that 0 back; a listed value
    // such as 120 survives.
    QTest::newRow("delay 7 written back as 0")
        << 10 << false << 7 << QStringList{"edt_IPAddress3=8", "ok"} << "Yes" << "accepted" << mac
        << QList<int>{10, 1, 2, 8} << false << 0 << "";
    QTest::newRow("delay 120 kept") << 10 << false << 120 << QStringList{"edt_IPAddress3=8", "ok"} << "Yes"
                                    << "accepted" << mac << QList<int>{10, 1, 2, 8} << false << 120 << "";
    // The DHCP click reaches the link at once, so Cancel leaves UseDHCP true while everything else
    // stays as filled.
    QTest::newRow("DHCP checked then Cancel: only DHCP stays")
        << 10 << false << 30 << QStringList{"dhcp", "cancel"} << "Yes" << "cancelled" << mac << ip << true << 30 << "";
    // A bad field stops OK before anything is written, even the valid 77 in another edit. The
    // dialog stays open and DialogResult reads Cancelled.
    QTest::newRow("not a number: nothing written, the dialog stays")
        << 10 << false << 30 << QStringList{"edt_IPAddress1=x", "edt_IPAddress3=77", "ok"} << "Yes" << "open" << mac
        << ip << false << 30 << "One of the values is not numeric or is greater than 255";
    QTest::newRow("above 255: nothing written, the dialog stays")
        << 10 << false << 30 << QStringList{"edt_SubnetMask0=256", "ok"} << "Yes" << "open" << mac << ip << false
        << 30 << "One of the values is not numeric or is greater than 255";
    QTest::newRow("empty field: nothing written")
        << 10 << false << 30 << QStringList{"edtGateIPAddress2=", "ok"} << "Yes" << "open" << mac << ip << false << 30
        << "One of the values is not numeric or is greater than 255";
    // Set Defaults turns DHCP on with a delay of 60 and keeps the IP address. Outside SHOP the
    // physical address is left alone; in SHOP it becomes 2, 86, 88, 0, 0, 0.
    QTest::newRow("Set Defaults outside SHOP keeps the physical address")
        << 10 << false << 30 << QStringList{"defaults", "ok"} << "Yes" << "accepted" << mac << ip << true << 60
        << "This assigns some common default address";
    QTest::newRow("Set Defaults in SHOP sets the vendor prefix")
        << 100 << false << 30 << QStringList{"defaults", "ok"} << "Yes" << "accepted" << QList<int>{2, 86, 88, 0, 0, 0}
        << ip << true << 60 << "";
    QTest::newRow("Set Defaults then DHCP off shows the record's addresses")
        << 10 << false << 30 << QStringList{"defaults", "dhcp", "ok"} << "Yes" << "accepted" << mac << ip << false
        << 60 << "";
}

void TstEthernetSetup::okWrites()
{
    QFETCH(int, softwareType);
    QFETCH(bool, dhcp);
    QFETCH(int, delay);
    QFETCH(QStringList, steps);
    QFETCH(QString, answer);
    DialogRig rig(dhcp, delay);
    // Every prompt containing "WARNING:" receives the row's answer, Yes or No.
    rig.prompter.addRule(QStringLiteral("WARNING:"), answer == QLatin1String("Yes") ? Prompter::Yes : Prompter::No);
    rig.open(softwareType);
    TfrmEthernetSetup& d = rig.d;
    UnattendedPrompter& prompter = rig.prompter;
    TCalderwickVX8Dock& link = rig.link;
    bool ended = false;
    for (const QString& step : steps) {
        if (step == QLatin1String("ok")) {
            d.cmd_OKClick();
            ended = d.ContentText().isEmpty() ? true : ended;
        } else if (step == QLatin1String("cancel")) {
            d.cmd_CancelClick();
        } else if (step == QLatin1String("dhcp")) {
            d.chkUseDHCP->click();
        } else if (step == QLatin1String("defaults")) {
            d.cmd_SetDefaultsClick();
        } else if (step.startsWith(QLatin1String("delay="))) {
            d.cbo_DHCPDelay->setCurrentIndex(d.cbo_DHCPDelay->findText(step.mid(6)));
        } else {
            // Any other step has the form "name=text": the part before the first '=' is the edit's
            // object name and the rest is its new text, which may be empty.
            const int eq = step.indexOf('=');
            QLineEdit* e = field(d, step.left(eq));
            QVERIFY2(e, qPrintable(step));
            e->setText(step.mid(eq + 1));
        }
    }
    Q_UNUSED(ended);
    QFETCH(QString, result);
    // Every row must end with OK or Cancel, or the dialog result would mean nothing.
    const bool finished = steps.contains(QStringLiteral("ok")) || steps.contains(QStringLiteral("cancel"));
    QVERIFY(finished);
    if (result == QLatin1String("accepted")) {
        QCOMPARE(d.DialogResult(), TfrmEthernetSetup::Result::Accepted);
    } else if (result == QLatin1String("unchanged")) {
        QCOMPARE(d.DialogResult(), TfrmEthernetSetup::Result::Unchanged);
    } else {
        // "open": OK refused; "cancelled": Cancel.
        QCOMPARE(d.DialogResult(), TfrmEthernetSetup::Result::Cancelled);
    }
    // The mask and gateway are compared against the filled values in every row, since no step
    // leaves different ones in the record.
    const DockConfigRecord& r = link.DockConfigRecord();
    QFETCH(QList<int>, mac);
    QFETCH(QList<int>, ip);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(int(r.MACAddress[i]), mac[i]);
    }
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(int(r.IPAddress[i]), ip[i]);
    }
    QCOMPARE(r.SubnetMask, (Octets4{255, 255, 0, 0}));
    QCOMPARE(r.GatewayAddress, (Octets4{10, 1, 0, 1}));
    QTEST(link.UseDHCP(), "dhcpAfter");
    QTEST(int(r.DHCPDelay), "delayAfter");
    QFETCH(QString, message);
    // When a message is given, some shown text must contain it. With no message, rows ending
    // Unchanged or Cancelled must have raised no prompt at all, while accepted rows may still show
    // the note.
    if (!message.isEmpty()) {
        bool seen = false;
        for (const QString& t : prompter.texts()) {
            seen = seen || t.contains(message);
        }
        QVERIFY2(seen, qPrintable(prompter.texts().join('|')));
    } else if (result == QLatin1String("unchanged") || result == QLatin1String("cancelled")) {
        QVERIFY(prompter.records().isEmpty());
    }
}

// Leaving an edit accepts only whole numbers from 0 to 255; empty, signed and mixed text fail.
void TstEthernetSetup::leavingAnEditChecksIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("0") << "0" << true;
    QTest::newRow("255") << "255" << true;
    QTest::newRow("256") << "256" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "1a" << false;
    QTest::newRow("negative") << "-1" << false;
}

void TstEthernetSetup::leavingAnEditChecksIt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    DialogRig rig(false, 0);
    TfrmEthernetSetup& d = rig.d;
    UnattendedPrompter& prompter = rig.prompter;
    // The dialog is really shown and activated, because the check runs when focus leaves an edit,
    // and that needs a visible window holding focus.
    d.FormShow();
    d.show();
    d.FormActivate();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.activateWindow();
    d.edt_SubnetMask[2]->setFocus();
    d.edt_SubnetMask[2]->setText(text);
    d.edt_IPAddress[0]->setFocus(); // leaving the edit
    // The code waits for the expected number of prompts, lets events run briefly, and checks again
    // so that a second prompt would be caught.
    QTRY_COMPARE(prompter.records().size(), valid ? 0 : 1);
    QTest::qWait(20);
    QCOMPARE(prompter.records().size(), valid ? 0 : 1);
    if (!valid) {
        QCOMPARE(prompter.texts().first(), QStringLiteral("The address is invalid!  The valid range is 0 to 255"));
        // After the warning, focus goes back to the rejected edit.
        QTRY_VERIFY(d.edt_SubnetMask[2]->hasFocus());
    }
    d.reject();
}

// Without SetDock, opening the dialog reports that the setup could not be read, and OK then ends
// Unchanged.
void TstEthernetSetup::withoutDockLink()
{
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    TfrmEthernetSetup d(nullptr, &prompter);
    d.FormShow();
    d.FormActivate();
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("Could not read Ethernet Address Setup")});
    d.cmd_OKClick();
    QCOMPARE(d.DialogResult(), TfrmEthernetSetup::Result::Unchanged);
}

void TstEthernetSetup::pageActsOnlyOnAcceptedChanges_data()
{
    QTest::addColumn<QString>("action"); // what the user does in the open dialog
    QTest::addColumn<bool>("red");
    QTest::addColumn<QString>("panel");
    QTest::newRow("accepted") << "accept" << true << "Last Action: Configuration Updated";
    QTest::newRow("DHCP checked, cancelled") << "dhcp-cancel" << false << "";
    QTest::newRow("OK without changes") << "ok" << false << "";
}

void TstEthernetSetup::pageActsOnlyOnAcceptedChanges()
{
    QFETCH(QString, action);
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    prompter.addRule(QStringLiteral("WARNING:"), Prompter::Yes);
    TCalderwickVX8Dock link(nullptr, &prompter);
    fillRecord(link, false, 0);
    TDockConfigView view(nullptr, &prompter);
    TfrmEthernetSetup dialog(&view, &prompter);
    bool changed = true; // cleared by an accepted change, untouched otherwise
    bool red = false;
    QString panel;
    // The page reports through Context callbacks; these capture the edited flag, the red status
    // look and the panel 0 text.
    view.Context.SetConfigChanged = [&](bool on) { changed = on; };
    view.Context.SetStatusLook = [&](bool r, bool) { red = r; };
    view.Context.ShowStatus = [&](int p, const QString& t) {
        if (p == 0) {
            panel = t;
        }
    };
    // The page opens the dialog returned here, which is the one the timer drives.
    view.Context.EthernetDialog = [&] { return &dialog; };
    view.SetDock(&link);
    // The single shot fires while cmd_EthernetClick is still running, which is when its clicks
    // reach the open dialog.
    QTimer::singleShot(50, &dialog, [&] {
        if (action == QLatin1String("accept")) {
            dialog.edt_IPAddress[3]->setText(QStringLiteral("99"));
            dialog.cmd_OK->click();
        } else if (action == QLatin1String("dhcp-cancel")) {
            dialog.chkUseDHCP->click();
            dialog.cmd_Cancel->click();
        } else {
            dialog.cmd_OK->click();
        }
    });
    view.cmd_EthernetClick();
    // By the time cmd_EthernetClick returns, the dialog has closed.
    QCOMPARE(dialog.isVisible(), false);
    QTEST(red, "red");
    QTEST(panel, "panel");
    // An accepted change clears the edited flag (the close question does not ask about it).
    QCOMPARE(changed, action != QLatin1String("accept"));
    // Only the accepted action writes 99 into the last IP octet; the other actions leave 3.
    QCOMPARE(link.DockConfigRecord().IPAddress[3], quint8(action == QLatin1String("accept") ? 99 : 3));
    // The DHCP click stays in the link even after Cancel.
    QCOMPARE(link.UseDHCP(), action == QLatin1String("dhcp-cancel"));
}

// Success and failure lines differ in their opening words; the address and time are inserted as
// given.
void TstEthernetSetup::emailDeliveryLines()
{
    QCOMPARE(TDockConfigView::EmailDeliveredLine(true, QStringLiteral("a@b.org"), QStringLiteral("2026-01-02 03:04")),
             QStringLiteral("Email Notification Sent to: a@b.org at 2026-01-02 03:04"));
    QCOMPARE(TDockConfigView::EmailDeliveredLine(false, QStringLiteral("a@b.org"), QStringLiteral("2026-01-02 03:04")),
             QStringLiteral("FAILED: Email Notification to: a@b.org at 2026-01-02 03:04"));
}

QTEST_MAIN(TstEthernetSetup)
#include "tst_ethernetsetup.moc"
