#include "Prompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace vx8 {

namespace {
// Over the window the user is working in (a dialog's message over the dialog), else over the
// owner given.
QWidget* ownerWindow(QWidget* fallback)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) {
        owner = QApplication::activeWindow();
    }
    if (!owner || !owner->isVisible()) {
        owner = fallback;
    }
    return owner;
}
} // namespace

Prompter::Button GuiPrompter::ask(Kind kind, const QString& text, Buttons buttons, Button defaultButton,
                                  const QString& title)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case Kind::Information:
        icon = QMessageBox::Information;
        break;
    case Kind::Warning:
        icon = QMessageBox::Warning;
        break;
    case Kind::Error:
        icon = QMessageBox::Critical;
        break;
    case Kind::Confirmation:
    case Kind::Input:
        icon = QMessageBox::Question;
        break;
    }
    // Our button values are QMessageBox's standard buttons renamed; map them one by one.
    const QList<QPair<Button, QMessageBox::StandardButton>> map = {
        {Ok, QMessageBox::Ok},         {Cancel, QMessageBox::Cancel},     {Yes, QMessageBox::Yes},
        {No, QMessageBox::No},         {Abort, QMessageBox::Abort},       {Retry, QMessageBox::Retry},
        {Ignore, QMessageBox::Ignore}, {YesToAll, QMessageBox::YesToAll}, {NoToAll, QMessageBox::NoToAll},
    };
    QMessageBox::StandardButtons std;
    QMessageBox::StandardButton stdDefault = QMessageBox::NoButton;
    for (const auto& [ours, theirs] : map) {
        if (buttons.testFlag(ours)) {
            std |= theirs;
        }
        if (ours == defaultButton) {
            stdDefault = theirs;
        }
    }
    QWidget* owner = ownerWindow(m_parent);
    QMessageBox box(icon, title.isEmpty() ? QApplication::applicationDisplayName() : title, text, std, owner);
    box.setDefaultButton(stdDefault);
    const int chosen = box.exec();
    for (const auto& [ours, theirs] : map) {
        if (theirs == chosen) {
            return ours;
        }
    }
    return buttons.testFlag(Cancel) ? Cancel : defaultButton;
}

QCoro::Task<std::optional<QString>> GuiPrompter::inputBox(QString title, QString prompt, QString defaultText)
{
    // Window-modal and opened, not run: the dialog waits for the user while the event loop
    // serves every dock.
    // Deleted here once it has answered, not on close: its answer arrives queued, and a dialog
    // deleted on close would be gone before it.
    QPointer<QInputDialog> dialog = new QInputDialog(ownerWindow(m_parent));
    dialog->setWindowTitle(title.isEmpty() ? QApplication::applicationDisplayName() : title);
    dialog->setLabelText(prompt);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextValue(defaultText);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) {
        co_return std::nullopt;
    }
    const QString text = dialog->textValue();
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return text;
}

} // namespace vx8
