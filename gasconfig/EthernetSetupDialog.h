#pragma once

// "Ethernet Setup": the network settings of a dock (physical address, IPv4 address, mask,
// gateway, DHCP and its request delay) edited in the dock link's configuration record in memory.
// They reach the dock only with the next "Set Config", and the dock applies them after a power
// cycle.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vx8 {

class Prompter;
class TCalderwickVX8Dock;

class TfrmEthernetSetup : public QDialog
{
    Q_OBJECT
public:
    enum class Result { Accepted, Unchanged, Cancelled };

    // The request delays the dock knows, in the order offered.
    static constexpr std::array<int, 22> DHCPDelays{0,  5,  10, 15, 20, 25, 30, 35, 40,  45,  50,
                                                    55, 60, 65, 70, 75, 80, 85, 90, 100, 110, 120};
    // The physical-address prefix Set Defaults writes in SHOP (a locally administered one).
    static constexpr std::array<int, 3> VendorPrefix{2, 86, 88};

    explicit TfrmEthernetSetup(QWidget* parent = nullptr, Prompter* prompter = nullptr);

    // Handed over by the frame before each opening (null: nothing to edit).
    void SetDock(TCalderwickVX8Dock* dock) { m_dock = dock; }
    void SetSoftwareType(int type) { m_softwareType = type; }
    Result DialogResult() const { return m_result; }

    // Loads the dock's values, shows the dialog modally and returns how it ended.
    Result Execute();

    void FormShow();
    void FormActivate();
    void chkUseDHCPClick();
    // The check of an edit being left: a decimal 0 to 255; otherwise beep and the message, and
    // the focus goes back. True when valid.
    bool ValidateEthernetAddress(QLineEdit* edit);
    void cmd_SetDefaultsClick();
    void cmd_OKClick();
    void cmd_CancelClick();

    // The dialog's content as one text (the eighteen edits, the delay index, the check box).
    QString ContentText() const;

    std::array<QLineEdit*, 6> edt_PhyAddress{};
    std::array<QLineEdit*, 4> edt_IPAddress{};
    std::array<QLineEdit*, 4> edt_SubnetMask{};
    std::array<QLineEdit*, 4> edtGateIPAddress{};
    QCheckBox* chkUseDHCP = nullptr;
    QComboBox* cbo_DHCPDelay = nullptr;
    QPushButton* cmd_OK = nullptr;
    QPushButton* cmd_Cancel = nullptr;
    QPushButton* cmd_SetDefaults = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::array<QLineEdit*, 12> addressFields() const;
    void fillAddressFields();
    void finish(Result result);
    Prompter& prompter() const;

    Prompter* m_prompter;
    QPointer<TCalderwickVX8Dock> m_dock;
    int m_softwareType = 10;
    QString m_initial;
    Result m_result = Result::Cancelled;
    bool m_validating = false;
};

} // namespace vx8
