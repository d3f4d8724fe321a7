#pragma once

#include "DockFrameTypes.h"
#include "DockFrameView.h"
#include "LedMeanings.h"
#include "TestResultsReport.h"
#include "TestResultsSound.h"

#include "docklink/DockTypes.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace vx8 {

// The settings the results read when they are shown (besides the frame's own).
struct TestResultsSettings
{
    QString ProgramVersion;
    QString PrintCalCerticate = QStringLiteral("False");
    QString PrintBumpCerticate = QStringLiteral("False");
    FaultSoundSettings Sound;
};

// ---- LED conventions ------------------------------------------------------------------------------
// Each acts on one LED of the frame (and on the summary frame's LED of the same name).
// (The colours, LedRed, LedLime and LedYellow, are in LedMeanings.h.)

// Red, lit, blinking.
void LEDFault(DockFrameView& view, FrameLed led);
// The colour, lit, steady.
void LEDCaution(DockFrameView& view, FrameLed led, const QColor& colour);
// Lime, lit, steady.
void LEDSuccessful(DockFrameView& view, FrameLed led);
// The colour, dark, steady, its hint no longer shown.
void LEDReset(DockFrameView& view, FrameLed led, const QColor& colour);
// The colour, lit, blinking.
void LEDBlinking(DockFrameView& view, FrameLed led, const QColor& colour);

// The results of a finished test on the dock frame: the test record read from the dock reported
// in the process log, the check LEDs and the overall result, the certificate filled and printed
// when the settings ask for it; and the battery display driven by the dock's battery events.
// Everything visible goes through the frame's DockFrameView; the reports themselves are the pure
// functions of TestResultsReport.h.
class TTestResults
{
public:
    explicit TTestResults(DockFrameView* view);
    ~TTestResults();
    TTestResults(const TTestResults&) = delete;
    TTestResults& operator=(const TTestResults&) = delete;

    void SetView(DockFrameView* view) { m_view = view; }

    // The fault sound (the frame's PlaySound).
    std::function<void()> PlayFaultSound;
    // Prints the certificate of the kind from the contents the last record filled in.
    std::function<void(CertificateKind kind)> PrintCertificate;
    // The time in log lines; the locale's short time format when not set.
    std::function<QString(const QDateTime&)> FormatTime;

    // Reads the test record with readTestRecord (GTR; nothing when the dock did not give it) and
    // reports it. False when the record could not be read: the certificate's rows are then empty
    // and nothing else has changed. When this object goes while the record is read, the report is
    // dropped and the result is false.
    QCoro::Task<bool> DisplayTestResults(std::function<QCoro::Task<std::optional<TestRecord>>()> readTestRecord,
                                         QString instrSerialText, quint16 firmwareWord, TestReportSettings settings);
    // The certificate prepared for a record (company picture in front, rows emptied).
    void PrepareCertificate();
    // The report of a record that was read: the test details, the pass/fail part with the LEDs and
    // the certificate print, then the "Testing Details" box shown.
    void ShowTestRecord(const TestRecord& record, const QString& instrSerialText, const TestReportSettings& settings);
    // The pass/fail part of the report onto a memo. With updateLeds the check LEDs, the overall
    // result LEDs, the battery hints and the fault sound follow it; with allowPrint the certificate
    // chosen by the settings is printed. The stored-record download passes false for both.
    PostedResults PostTestResults(const std::function<void(const QString&)>& memo, const TestRecord& record,
                                  const TestReportSettings& settings, bool updateLeds, bool allowPrint);

    // A test record was reported for the instrument in the dock (cleared by ResetForInstrument).
    bool TestRecordRead() const { return m_recordRead; }
    // What the certificate shows now.
    const CertificateContents& Certificate() const { return m_certificate; }

    // ---- Battery display ------------------------------------------------------------------------
    // The dock's battery event: charging, charged, the voltage in millivolts; now is the time of
    // the event.
    void VexaExpressDock1BatteryStatus(bool charging, bool charged, int millivolts,
                                       const QDateTime& now = QDateTime::currentDateTime());
    // A new instrument: the level bar hidden, the battery flags cleared, no record reported yet.
    void ResetForInstrument();

    QDateTime FChargeStart; // when charging was first seen
    bool FChargingSeen = false;
    quint8 FBatteryState = 0; // 0 not charging, 1 charging, 2 charged

private:
    QString timeText(const QDateTime& t) const;
    void applyCheckLed(FrameLed led, CheckLed outcome);
    void faultSound();

    DockFrameView* m_view;
    CertificateContents m_certificate;
    bool m_recordRead = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx8
