#pragma once

#include <QByteArray>
#include <QtGlobal>

// The benchmarks with windows draw off screen unless the user chose a platform (QT_QPA_PLATFORM=xcb
// to watch them): they run on a machine without a display. Call before the application object.
inline void UseOffscreenPlatformUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}
