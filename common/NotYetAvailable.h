#pragma once

#include <QString>

class QAction;
class QWidget;

namespace vx8 {

// A control whose action is not built yet: it is disabled, and stays disabled whatever enables it
// later (the frame's states enable and disable their buttons as a group), and its tool tip says
// what it will do. MarkAvailable gives it back to its owner's enabling.
void MarkNotYetAvailable(QWidget* control, const QString& whatItWillDo);
void MarkAvailable(QWidget* control);
bool IsMarkedNotYetAvailable(const QWidget* control);

// The same for a menu item (its menu shows tool tips).
void MarkNotYetAvailable(QAction* item, const QString& whatItWillDo);

// The tool tip such a control gets.
QString NotYetAvailableText(const QString& whatItWillDo);

} // namespace vx8
