#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vx8 {

class Prompter;

// "Security Login": user ID and password, checked against the users table of the results
// database (or the service account). Created once and reused; it always opens empty. Sets
// LoginResult and UserLevel (DBLogin.h). A wrong user ID or password keeps it open with the
// refusal under the fields, so the user can type again; it closes on a login the check accepted,
// on Cancel, Escape or the close box.
class TfrmDBLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDBLogin(Prompter* prompter, QWidget* parent = nullptr);

    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtPW = nullptr;
    QPushButton* cb_OK = nullptr;
    QPushButton* cb_Cancel = nullptr;
    // Under the fields: why the last try was refused (hidden until then).
    QLabel* lblMessage = nullptr;

    void cb_OKClick();
    void cb_CancelClick();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormClose();
    void fitSize();
    Prompter* m_prompter;
};

} // namespace vx8
