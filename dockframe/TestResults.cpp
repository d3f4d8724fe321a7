/*
 * Drives the frame's LEDs, log and certificate from test records and the dock's battery events.
 * The LED helpers all set colour, lit state and blinking through one function. DisplayTestResults
 * empties the certificate and awaits the record reader; if this object still exists afterwards, it
 * hands the record to ShowTestRecord. ShowTestRecord logs the details, stores the certificate and
 * calls PostTestResults for the pass/fail part and the LEDs. Battery events update the gauge and
 * LEDs, keeping FBatteryState, FChargingSeen and FChargeStart from one event to the next until
 * ResetForInstrument clears them.
 */
#include "dockframe/TestResults.h"

#include "dockframe/TestResultsFormat.h"

#include "common/Trace.h"

#include <QLocale>

namespace vx8 {

namespace {
// Colour, lit state and blinking are all set on every call, so each helper fully overrides those
// three. The hint is left alone here.
void showLed(DockFrameView& view, FrameLed led, const QColor& colour, bool on, bool blinking)
{
    view.SetLedColor(led, colour);
    view.SetLedOn(led, on);
    view.SetLedBlinking(led, blinking);
}
} // namespace

void LEDFault(DockFrameView& view, FrameLed led)
{
    showLed(view, led, LedRed, true, true);
}

void LEDCaution(DockFrameView& view, FrameLed led, const QColor& colour)
{
    showLed(view, led, colour, true, false);
}

void LEDSuccessful(DockFrameView& view, FrameLed led)
{
    showLed(view, led, LedLime, true, false);
}

// Unlike the other helpers, LEDReset also hides the LED's hint.
void LEDReset(DockFrameView& view, FrameLed led, const QColor& colour)
{
    showLed(view, led, colour, false, false);
    view.SetLedShowHint(led, false);
}

void LEDBlinking(DockFrameView& view, FrameLed led, const QColor& colour)
{
    showLed(view, led, colour, true, true);
}

TTestResults::TTestResults(DockFrameView* view) : m_view(view) {}

// A DisplayTestResults coroutine suspended in the record read sees this flag, or the expired
// pointer, when it resumes, and stops without touching members.
TTestResults::~TTestResults()
{
    *m_alive = false;
}

QString TTestResults::timeText(const QDateTime& t) const
{
    if (FormatTime) {
        return FormatTime(t);
    }
    return QLocale().toString(t.time(), QLocale::ShortFormat);
}

void TTestResults::faultSound()
{
    if (PlayFaultSound) {
        PlayFaultSound();
    }
}

void TTestResults::PrepareCertificate()
{
    // Every row is reset, so no row of a previous record remains when the new record fills fewer
    // rows.
    for (CertificateRow& row : m_certificate.Rows) {
        row = CertificateRow{};
    }
    m_certificate.FilledRows = 0;
    m_view->PrepareCertificate();
}

QCoro::Task<bool> TTestResults::DisplayTestResults(
    std::function<QCoro::Task<std::optional<TestRecord>>()> readTestRecord, QString instrSerialText,
    quint16 firmwareWord, TestReportSettings settings)
{
    LocalDebugString(QStringLiteral("DisplayTestResults"));
    Q_UNUSED(firmwareWord); // the report shows the version the record carries
    PrepareCertificate();
    // A weak_ptr is held instead of relying on this, since this object may be destroyed while the
    // read is awaited.
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<TestRecord> record = co_await readTestRecord();
    if (alive.expired() || !*alive.lock()) {
        co_return false;
    }
    // With no record, false is returned and the certificate keeps the empty rows from
    // PrepareCertificate.
    if (!record) {
        co_return false;
    }
    ShowTestRecord(*record, instrSerialText, settings);
    co_return true;
}

void TTestResults::ShowTestRecord(const TestRecord& record, const QString& instrSerialText,
                                  const TestReportSettings& settings)
{
    // Set before reporting, so TestRecordRead is true even while the report is still being
    // written.
    m_recordRead = true;
    const TestDetails details = BuildTestDetails(record, instrSerialText, settings);
    for (const QString& line : details.Lines) {
        m_view->AddLogLine(line);
    }
    m_view->SetBatteryVoltText(details.BatteryVoltText);
    // Only the alkaline hint is set here. The rechargeable hints come from PostTestResults and the
    // battery events.
    if (!details.Rechargeable) {
        m_view->SetLedHint(FrameLed::BattStatus, QStringLiteral("Battery Type: Alkaline"));
        m_view->SetLedShowHint(FrameLed::BattStatus, true);
    }
    m_certificate = details.Certificate;
    m_view->SetCertificate(m_certificate);
    // A live record passes true for both updateLeds and allowPrint, and its pass/fail lines go to
    // the same log.
    PostTestResults([this](const QString& line) { m_view->AddLogLine(line); }, record, settings, true, true);
    m_view->SetTestDetailsVisible(true);
}

void TTestResults::applyCheckLed(FrameLed led, CheckLed outcome)
{
    // Unchanged leaves the LED as it was; Reset darkens it in lime and hides its hint.
    switch (outcome) {
    case CheckLed::Unchanged: break;
    case CheckLed::Passed: LEDSuccessful(*m_view, led); break;
    case CheckLed::Failed: LEDFault(*m_view, led); break;
    case CheckLed::Reset: LEDReset(*m_view, led, LedLime); break;
    }
}

PostedResults TTestResults::PostTestResults(const std::function<void(const QString&)>& memo, const TestRecord& record,
                                            const TestReportSettings& settings, bool updateLeds, bool allowPrint)
{
    LocalDebugString(QStringLiteral("PostTestResults"));
    const PostedResults r = BuildPostedResults(record, settings, updateLeds, allowPrint);
    for (const QString& line : r.Lines) {
        memo(line);
    }
    if (updateLeds) {
        applyCheckLed(FrameLed::MLAudioTest, r.Audio);
        applyCheckLed(FrameLed::MLVisualTest, r.Visual);
        applyCheckLed(FrameLed::MLVibratorTest, r.Vibrator);
        applyCheckLed(FrameLed::MLZeroCalTest, r.ZeroCal);
        // A failed zero calibration sounds here. If the overall result also fails, the sound plays
        // again below.
        if (!r.ZeroCalPassed) {
            faultSound();
        }
        applyCheckLed(FrameLed::MLBumpTest, r.Bump);
        m_view->SetSpanTestLabelVisible(true);
        // A calibration that passed does not turn a red gas calibration LED green again.
        if (r.SpanCal == CheckLed::Failed ||
            (r.SpanCal == CheckLed::Passed && m_view->LedColor(FrameLed::MLSpanCalTest) != LedRed)) {
            // Only Failed, or Passed on a non-red LED, is applied. For example, a red LED with
            // SpanCal Passed stays red, and Reset or Unchanged is never applied to this LED.
            applyCheckLed(FrameLed::MLSpanCalTest, r.SpanCal);
        }
        // Read once here: a lit fault LED keeps MLCalComplete from being lit in the passed
        // branches.
        const bool faulted = m_view->LedIsOn(FrameLed::MLFaulted);
        if (r.OverallPassed) {
            // A rechargeable instrument gets the yellow caution LED until battery events set
            // MLCalComplete lime or yellow.
            if (r.Rechargeable) {
                if (!faulted) {
                    LEDCaution(*m_view, FrameLed::MLCalComplete, LedYellow);
                }
                m_view->SetLedHint(FrameLed::BattStatus, QStringLiteral("Battery Type: Rechargable"));
                m_view->SetLedHint(FrameLed::MLCalComplete,
                                   QStringLiteral("Testing Completed: Determining Battery Status"));
                m_view->ShowFrameStatus(0, QStringLiteral("Last Action: Determining Battery Status"));
            } else {
                if (!faulted) {
                    LEDSuccessful(*m_view, FrameLed::MLCalComplete);
                }
                m_view->SetLedHint(FrameLed::BattStatus, QStringLiteral("Battery Type: Alkaline"));
                m_view->SetLedHint(FrameLed::MLCalComplete, QStringLiteral("Testing Completed"));
            }
            m_view->SetLedShowHint(FrameLed::BattStatus, true);
            m_view->SetLedShowHint(FrameLed::MLCalComplete, true);
        } else {
            // A failed test never leaves the OK LED lit beside the fault LED (a battery event
            // during the test may have lit it).
            m_view->SetLedOn(FrameLed::MLCalComplete, false);
            m_view->SetLedOn(FrameLed::MLFaulted, true);
            m_view->SetLedBlinking(FrameLed::MLFaulted, false);
            faultSound();
        }
    }
    // Print comes from BuildPostedResults, which receives the settings and allowPrint; printing
    // also needs the callback to be set.
    if (r.Print != CertificateKind::None && PrintCertificate) {
        PrintCertificate(r.Print);
    }
    // The closing line is always written last, after any print.
    memo(r.ClosingLine);
    return r;
}

// FChargeStart is not cleared, but the charge time also needs FChargingSeen, so an earlier
// instrument's start is never used.
void TTestResults::ResetForInstrument()
{
    m_view->SetBatteryGaugeVisible(false);
    FChargingSeen = false;
    FBatteryState = 0;
    m_recordRead = false;
}

void TTestResults::VexaExpressDock1BatteryStatus(bool charging, bool charged, int millivolts, const QDateTime& now)
{
    LocalDebugString(QStringLiteral("VexaExpressDock1BatteryStatus"));
    DockFrameView& v = *m_view;
    v.SetLedHint(FrameLed::BattStatus, QStringLiteral("Battery Type: Rechargable"));
    v.SetLedShowHint(FrameLed::BattStatus, true);
    v.SetLedShowHint(FrameLed::MLCalComplete, true);
    const QString volts = BatteryVoltsText(millivolts) + u'v';
    const bool faulted = v.LedIsOn(FrameLed::MLFaulted);

    // A charged report takes precedence when charging is also true.
    if (charged) {
        v.SetBatteryGauge(100, QStringLiteral("Charged(100%): ") + volts);
        v.SetLedOn(FrameLed::BattStatus, true);
        v.SetLedBlinking(FrameLed::BattStatus, false);
        v.SetLedHint(FrameLed::BattStatus, QStringLiteral("Charged"));
        v.SetLedHint(FrameLed::MLCalComplete, QString());
        if (!faulted) {
            LEDSuccessful(v, FrameLed::MLCalComplete);
        }
        // The charged lines are logged only on leaving state 0 or 1. For example, the events
        // charging, charged, charged log a single "Charged at" line.
        if (FBatteryState == 0 || FBatteryState == 1) {
            v.AddLogLine(QStringLiteral("Battery: Charged at ") + timeText(now));
            // The charge time needs a start seen for this instrument; without one it is left out.
            if (FChargingSeen && FChargeStart.isValid()) {
                // A negative span is clamped to 0. For example, 3725 s gives 3725/3600 = 1 hr,
                // 3725/60 % 60 = 2 min and 3725 % 60 = 5 sec.
                const qint64 s = std::max<qint64>(0, FChargeStart.secsTo(now));
                v.AddLogLine(QStringLiteral("Battery Charge Time: ") + QString::number(s / 3600) +
                             QStringLiteral(" hr(s) ") + QString::number(s / 60 % 60) + QStringLiteral(" min(s) ") +
                             QString::number(s % 60) + QStringLiteral(" sec(s)"));
            }
        }
        // Cleared so that the next charging event records a new start.
        FChargingSeen = false;
        v.SetBatteryGaugeVisible(true);
        FBatteryState = 2;
    } else if (charging) {
        const BatteryLevel level = ChargingBatteryLevel(millivolts);
        const QString gaugeHint = QStringLiteral("Charging (") + level.percentText + QStringLiteral("% complete): ") + volts;
        v.SetBatteryGauge(level.position, gaugeHint);
        v.SetLedOn(FrameLed::BattStatus, true);
        v.SetLedBlinking(FrameLed::BattStatus, true);
        v.SetLedHint(FrameLed::BattStatus, QStringLiteral("Charging"));
        v.SetSummaryLedHint(FrameLed::BattStatus, gaugeHint);
        v.SetLedHint(FrameLed::MLCalComplete, QStringLiteral("Testing Completed: Charging"));
        if (!faulted) {
            LEDCaution(v, FrameLed::MLCalComplete, LedYellow);
        }
        v.SetBatteryGaugeVisible(true);
        // The start is recorded only on the first charging event since a reset or the last charged
        // event; later charging events only update the gauge and LEDs.
        if (!FChargingSeen) {
            FChargeStart = now;
            v.AddLogLine(QStringLiteral("Battery: Charging Started at ") + timeText(now));
            v.ShowFrameStatus(0, QStringLiteral("Last Action: Charging Battery"));
            FChargingSeen = true;
        }
        FBatteryState = 1;
    } else {
        // FChargingSeen is kept here, so the sequence charging, not charging, charged still
        // reports the time from the first start.
        const BatteryLevel level = RestingBatteryLevel(millivolts);
        v.SetBatteryGauge(level.position,
                          QStringLiteral("NOT Charging (") + level.percentText + QStringLiteral("% complete): ") + volts);
        v.SetLedOn(FrameLed::BattStatus, false);
        v.SetLedBlinking(FrameLed::BattStatus, false);
        v.SetLedHint(FrameLed::BattStatus, QStringLiteral("NOT Charging"));
        v.SetLedHint(FrameLed::MLCalComplete, QStringLiteral("Testing Completed: NOT Charging"));
        if (!faulted) {
            LEDSuccessful(v, FrameLed::MLCalComplete);
        }
        v.SetBatteryGaugeVisible(true);
        FBatteryState = 0;
    }
}

} // namespace vx8
