#pragma once

#include "dockframe/DockFrameTypes.h"

#include <QColor>
#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace vx8 {

class LedIndicator;

// The colours a frame LED shows when it is lit.
inline const QColor LedRed = QColor(255, 0, 0);
inline const QColor LedLime = QColor(0, 255, 0);
inline const QColor LedYellow = QColor(255, 255, 0);

// A frame LED: `on` when lit, grey when dark, 15 by 15, dark until it is switched on.
LedIndicator* MakeFrameLed(QWidget* parent, const QColor& on, const QString& name);

// A frame LED under its caption, both centred in a column added to `row`. `spacing` is the
// column's spacing between caption and LED (negative: the layout's own). The caption label is handed back
// through `captionLabel` when asked for.
LedIndicator* MakeCaptionedLed(QWidget* parent, QHBoxLayout* row, const QColor& on, const QString& name,
                               const QString& caption, int spacing = -1, QLabel** captionLabel = nullptr);

// Gives a frame LED (on the instrument page or in the summary column) its meaning and the texts
// of its states, so that its tool tip reads "Fault: test failed", "Battery: charging", ...
void DescribeFrameLed(LedIndicator* led, FrameLed which);

} // namespace vx8
