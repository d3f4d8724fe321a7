/*
 * Marks controls whose action is not built yet. A widget gets a named child event filter that
 * disables it again on every enable, plus a tool tip saying what it will do. The object name is
 * how later calls find that filter, so marking twice installs only one. A menu item is just
 * disabled, with tool tips turned on in the menus that show it.
 */
#include "common/NotYetAvailable.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace vx8 {

namespace {
const char* const GuardName = "vx8NotYetAvailable";

// Disables its control again whenever something enables it.
class KeepDisabled : public QObject
{
public:
    explicit KeepDisabled(QWidget* control) : QObject(control) { setObjectName(QLatin1String(GuardName)); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Setting it disabled here raises another EnabledChange, but with isEnabled false, so it
        // stops there.
        if (event->type() == QEvent::EnabledChange) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isEnabled()) {
                w->setEnabled(false);
            }
        }
        // Returning false passes the event on unchanged.
        return false;
    }
};

KeepDisabled* guardOf(const QWidget* control)
{
    // Only direct children are searched, so a guard on a child widget is not taken for this
    // control's.
    return control ? control->findChild<KeepDisabled*>(QLatin1String(GuardName), Qt::FindDirectChildrenOnly)
                   : nullptr;
}
} // namespace

QString NotYetAvailableText(const QString& whatItWillDo)
{
    return whatItWillDo + QStringLiteral(" (not available in this version yet)");
}

void MarkNotYetAvailable(QWidget* control, const QString& whatItWillDo)
{
    if (!control) {
        return;
    }
    if (!guardOf(control)) {
        control->installEventFilter(new KeepDisabled(control));
    }
    control->setEnabled(false);
    control->setToolTip(NotYetAvailableText(whatItWillDo));
}

void MarkAvailable(QWidget* control)
{
    if (KeepDisabled* guard = guardOf(control)) {
        control->removeEventFilter(guard);
        delete guard;
        // The control stays disabled until its owner enables it again.
        control->setToolTip(QString());
    }
}

bool IsMarkedNotYetAvailable(const QWidget* control)
{
    return guardOf(control) != nullptr;
}

void MarkNotYetAvailable(QAction* item, const QString& whatItWillDo)
{
    if (!item) {
        return;
    }
    item->setEnabled(false);
    item->setToolTip(NotYetAvailableText(whatItWillDo));
    for (QObject* o : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(o)) {
            menu->setToolTipsVisible(true);
        }
    }
}

} // namespace vx8
