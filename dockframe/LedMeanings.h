#pragma once

#include "dockframe/DockFrameTypes.h"

namespace vx8 {

class LedIndicator;

// Gives a frame LED (on the instrument page or in the summary column) its meaning and the texts
// of its states, so that its tool tip reads "Fault: test failed", "Battery: charging", ...
void DescribeFrameLed(LedIndicator* led, FrameLed which);

} // namespace vx8
