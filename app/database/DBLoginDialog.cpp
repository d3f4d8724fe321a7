#include "app/database/DBLoginDialog.h"

#include "common/db/DBLogin.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "common/db/ResultsDatabase.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include <algorithm>

namespace vx8 {

namespace {
// The login key filter, applied to typed and pasted text alike: text with a character the filter
// does not allow is refused as a whole (and the edit beeps).
class LoginKeyValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return LoginTextAllowed(input) ? Acceptable : Invalid;
    }
};
} // namespace

TfrmDBLogin::TfrmDBLogin(Prompter* prompter, QWidget* parent) : QDialog(parent), m_prompter(prompter)
{
    LocalDebugString(QStringLiteral("FormCreate"));
    setObjectName(QStringLiteral("frmDBLogin"));
    setWindowTitle(QStringLiteral("Security Login"));
    setModal(true);

    auto* lblUser = new QLabel(QStringLiteral("User ID:"), this);
    auto* lblPW = new QLabel(QStringLiteral("Password:"), this);
    edtUserID = new QLineEdit(this);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    edtPW = new QLineEdit(this);
    edtPW->setObjectName(QStringLiteral("edtPW"));
    edtPW->setEchoMode(QLineEdit::Password);
    for (QLineEdit* e : {edtUserID, edtPW}) {
        e->setValidator(new LoginKeyValidator(e));
        connect(e, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
    }
    lblUser->setBuddy(edtUserID);
    lblPW->setBuddy(edtPW);

    cb_OK = new QPushButton(QStringLiteral("&OK"), this);
    cb_OK->setObjectName(QStringLiteral("cb_OK"));
    cb_OK->setDefault(true);
    cb_Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cb_Cancel->setObjectName(QStringLiteral("cb_Cancel"));
    connect(cb_OK, &QPushButton::clicked, this, &TfrmDBLogin::cb_OKClick);
    connect(cb_Cancel, &QPushButton::clicked, this, &TfrmDBLogin::cb_CancelClick);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(4);
    grid->addWidget(lblUser, 0, 0);
    grid->addWidget(edtUserID, 0, 1);
    grid->addWidget(lblPW, 1, 0);
    grid->addWidget(edtPW, 1, 1);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setStyleSheet(QStringLiteral("color: #b00000"));
    lblMessage->setWordWrap(true);
    lblMessage->hide();
    grid->addWidget(lblMessage, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cb_OK);
    buttons->addWidget(cb_Cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    // A small dialog, wide enough for its caption in the title bar (with the window buttons) and
    // for the refusal under the fields.
    const int titleRoom = fontMetrics().horizontalAdvance(windowTitle()) * 2 + 120;
    edtUserID->setMinimumWidth(std::max(170, titleRoom - 90));
    fitSize();

    LoginResult = LoginNoDecision;
    edtUserID->clear();
    edtPW->clear();
}

void TfrmDBLogin::showEvent(QShowEvent* event)
{
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->geometry();
        move(owner.center() - rect().center());
    }
    edtUserID->setFocus();
    QDialog::showEvent(event);
}

void TfrmDBLogin::cb_OKClick()
{
    LocalDebugString(QStringLiteral("cb_OKClick"));
    LoginResult = LoginNoDecision;
    UserLevel = LevelUser;
    const bool connected = db::ResultsDatabase::connected();
    const TLoginCheck check = CheckLogin(edtUserID->text(), edtPW->text(), connected, db::ResultsDatabase::settings());
    LoginResult = check.result;
    UserLevel = check.level;
    if (!check.error.isEmpty() && m_prompter) {
        m_prompter->warn(QStringLiteral("Database Connection Failed"));
    }
    if (LoginResult == LoginWrong) {
        // Refused: the dialog stays, the message under the fields, the password to type again.
        lblMessage->setText(QStringLiteral("User ID and Password are not valid!"));
        lblMessage->show();
        fitSize();
        edtPW->clear();
        edtPW->setFocus();
        return;
    }
    accept();
}

void TfrmDBLogin::cb_CancelClick()
{
    LocalDebugString(QStringLiteral("cb_CancelClick"));
    LoginResult = LoginNoDecision;
    reject();
}

void TfrmDBLogin::done(int r)
{
    // Closing by the window's close box or Escape decides nothing either.
    if (r != QDialog::Accepted) {
        LoginResult = LoginNoDecision;
    }
    QDialog::done(r);
    FormClose();
}

void TfrmDBLogin::FormClose()
{
    LocalDebugString(QStringLiteral("FormClose"));
    edtUserID->clear();
    edtUserID->setFocus();
    edtPW->clear();
    lblMessage->clear();
    lblMessage->hide();
    fitSize();
}

void TfrmDBLogin::fitSize()
{
    // A fixed size: what the fields (and the refusal, when shown) need, at least 250 x 101.
    layout()->activate();
    setFixedSize(layout()->sizeHint().expandedTo(QSize(250, 101)));
}

} // namespace vx8
