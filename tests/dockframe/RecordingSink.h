#pragma once

// A debug window that records its lines, for the frame tests that read what a frame wrote.
#include "common/DebugSink.h"

#include <QStringList>

namespace vx8::test {

class RecordingSink : public DebugSink
{
public:
    QStringList lines;
    // Every line ever appended, also those a clear took from the window.
    QStringList appended;
    int clears = 0;
    int shown = 0;
    int LineCount() const override { return int(lines.size()); }
    void Clear() override
    {
        lines.clear();
        ++clears;
    }
    void AppendLine(const QString& line) override
    {
        lines << line;
        appended << line;
    }
    void ShowWindow() override { ++shown; }

    QStringList containing(const QString& part) const { return lines.filter(part); }
};

} // namespace vx8::test
