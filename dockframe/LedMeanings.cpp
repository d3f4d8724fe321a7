/*
 * Builds the dock frame's LEDs and gives each one its tool-tip meaning. MakeFrameLed sets up a
 * single dark LED that shows grey when off, and MakeCaptionedLed puts one under a centred caption
 * in a column of the caller's row. DescribeFrameLed attaches a caption and a function for each
 * FrameLed kind. The function turns the LED's lit state, colour and blinking into a state text.
 * hueOf sorts the colour into green, yellow, red or other, so the texts follow the colour class
 * rather than exact RGB values.
 */
#include "dockframe/LedMeanings.h"

#include "common/LedIndicator.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vx8 {

LedIndicator* MakeFrameLed(QWidget* parent, const QColor& on, const QString& name)
{
    // The LED is parented to `parent`, which owns and deletes it; `on` is the colour it shows when
    // lit.
    auto* led = new LedIndicator(on, parent);
    led->setObjectName(name);
    led->setOffColor(Qt::gray);
    led->setBlinkInterval(200);
    led->setFixedSize(15, 15);
    // Starts dark, so a new LED shows nothing until a caller switches it on.
    led->setOn(false);
    return led;
}

LedIndicator* MakeCaptionedLed(QWidget* parent, QHBoxLayout* row, const QColor& on, const QString& name,
                               const QString& caption, int spacing, QLabel** captionLabel)
{
    // The column is created without a parent; row->addLayout below takes ownership of it.
    auto* column = new QVBoxLayout;
    // A negative spacing leaves the layout's default in place; ListenDockStatus passes 0 to pack
    // caption and LED tightly.
    if (spacing >= 0) {
        column->setSpacing(spacing);
    }
    auto* label = new QLabel(caption, parent);
    // Optional out parameter: only callers that want the caption label pass a pointer to receive
    // it.
    if (captionLabel) {
        *captionLabel = label;
    }
    label->setAlignment(Qt::AlignHCenter);
    LedIndicator* led = MakeFrameLed(parent, on, name);
    column->addWidget(label);
    column->addWidget(led, 0, Qt::AlignHCenter);
    row->addLayout(column);
    return led;
}

namespace {
// Coarse colour classes; the state texts tell only these four apart.
enum class Hue { Green, Yellow, Red, Other };

// Classifies by thresholds on the 0–255 channels, tested in order. LedYellow (255,255,0) gives
// Yellow, LedRed (255,0,0) Red and LedLime (0,255,0) Green. A dark green such as (0,128,0) is also
// Green, since 128 > 100 and 0 < 100. Orange (255,165,0) fails all three tests and is Other.
Hue hueOf(const QColor& c)
{
    if (c.red() > 200 && c.green() > 200 && c.blue() < 100) {
        return Hue::Yellow;
    }
    if (c.red() > 200 && c.green() < 100) {
        return Hue::Red;
    }
    if (c.green() > 100 && c.red() < 100) {
        return Hue::Green;
    }
    return Hue::Other;
}

// The check LEDs of "Testing Details": green passed, red failed, yellow a caution.
QString checkState(bool on, const QColor& colour, bool)
{
    // A dark check LED means the check has not run; its colour is not looked at.
    if (!on) {
        return QStringLiteral("not tested yet");
    }
    switch (hueOf(colour)) {
    case Hue::Red: return QStringLiteral("failed");
    case Hue::Yellow: return QStringLiteral("passed with a caution");
    // Green and any unclassified colour both read as passed.
    default: return QStringLiteral("passed");
    }
}
} // namespace

void DescribeFrameLed(LedIndicator* led, FrameLed which)
{
    // A null LED is ignored, so callers may pass LEDs that were never created.
    if (!led) {
        return;
    }
    switch (which) {
    case FrameLed::DockConnectionStatus:
        // Each meaning function receives the lit state, the colour and the blinking flag; here a
        // blinking yellow is told apart from a steady one.
        led->setMeaning(QStringLiteral("Dock connection"), [](bool on, const QColor& c, bool blinking) {
            if (!on) {
                return QStringLiteral("not started");
            }
            switch (hueOf(c)) {
            case Hue::Red: return QStringLiteral("the dock cannot be reached");
            case Hue::Yellow:
                return blinking ? QStringLiteral("connected, start-up pending") : QStringLiteral("connection in doubt");
            default: return QStringLiteral("connected");
            }
        });
        break;
    case FrameLed::MLDetected:
        led->setMeaning(QStringLiteral("Detect"), [](bool on, const QColor&, bool) {
            return on ? QStringLiteral("an instrument is in the dock") : QStringLiteral("no instrument in the dock");
        });
        break;
    case FrameLed::MLConnected:
        led->setMeaning(QStringLiteral("Connect"), [](bool on, const QColor&, bool) {
            return on ? QStringLiteral("the instrument is connected") : QStringLiteral("no instrument connected");
        });
        break;
    case FrameLed::MLProcessing:
        led->setMeaning(QStringLiteral("Process"), [](bool on, const QColor&, bool) {
            return on ? QStringLiteral("test in progress") : QStringLiteral("not testing");
        });
        break;
    case FrameLed::BattStatus:
        led->setMeaning(QStringLiteral("Battery"), [](bool on, const QColor& c, bool blinking) {
            if (!on) {
                return QStringLiteral("not charging");
            }
            switch (hueOf(c)) {
            case Hue::Red: return QStringLiteral("too low for testing");
            case Hue::Yellow: return QStringLiteral("low");
            // Green or other colours: blinking reads as charging, steady as charged.
            default: return blinking ? QStringLiteral("charging") : QStringLiteral("charged");
            }
        });
        break;
    case FrameLed::MLCalComplete:
        led->setMeaning(QStringLiteral("OK"), [](bool on, const QColor& c, bool) {
            if (!on) {
                return QStringLiteral("no passed test");
            }
            switch (hueOf(c)) {
            case Hue::Red: return QStringLiteral("test not passed");
            case Hue::Yellow: return QStringLiteral("test passed, battery charging");
            default: return QStringLiteral("test passed");
            }
        });
        break;
    case FrameLed::MLFaulted:
        led->setMeaning(QStringLiteral("Fault"), [](bool on, const QColor&, bool blinking) {
            if (!on) {
                return QStringLiteral("no fault");
            }
            // A lit Fault LED is read by its blinking alone, with no regard to its colour:
            // blinking points to the log, steady means a failed test.
            return blinking ? QStringLiteral("fault, see the log") : QStringLiteral("test failed");
        });
        break;
    case FrameLed::ACPower:
        led->setMeaning(QStringLiteral("AC"), [](bool on, const QColor&, bool) {
            return on ? QStringLiteral("the dock runs on its AC adaptor") : QStringLiteral("no AC adaptor reported");
        });
        break;
    case FrameLed::MLAudioTest:
        // The six test checks all share checkState, which ignores blinking.
        led->setMeaning(QStringLiteral("Audio alarm"), checkState);
        break;
    case FrameLed::MLVibratorTest:
        led->setMeaning(QStringLiteral("Vibrator alarm"), checkState);
        break;
    case FrameLed::MLVisualTest:
        led->setMeaning(QStringLiteral("Visual alarm"), checkState);
        break;
    case FrameLed::MLBumpTest:
        led->setMeaning(QStringLiteral("Bump test"), checkState);
        break;
    case FrameLed::MLZeroCalTest:
        led->setMeaning(QStringLiteral("Fresh-air calibration"), checkState);
        break;
    case FrameLed::MLSpanCalTest:
        led->setMeaning(QStringLiteral("Gas calibration"), checkState);
        break;
    }
}

} // namespace vx8
