/*
 * A modal dialog that edits a dock's network settings held in the dock link's configuration
 * record: a six-part physical address, three four-part IPv4 addresses, a DHCP check box and a
 * request delay chosen from DHCPDelays. Execute resets the result, FormShow locks or unlocks the
 * physical address by software type, FormActivate copies the record into the widgets and snapshots
 * them with ContentText, and exec then runs the dialog. Each edit is checked when it loses focus,
 * through the event filter and a deferred ValidateEthernetAddress. OK compares ContentText with
 * the snapshot, asks for confirmation and validates every field before writing anything into the
 * record. The DHCP flag is the exception: it goes to the dock the moment the box is clicked.
 */
#include "gasconfig/EthernetSetupDialog.h"

#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/GasSetupFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vx8 {

namespace {
// Builds one narrow, centred edit for a single decimal octet; three characters are enough for 0 to
// 255, and the object name tells the eighteen edits apart.
QLineEdit* octetEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(3);
    e->setMaximumWidth(44);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

// Accepts text only when parseDecimal yields a value from 0 to 255, so "192" gives 192 while
// "256", "-1" and anything parseDecimal rejects give nullopt.
std::optional<int> octet(const QString& text)
{
    const auto v = parseDecimal(text);
    if (!v || *v < 0 || *v > 255) {
        return std::nullopt;
    }
    return int(*v);
}
} // namespace

// Row 0 holds six octet edits and rows 1 to 3 four each, from grid column 1 onward, followed by
// the DHCP box, the delay combo and the buttons. Cancel is the default button and OK is not
// auto-default, so pressing Enter cancels rather than writing changes.
TfrmEthernetSetup::TfrmEthernetSetup(QWidget* parent, Prompter* prompter) : QDialog(parent), m_prompter(prompter)
{
    setObjectName(QStringLiteral("frmEthernetSetup"));
    setWindowTitle(QStringLiteral("Ethernet Setup"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);

    // Each edit gets the dialog as its event filter, which is how eventFilter sees the focus leave
    // it; its name is the row name plus the index, e.g. edt_IPAddress0 to edt_IPAddress3.
    auto addRow = [&](int row, const QString& caption, QLineEdit** edits, int count, const QString& name) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        for (int i = 0; i < count; ++i) {
            edits[i] = octetEdit(name + QString::number(i), this);
            edits[i]->installEventFilter(this);
            grid->addWidget(edits[i], row, 1 + i);
        }
    };
    addRow(0, QStringLiteral("Physical Address"), edt_PhyAddress.data(), 6, QStringLiteral("edt_PhyAddress"));
    addRow(1, QStringLiteral("IP Address"), edt_IPAddress.data(), 4, QStringLiteral("edt_IPAddress"));
    addRow(2, QStringLiteral("Subnet Mask"), edt_SubnetMask.data(), 4, QStringLiteral("edt_SubnetMask"));
    addRow(3, QStringLiteral("Gateway IP Address"), edtGateIPAddress.data(), 4, QStringLiteral("edtGateIPAddress"));

    chkUseDHCP = new QCheckBox(QStringLiteral("Auto Detect (DHCP)"), this);
    chkUseDHCP->setObjectName(QStringLiteral("chkUseDHCP"));
    grid->addWidget(chkUseDHCP, 4, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("DHCP Request Delay"), this), 5, 0);
    cbo_DHCPDelay = new QComboBox(this);
    cbo_DHCPDelay->setObjectName(QStringLiteral("cbo_DHCPDelay"));
    cbo_DHCPDelay->setToolTip(QStringLiteral("Delay in seconds before DHCP request is sent"));
    // A combo index equals a position in DHCPDelays; FormActivate and cmd_OKClick both translate
    // through that index, so the list and the combo must keep the same order.
    for (int d : DHCPDelays) {
        cbo_DHCPDelay->addItem(QString::number(d));
    }
    grid->addWidget(cbo_DHCPDelay, 5, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    cmd_SetDefaults = new QPushButton(QStringLiteral("Set Defaults..."), this);
    cmd_SetDefaults->setObjectName(QStringLiteral("cmd_SetDefaults"));
    cmd_OK = new QPushButton(QStringLiteral("&OK"), this);
    cmd_OK->setObjectName(QStringLiteral("cmd_OK"));
    cmd_Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    cmd_Cancel->setDefault(true);
    cmd_OK->setAutoDefault(false);
    buttons->addWidget(cmd_SetDefaults);
    buttons->addStretch(1);
    buttons->addWidget(cmd_OK);
    buttons->addWidget(cmd_Cancel);
    outer->addLayout(buttons);
    // Fixes the size to the laid-out hint, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    // clicked rather than toggled: setChecked from code does not emit it, so FormActivate's
    // setChecked does not reach the dock, and Set Defaults calls the handler itself.
    connect(chkUseDHCP, &QCheckBox::clicked, this, &TfrmEthernetSetup::chkUseDHCPClick);
    connect(cmd_SetDefaults, &QPushButton::clicked, this, &TfrmEthernetSetup::cmd_SetDefaultsClick);
    connect(cmd_OK, &QPushButton::clicked, this, &TfrmEthernetSetup::cmd_OKClick);
    connect(cmd_Cancel, &QPushButton::clicked, this, &TfrmEthernetSetup::cmd_CancelClick);
}

// Falls back to the shared Prompter when the constructor was given none.
Prompter& TfrmEthernetSetup::prompter() const
{
    return m_prompter ? *m_prompter : Prompter::instance();
}

// The twelve IPv4 edits in a fixed order: indices 0–3 are the IP address, 4–7 the subnet mask and
// 8–11 the gateway; cmd_OKClick relies on this order to split parsed values back into the record.
std::array<QLineEdit*, 12> TfrmEthernetSetup::addressFields() const
{
    std::array<QLineEdit*, 12> all{};
    for (int i = 0; i < 4; ++i) {
        all[size_t(i)] = edt_IPAddress[size_t(i)];
        all[size_t(4 + i)] = edt_SubnetMask[size_t(i)];
        all[size_t(8 + i)] = edtGateIPAddress[size_t(i)];
    }
    return all;
}

// m_result starts as Cancelled, so any ending other than OK reports Cancelled. The dialog is
// centred on the parent's top-level window before exec blocks until finish or the close box ends
// it.
TfrmEthernetSetup::Result TfrmEthernetSetup::Execute()
{
    m_result = Result::Cancelled;
    FormShow();
    FormActivate();
    if (parentWidget()) {
        move(parentWidget()->window()->geometry().center() - rect().center());
    }
    exec();
    return m_result;
}

void TfrmEthernetSetup::FormShow()
{
    LocalDebugString(QStringLiteral("TfrmEthernetSetup.FormShow"));
    m_result = Result::Cancelled;
    // Only software type 100 may edit the physical address; for any other type its edits are
    // disabled and read-only.
    const bool shop = m_softwareType == 100;
    for (QLineEdit* e : edt_PhyAddress) {
        e->setEnabled(shop);
        e->setReadOnly(!shop);
    }
}

void TfrmEthernetSetup::FormActivate()
{
    LocalDebugString(QStringLiteral("TfrmEthernetSetup.FormActivate"));
    // With no dock there is nothing to load, but the snapshot is still taken, so OK on an
    // untouched dialog reports Unchanged.
    if (!m_dock) {
        prompter().inform(QStringLiteral("Could not read Ethernet Address Setup"));
        m_initial = ContentText();
        return;
    }
    const DockConfigRecord& r = m_dock->DockConfigRecord();
    for (int i = 0; i < 6; ++i) {
        edt_PhyAddress[size_t(i)]->setText(QString::number(r.MACAddress[size_t(i)]));
    }
    chkUseDHCP->setChecked(m_dock->UseDHCP());
    fillAddressFields();
    // Looks the record's delay up in DHCPDelays; a value not in the list yields the list's size
    // and falls back to index 0, e.g. a delay of 7 shows 0 while 60 selects index 12.
    const int delay = int(std::find(DHCPDelays.begin(), DHCPDelays.end(), int(r.DHCPDelay)) - DHCPDelays.begin());
    cbo_DHCPDelay->setCurrentIndex(delay < int(DHCPDelays.size()) ? delay : 0);
    // Taken after every widget is filled, so this is the baseline cmd_OKClick compares against.
    m_initial = ContentText();
}

// The address fields as the check box wants them: empty and grey with DHCP, the record's
// values otherwise.
void TfrmEthernetSetup::fillAddressFields()
{
    // With DHCP the edits are disabled, tinted with the Midlight colour and cleared; without it
    // the Base colour returns and the record's values are written back in, which replaces anything
    // typed there.
    const bool dhcp = chkUseDHCP->isChecked();
    const QColor colour = dhcp ? palette().color(QPalette::Midlight) : palette().color(QPalette::Base);
    for (QLineEdit* e : addressFields()) {
        e->setEnabled(!dhcp);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, colour);
        e->setPalette(pal);
        if (dhcp) {
            e->clear();
        }
    }
    if (!dhcp && m_dock) {
        const DockConfigRecord& r = m_dock->DockConfigRecord();
        for (int i = 0; i < 4; ++i) {
            edt_IPAddress[size_t(i)]->setText(QString::number(r.IPAddress[size_t(i)]));
            edt_SubnetMask[size_t(i)]->setText(QString::number(r.SubnetMask[size_t(i)]));
            edtGateIPAddress[size_t(i)]->setText(QString::number(r.GatewayAddress[size_t(i)]));
        }
    }
}

// The fields are refilled after the flag is set, so turning DHCP off shows the record's stored
// addresses, not what was typed earlier.
void TfrmEthernetSetup::chkUseDHCPClick()
{
    LocalDebugString(QStringLiteral("chkUseDHCPClick"));
    if (m_dock) {
        m_dock->SetUseDHCP(chkUseDHCP->isChecked()); // at once, also when the dialog is then cancelled
    }
    fillAddressFields();
}

bool TfrmEthernetSetup::ValidateEthernetAddress(QLineEdit* edit)
{
    // A null edit, a valid octet or a check already showing its warning all pass silently;
    // m_validating keeps the focus changes caused by the message box and by setFocus from starting
    // a second check.
    if (!edit || octet(edit->text()) || m_validating) {
        return true;
    }
    // A disabled field (DHCP) is not the user's to fill.
    if (!edit->isEnabled()) {
        return true;
    }
    m_validating = true;
    QApplication::beep();
    prompter().warn(QStringLiteral("The address is invalid!  The valid range is 0 to 255"));
    edit->setFocus();
    m_validating = false;
    return false;
}

bool TfrmEthernetSetup::eventFilter(QObject* watched, QEvent* event)
{
    // The check runs from a zero-delay timer, after Qt has finished moving the focus; the QPointer
    // guard skips it if the edit was destroyed in the meantime. The event is always passed on and
    // never consumed.
    if (event->type() == QEvent::FocusOut) {
        auto* focus = static_cast<QFocusEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Leaving for another window (the message box itself) is not leaving the edit; neither is
        // Cancel, which discards the edits anyway.
        if (edit && focus->reason() != Qt::ActiveWindowFocusReason && focus->reason() != Qt::PopupFocusReason &&
            !cmd_Cancel->underMouse()) {
            QPointer<QLineEdit> guard(edit);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard) {
                    ValidateEthernetAddress(guard);
                }
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmEthernetSetup::cmd_SetDefaultsClick()
{
    LocalDebugString(QStringLiteral("cmd_SetDefaultsClick"));
    // Only software type 100 gets a physical address: the three VendorPrefix bytes followed by
    // three zeros.
    if (m_softwareType == 100) {
        for (int i = 0; i < 6; ++i) {
            edt_PhyAddress[size_t(i)]->setText(QString::number(i < 3 ? VendorPrefix[size_t(i)] : 0));
        }
    }
    const int ip[4] = {192, 168, 10, 100}, mask[4] = {255, 255, 255, 0}, gate[4] = {192, 168, 10, 1};
    for (int i = 0; i < 4; ++i) {
        edt_IPAddress[size_t(i)]->setText(QString::number(ip[i]));
        edt_SubnetMask[size_t(i)]->setText(QString::number(mask[i]));
        edtGateIPAddress[size_t(i)]->setText(QString::number(gate[i]));
    }
    // Setting the box from code emits no clicked signal, so chkUseDHCPClick is called directly to
    // write the flag to the dock and refill the address fields for DHCP.
    if (!chkUseDHCP->isChecked()) {
        chkUseDHCP->setChecked(true);
        chkUseDHCPClick();
    }
    // findText picks the entry "60", which is index 12 of DHCPDelays.
    cbo_DHCPDelay->setCurrentIndex(cbo_DHCPDelay->findText(QStringLiteral("60")));
    prompter().inform(QStringLiteral("This assigns some common default address for testing the Ethernet connection.  "
                                     "These address should be changed to function within your network.") +
                      QStringLiteral("\r\n\r\n") +
                      QStringLiteral("Unique addresses must be assign to each VX8 Dock or communications problems "
                                     "will result.  Please consult your IT Professional for guidance."));
}

// The text only serves for comparison with the snapshot: the values joined by '|' in a fixed
// order, so any change to an edit, the delay index or the box makes it differ.
QString TfrmEthernetSetup::ContentText() const
{
    QString text;
    for (QLineEdit* e : edt_PhyAddress) {
        text += e->text() + QLatin1Char('|');
    }
    for (QLineEdit* e : addressFields()) {
        text += e->text() + QLatin1Char('|');
    }
    text += QString::number(cbo_DHCPDelay->currentIndex()) + QLatin1Char('|');
    text += chkUseDHCP->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    return text;
}

void TfrmEthernetSetup::cmd_OKClick()
{
    LocalDebugString(QStringLiteral("cmd_OKClick"));
    // An untouched dialog closes as Unchanged without asking and without touching the record.
    if (ContentText() == m_initial) {
        finish(Result::Unchanged);
        return;
    }
    // No is the default answer; declining also closes the dialog, as Unchanged.
    if (!prompter().confirm(QStringLiteral("WARNING: Changing the Ethernet Setup could cause problems with computer "
                                           "network especially if IP Addresses are duplicated!") +
                                QStringLiteral("\r\n") + QStringLiteral("Are you sure you make the changes?"),
                            Prompter::No)) {
        finish(Result::Unchanged);
        return;
    }
    if (m_dock) {
        // Every field is checked before anything is written: a bad one writes nothing at all.
        const bool dhcp = chkUseDHCP->isChecked();
        std::array<int, 6> mac{};
        std::array<int, 12> addresses{};
        bool valid = true;
        // The physical-address edits are parsed even when disabled; the twelve IPv4 edits are
        // skipped under DHCP, where they have been cleared.
        for (int i = 0; i < 6; ++i) {
            const auto v = octet(edt_PhyAddress[size_t(i)]->text());
            valid = valid && v.has_value();
            mac[size_t(i)] = v.value_or(0);
        }
        const auto fields = addressFields();
        for (int i = 0; i < 12 && !dhcp; ++i) {
            const auto v = octet(fields[size_t(i)]->text());
            valid = valid && v.has_value();
            addresses[size_t(i)] = v.value_or(0);
        }
        if (!valid) {
            prompter().error(QStringLiteral("One of the values is not numeric or is greater than 255"));
            return; // the dialog stays open
        }
        // Under DHCP the record keeps its previous IPv4 addresses; only the physical address and
        // the delay are written.
        DockConfigRecord& r = m_dock->DockConfigRecord();
        for (int i = 0; i < 6; ++i) {
            r.MACAddress[size_t(i)] = quint8(mac[size_t(i)]);
        }
        if (!dhcp) {
            for (int i = 0; i < 4; ++i) {
                r.IPAddress[size_t(i)] = quint8(addresses[size_t(i)]);
                r.SubnetMask[size_t(i)] = quint8(addresses[size_t(4 + i)]);
                r.GatewayAddress[size_t(i)] = quint8(addresses[size_t(8 + i)]);
            }
        }
        // The index is clamped into DHCPDelays, so an empty selection (-1) writes the first delay.
        r.DHCPDelay = quint8(DHCPDelays[size_t(qBound(0, cbo_DHCPDelay->currentIndex(), int(DHCPDelays.size()) - 1))]);
    }
    prompter().inform(QStringLiteral("Changes in Ethernet Setup will not take effect unless the configuration is "
                                     "uploaded and dock power is disconnected."));
    finish(Result::Accepted);
}

void TfrmEthernetSetup::cmd_CancelClick()
{
    finish(Result::Cancelled);
}

void TfrmEthernetSetup::finish(Result result)
{
    m_result = result;
    // Accepted maps to QDialog::Accepted, Unchanged and Cancelled to Rejected; done is only called
    // while the dialog is shown, so the result can also be set with no event loop running.
    if (isVisible()) {
        done(result == Result::Accepted ? QDialog::Accepted : QDialog::Rejected);
    }
}

void TfrmEthernetSetup::closeEvent(QCloseEvent* event)
{
    // The close box cancels.
    m_result = Result::Cancelled;
    QDialog::closeEvent(event);
}

} // namespace vx8
