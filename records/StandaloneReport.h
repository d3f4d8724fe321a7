#pragma once

// The report stored with a test record the dock kept while it tested on its own, and the names
// of the sensor types in the download's trace.

#include "docklink/DockTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vx8::records {

// The lines of the live test report that a standalone report shares: per sensor block (heading,
// asterisks, alarms, gas port, gas value, bump response with its range, bump time) and the
// pass/fail part appended by the results posting. The test-results display provides them.
struct ReportParts
{
    std::function<QStringList(const TestRecord& record, const DockConfigRecord& config, int block)> SensorLines;
    std::function<QStringList(const TestRecord& record, const DockConfigRecord& config)> PassFailLines;
};

struct StandaloneReportInput
{
    TestRecord Record;
    DockConfigRecord Config;
    QString ProgramVersionFull;
    QString DockFirmware;
    QString DateTimeText; // the record's date-time in the settings' format
};

// The report: the standalone note, the testing details, the sensor blocks 0 up to 6 that are not
// empty (ReportParts::SensorLines, then "Cal From: ", "Cal To: ", "Max Possible Span: ", "SQF: "
// and " "), and the pass/fail part (ReportParts::PassFailLines). Lines joined with "\n".
QString BuildStandaloneReport(const StandaloneReportInput& in, const ReportParts& parts);

// The trace name of a sensor type code: "BLANK", "ST_O2_STD", ..., else "ST_" + three digits.
QString SensorTypeName(int code);

// The dock firmware text of the configuration's version word: "%d.%02d" (756 -> "7.56").
QString DockFirmwareText(quint16 version);

} // namespace vx8::records
