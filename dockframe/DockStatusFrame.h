#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

class QGroupBox;
class QLabel;
class QTabWidget;

namespace vx8 {

class LedIndicator;

// The summary of one dock in the main window's left column: a group box carrying the dock's name,
// six captioned LEDs (Detect, Connect, Process, Battery, OK, Fault) and the dock connection LED in
// an opening of the top border, left of the caption. The dock frame drives the LEDs; a click on the group box selects the dock's
// page of the main page control.
class TfraDockStatus : public QFrame
{
    Q_OBJECT
public:
    explicit TfraDockStatus(QWidget* parent = nullptr);

    // The page control and the index of the page a click selects.
    void SetPageControl(QTabWidget* pages, int index);
    QTabWidget* pageControl() const { return FPageControl; }
    int pageIndex() const { return FPageIndex; }

    QGroupBox* gbDockStatus = nullptr;
    LedIndicator* ledDockConnectiontStatus = nullptr;
    LedIndicator* ledMLDetected = nullptr;
    LedIndicator* ledMLConnected = nullptr;
    LedIndicator* ledMLProcessing = nullptr;
    LedIndicator* ledBattStatus = nullptr;
    LedIndicator* ledMLCalComplete = nullptr;
    LedIndicator* ledMLFaulted = nullptr;
    QLabel* lblBatteryStatus = nullptr;

    // Where the group box draws its caption, and the caption as drawn (shortened with "..." when
    // it would run past the right border).
    QRect captionRect() const;
    QString shownCaption() const;

    // The connection LED: red and blinking when the dock cannot be reached; its hint names the
    // connection ("Connection: Local USB", "Connection: IP Address: ...").
    void ShowConnectionFailed();
    void SetConnectionHint(const QString& hint);
    // The dock's name as the group box's hint.
    void SetDockHint(const QString& hint);
    // A network dock that did not start: caption "Dock(OffLine)", the connection LED red and
    // blinking, " (OffLine)" added to its hint.
    void ShowOffLine();
    // The summary of the listening frame: caption "Listening Mode", the first three LEDs captioned
    // "Recs", "Active" and "   Query", the battery LED and its caption hidden.
    void ShowListeningMode();

    // Selects the dock's page when a page control was given.
    void gbDockStatusClick();

    // Marks the summary of the dock whose page the main window shows.
    void SetShown(bool shown);
    bool isShown() const { return FShown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabWidget* FPageControl = nullptr;
    int FPageIndex = -1;
    bool FShown = false;
};

} // namespace vx8
