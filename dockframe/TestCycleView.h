#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace vx8 {

// What the test cycle shows beyond the frame's log, status bar and LEDs (DockFrameView): the
// instrument page, its configuration pages, the download gauge and the controls that are locked
// while an instrument is in the dock. TfraDockInfo implements it with its widgets; every
// operation has a harmless default so that a test view implements only what it checks.
class TestCycleView
{
public:
    virtual ~TestCycleView() = default;

    // memInProcess beyond appending: clearing, counting, dropping its first lines.
    virtual void ClearLog() {}
    virtual int LogLineCount() const { return 0; }
    virtual void DeleteFirstLogLines(int count) { Q_UNUSED(count); }

    // The instrument page of pgeDockInfo in front; its caption ("KOR7", "KOR7 (serial)").
    virtual void ShowInstrumentPage() {}
    virtual void SetInstrumentCaption(const QString& caption) { Q_UNUSED(caption); }

    // An instrument is in the dock (true) or the dock is free again (false): the pump and dock
    // actions, "Set Config", the e-mail and network buttons, the notes and the calibration
    // interval are locked while an instrument is in progress. ethernetInstalled decides whether
    // the network buttons come back.
    virtual void SetInstrumentInProgress(bool inProgress, bool ethernetInstalled)
    {
        Q_UNUSED(inProgress);
        Q_UNUSED(ethernetInstalled);
    }
    // The instrument has left the dock: the notes hidden, the calibration interval shown, the
    // hardware configuration usable again and the controls highlighted accordingly.
    virtual void DockFreeAgain() {}
    // gbTestDetails and gbGasReadings hidden (a new connection); the download gauge hidden.
    virtual void HideTestDetails() {}
    // The dock's LCD copy on the frame (lblLCDDisplay, memLCDDisplay) cleared.
    virtual void ClearLcdDisplay() {}
    // The battery gauge hidden and the battery-status flags cleared.
    virtual void ResetBatteryDisplay() {}

    // The template in force for the instrument (its name, "N/A" before one is applied).
    virtual void ShowTemplate(const QString& name) { Q_UNUSED(name); }
    // The instrument configuration pages: the unit page (may ask for a serial number), one
    // sensor page, all sensor pages hidden, the custom and service screens.
    virtual QCoro::Task<void> ShowInstrConfig() { co_return; }
    virtual void ShowSensorConfig(int slot) { Q_UNUSED(slot); }
    virtual void HideSensorPages() {}
    virtual void ShowCustomScreens(const QStringList& custom, const QStringList& service)
    {
        Q_UNUSED(custom);
        Q_UNUSED(service);
    }

    // The download gauge gauDL with its label lbl_DLProgress: shown with position/total and
    // its hint, or hidden.
    virtual void ShowDownloadProgress(int position, int total, const QString& hint, const QString& label)
    {
        Q_UNUSED(position);
        Q_UNUSED(total);
        Q_UNUSED(hint);
        Q_UNUSED(label);
    }
    virtual void HideDownloadProgress() {}
    virtual void SetGasReadingsNavy() {}
    // Whether one of the frame's LEDs is lit.
    virtual bool LedIsOn(int led) const
    {
        Q_UNUSED(led);
        return false;
    }
};

} // namespace vx8
