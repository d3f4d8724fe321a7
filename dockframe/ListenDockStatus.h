#pragma once

#include "records/StoredRecordDownload.h"

#include <QFrame>
#include <QString>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vx8 {

class LedIndicator;

// The status panel of one listening dock in the listening frame: its LEDs (Download, Query, OK,
// Fault), the records of the last query and the total, and a details memo shown on demand. It is
// also the view the stored-record download writes its listening lines to.
class TfraListenDockStatus : public QFrame, public records::StoredRecordView
{
    Q_OBJECT
public:
    static constexpr int MaxDetailLines = 1000;

    explicit TfraListenDockStatus(QWidget* parent = nullptr);

    QGroupBox* gbListenStatus = nullptr;
    LedIndicator* ledDownloading = nullptr;
    LedIndicator* ledProcessing = nullptr;
    LedIndicator* ledOK = nullptr;
    LedIndicator* ledFault = nullptr;
    QLabel* lblRecordsValue = nullptr;
    QLabel* lblTotRecordsValue = nullptr;
    QPushButton* cbDetails = nullptr;
    QPlainTextEdit* memDLDetails = nullptr;

    // Collapsed (group box 55, frame 57, "Show Details...") or expanded (270 and 280, "Hide
    // Details...", the memo shown).
    void cbDetailsClick();
    bool Expanded() const { return m_expanded; }

    // A time-stamped line of the details memo (at most MaxDetailLines kept).
    void AddDetailLine(const QString& text);
    // A line as it stands (the memo's header).
    void AddPlainLine(const QString& text);
    QStringList DetailLines() const;

    int TotalRecords() const { return m_total; }
    void SetTotalRecords(int total);

    // ---- The stored-record download's listening lines ----
    void ListeningLog(const QString& line) override { AddDetailLine(line); }
    void ListeningRecordCount(const QString& text) override;
    void ListeningRecordsDownloaded(int count) override;

    // What the frame adds to its own total (FTotalRecords) when records came in.
    std::function<void(int count)> OnRecordsDownloaded;

private:
    bool m_expanded = false;
    int m_total = 0;
};

} // namespace vx8
