#pragma once

// The template job: what the program does to a docked instrument's memory image before it is
// written back. It runs as a channel-2 job of the dock frame's worker thread on copies of its
// inputs, and hands the changed image, the screens and the outcome back; the frame takes them
// only when the same instrument is still docked (the generation it was started with).
//
// Template values are raw instrument values with two reserved numbers: -999 leaves the
// instrument's value as it is, -888 sets the instrument default (instrdefaults,
// AutoCalGasRanges or the sensor slot's own default alarm fields).

#include "common/db/DBSettings.h"
#include "instrument/Kor7Memory.h"
#include "instrument/VocList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vx8::records {

inline constexpr int TemplateNoChange = -999;
inline constexpr int TemplateDefault = -888;
// The name and id of "no template".
QString GenericTemplateName(); // "Generic(No Change)"

// The settings the job reads, copied when the job starts.
struct TemplateSettings
{
    int SoftwareType = 10; // 999: QC
    QString CalNow = QStringLiteral("False");
    QString SkipCal = QStringLiteral("False");
    QString SetO2GasCalFlag = QStringLiteral("False");
    // The QC session template (chosen at start-up in the QC software type).
    int TemplateID = 0;
    QString TemplateName = QStringLiteral("Generic(No Change)");
};

// What the template decided, kept by the frame until the next template job.
struct TemplateOutcome
{
    QString FTemplateName = QStringLiteral("Generic(No Change)");
    int FTemplateID = 0;
    // Calibration reminder interval after the template (days): the instrument's own interval
    // unless the template changed it.
    int FCalDueReminder = TemplateNoChange;
    bool FDownloadDL = false;
    bool FDLAlarmsOnly = false;
    bool FClearDL = false;
    bool FClearEL = false;
    bool FSetCalDueFlags = false;
    bool FWriteCustScreens = false;
    bool operator==(const TemplateOutcome&) const = default;
};

struct TemplateJobInput
{
    TDBSettings db;
    bool dbConnected = false; // the start-up reached the results database
    quint32 instrSerial = 0;
    kor7::Kor7Image image;  // the instrument's memory image as read
    QStringList screens;    // the eight custom and service screen texts as read
    QDateTime instrCalDate; // the instrument's last full calibration
    QDateTime now;          // invalid: the current time when the job runs
    QList<TVoc> vocList;    // in voccode order
    TemplateSettings settings;
    quint64 generation = 0; // the frame's instrument generation, handed back untouched
};

struct TemplateJobResult
{
    kor7::Kor7Image image;
    QStringList screens; // eight texts when the template set them, else as given
    TemplateOutcome outcome;
    QStringList log; // every process-log line, in order (also sent to the sink)
    bool templateFound = false;
    quint64 generation = 0;
};

// Where the job's lines go while it runs (called on the worker thread; the frame posts them to
// the main thread in order).
struct TemplateSink
{
    std::function<void(const QString& line)> log;
    // The template name for the frame's template field (text and hint).
    std::function<void(const QString& name)> showTemplate;
};

// thApplyTemplate: chooses and applies the template, then the QC-mode log clearing and the
// "Calibrate Now" / "Skip Cal" overrides. Never throws; a database failure or a template column
// that does not exist is logged and the value left unchanged.
TemplateJobResult thApplyTemplate(const TemplateJobInput& input, const TemplateSink& sink = {});

// The lines the frame appends when the job has ended (After_thApplyTemplate), before it resumes
// the test cycle in isSendUnit.
QStringList afterApplyTemplateLines();

} // namespace vx8::records
