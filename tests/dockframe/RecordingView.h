/*
 * Implements the dock frame view by storing each call's arguments in public fields that the tests
 * read afterwards; calls that draw nothing are empty. Status texts and log lines are kept as lists
 * in arrival order. Each LED call is written both as text to ledOps, which keeps the order of
 * calls, and into the leds map, which keeps the latest state. LedIsOn and LedColor read that map
 * back, so the logic sees exactly what it last set.
 */
#pragma once

#include "dockframe/DockFrameView.h"

#include <QMap>
#include <QStringList>

// A frame view that records what the frame's logic shows, for the tests.
class RecordingView : public vx8::DockFrameView
{
public:
    // Indexed by panel & 1: panel 0 goes to entry 0, panel 1 to entry 1, and a panel 3 would also
    // go to entry 1.
    QStringList mainStatus[2];
    // qBound keeps the index in range: a panel of -1 is stored at 0 and a panel of 5 at 2.
    QStringList frameStatus[3];
    QStringList log;
    QStringList ledOps;
    QString tabCaption, tabHint, statusCaption, statusHint, dockPageCaption, info, frameHint;
    int shownPage = -1;
    // Net count of busy calls, +1 for busy and -1 for not busy, so 0 means every busy cursor was
    // taken down again.
    int busyCursor = 0;

    void ShowMainStatus(int panel, const QString& text) override { mainStatus[panel & 1] << text; }
    void SetMainStatusBusyLook(bool, bool) override {}
    void SetBusyCursor(bool busy) override { busyCursor += busy ? 1 : -1; }
    void ShowFrameStatus(int panel, const QString& text) override { frameStatus[qBound(0, panel, 2)] << text; }
    void SetFrameStatusHint(const QString& hint) override { frameHint = hint; }
    void AddLogLine(const QString& line) override { log << line; }
    // An empty QString is returned before any line is added.
    QString LastLogLine() const override { return log.isEmpty() ? QString() : log.last(); }
    // What each LED shows now (both frames unless the summary frame's hint differs).
    struct Led
    {
        bool on = false;
        QColor colour;
        bool blinking = false;
        QString hint;
        // Starts true, so an LED shows its hint until the logic turns the hint off.
        bool showHint = true;
        QString summaryHint;
    };
    QMap<vx8::FrameLed, Led> leds;

    void SetLedOn(vx8::FrameLed led, bool on) override
    {
        ledOps << QStringLiteral("%1 on %2").arg(int(led)).arg(on);
        leds[led].on = on;
    }
    void SetLedColor(vx8::FrameLed led, const QColor& c) override
    {
        ledOps << QStringLiteral("%1 colour %2").arg(int(led)).arg(c.name());
        leds[led].colour = c;
    }
    void SetLedBlinking(vx8::FrameLed led, bool b) override
    {
        ledOps << QStringLiteral("%1 blink %2").arg(int(led)).arg(b);
        leds[led].blinking = b;
    }
    void SetLedHint(vx8::FrameLed led, const QString& h) override
    {
        ledOps << QStringLiteral("%1 hint %2").arg(int(led)).arg(h);
        leds[led].hint = h;
        // The summary hint follows every SetLedHint, so a SetSummaryLedHint made before a later
        // SetLedHint is overwritten.
        leds[led].summaryHint = h;
    }
    void PrepareForStartUp() override {}
    void PrepareConfigurationRead(bool) override {}
    void SetInfoText(const QString& text) override { info = text; }
    void SetDockPageCaption(const QString& c) override { dockPageCaption = c; }
    void SetDockPageHint(const QString&) override {}
    void SetDockTab(const QString& caption, const QString& hint) override
    {
        tabCaption = caption;
        tabHint = hint;
    }
    void SetStatusFrameCaption(const QString& c) override { statusCaption = c; }
    void SetStatusFrameHint(const QString& h) override { statusHint = h; }
    void ShowFrameAndSelectTab(int pageIndex) override { shownPage = pageIndex; }
    void SetGasReadingStatus(const QString&, const QColor&, const QString&) override {}

    // Test results.
    bool testDetailsVisible = false;
    bool spanTestLabelVisible = false;
    QString battVoltText;
    int gaugePosition = -1;
    QString gaugeHint;
    bool gaugeVisible = false;
    int certificatePrepared = 0;
    vx8::CertificateContents certificate;
    // An LED never set reads as a default Led: off, with an invalid colour.
    bool LedIsOn(vx8::FrameLed led) const override { return leds.value(led).on; }
    QColor LedColor(vx8::FrameLed led) const override { return leds.value(led).colour; }
    void SetLedShowHint(vx8::FrameLed led, bool show) override
    {
        ledOps << QStringLiteral("%1 showhint %2").arg(int(led)).arg(show);
        leds[led].showHint = show;
    }
    void SetSummaryLedHint(vx8::FrameLed led, const QString& h) override { leds[led].summaryHint = h; }
    void SetTestDetailsVisible(bool v) override { testDetailsVisible = v; }
    void SetSpanTestLabelVisible(bool v) override { spanTestLabelVisible = v; }
    void SetBatteryVoltText(const QString& t) override { battVoltText = t; }
    void SetBatteryGauge(int position, const QString& hint) override
    {
        gaugePosition = position;
        gaugeHint = hint;
    }
    void SetBatteryGaugeVisible(bool v) override { gaugeVisible = v; }
    void PrepareCertificate() override
    {
        // Counts the preparations and empties the rows, so a certificate check after a new
        // preparation finds no rows left from the last one.
        ++certificatePrepared;
        certificate.Rows = {};
        certificate.FilledRows = 0;
    }
    void SetCertificate(const vx8::CertificateContents& c) override { certificate = c; }
};
