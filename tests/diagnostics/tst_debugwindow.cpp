// The debug window itself: the 500-line rule on its memo, lines kept whole, hiding on close, its
// size rule, its place as the program's sink, and the rotating log file in a temporary folder.
#include "TestSupport.h"
#include "common/DebugSink.h"
#include "diagnostics/DebugLogFile.h"
#include "diagnostics/DebugWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx8;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The log file and its older copies, newest first.
QStringList logFiles(const QString& path, int keep)
{
    QStringList files;
    for (int n = 0; n <= keep + 2; ++n) {
        const QString p = TDebugLogFile::RotatedPath(path, n);
        if (QFileInfo::exists(p)) {
            files << p;
        }
    }
    return files;
}

} // namespace

class TstDebugWindow : public QObject
{
    Q_OBJECT
private slots:
    void lineCap_data();
    void lineCap();
    void linesKeptWhole_data();
    void linesKeptWhole();
    void closingOnlyHides();
    void programSinkWhileItExists();
    void formResize_data();
    void formResize();
    void rotatedNames_data();
    void rotatedNames();
    void logFileCap_data();
    void logFileCap();
    void logFileKeepsWhatTheWindowClears();
    void logFileThatCannotBeOpened();
    void logFileAppendsToAnEarlierRun();
};

void TstDebugWindow::lineCap_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("capped");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("alone");

    QStringList lines500, lines501, twoLineTexts;
    for (int i = 0; i < 500; ++i) {
        lines500 << QStringLiteral("line %1").arg(i);
    }
    lines501 = lines500;
    lines501 << QStringLiteral("line 500");
    for (int i = 0; i < 251; ++i) {
        twoLineTexts << QStringLiteral("first %1\r\nsecond %1").arg(i);
    }
    QTest::newRow("empty window") << QStringList() << true << 1 << true;
    QTest::newRow("500 lines: appended") << lines500 << true << 501 << false;
    QTest::newRow("501 lines: cleared, then the line alone") << lines501 << true << 1 << true;
    QTest::newRow("501 lines, keep-alive line: not capped") << lines501 << false << 502 << false;
    QTest::newRow("251 texts of two lines each are 502 lines") << twoLineTexts << true << 1 << true;
}

// A writer clears the memo first when it already holds more than 500 lines.
void TstDebugWindow::lineCap()
{
    QFETCH(QStringList, before);
    QFETCH(bool, capped);
    QFETCH(int, after);
    QFETCH(bool, alone);
    TfrmDebug window;
    for (const QString& line : before) {
        AppendDebugLine(&window, line);
    }
    const QString newLine = QStringLiteral("01/02/26 10:00: Dock(10001) Sent Data: GST");
    AppendDebugLine(&window, newLine, capped);
    QCOMPARE(window.LineCount(), after);
    QCOMPARE(window.memDebug->document()->blockCount(), after);
    QCOMPARE(window.Lines().last(), newLine);
    if (alone) {
        QCOMPARE(window.Lines(), QStringList{newLine});
    }
}

void TstDebugWindow::linesKeptWhole_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("zero byte inside") << QByteArray("ACK\0\x01\x02tail", 9);
    QTest::newRow("bytes above 127") << QByteArray("ACK\xff\xfe\x80");
    QTest::newRow("empty data") << QByteArray();
}

// Traffic is appended as received, a zero byte or a byte above 127 included.
void TstDebugWindow::linesKeptWhole()
{
    QFETCH(QByteArray, data);
    TfrmDebug window;
    const QString line = QStringLiteral("now: Dock(N/A) Received Data: ") + QString::fromLatin1(data);
    AppendDebugLine(&window, line);
    QCOMPARE(window.LineCount(), 1);
    QCOMPARE(window.Lines().first(), line);
    QCOMPARE(window.Lines().first().size(), 30 + data.size());
}

// Closing hides the window; showing it again finds its lines and its place.
void TstDebugWindow::closingOnlyHides()
{
    TfrmDebug window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Debug Window"));
    QVERIFY(window.isWindow());
    AppendDebugLine(&window, QStringLiteral("first"));
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.move(window.pos() + QPoint(7, 5));
    const QPoint placed = window.pos();
    QVERIFY(window.close() == false); // refused: only hidden
    QVERIFY(!window.isVisible());
    AppendDebugLine(&window, QStringLiteral("while hidden"));
    window.ShowWindow();
    QVERIFY(window.isVisible());
    QCOMPARE(window.Lines(), (QStringList{QStringLiteral("first"), QStringLiteral("while hidden")}));
    QCOMPARE(window.pos(), placed);
    QVERIFY(window.memDebug->isReadOnly());
    QCOMPARE(window.memDebug->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Lines written while it was hidden: shown again, the newest are in view.
    window.close();
    for (int i = 0; i < 100; ++i) {
        AppendDebugLine(&window, QStringLiteral("hidden %1").arg(i));
    }
    window.ShowWindow();
    QScrollBar* bar = window.memDebug->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
}

// The window is the program's debug sink from its creation to its end.
void TstDebugWindow::programSinkWhileItExists()
{
    QVERIFY(!DebugSink::program());
    {
        TfrmDebug window;
        QCOMPARE(DebugSink::program(), static_cast<DebugSink*>(&window));
        AppendDebugLine(DebugSink::program(), QStringLiteral("through the program's sink"));
        QCOMPARE(window.Lines(), QStringList{QStringLiteral("through the program's sink")});
    }
    QVERIFY(!DebugSink::program());
    AppendDebugLine(DebugSink::program(), QStringLiteral("nowhere")); // no window: nothing, no crash
}

void TstDebugWindow::formResize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("lessThanOuter");
    QTest::newRow("as created") << QSize(361, 370) << QSize(10, 35);
    QTest::newRow("larger") << QSize(800, 600) << QSize(10, 35);
    QTest::newRow("too small for the margins") << QSize(8, 30) << QSize(-1, -1);
}

// The memo follows the window: at the top, as high as the window's outer size less 35 and as wide
// as it less 10, never larger than the window's inside, never negative.
void TstDebugWindow::formResize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, lessThanOuter);
    TfrmDebug window;
    window.setMinimumSize(1, 1);
    window.resize(size);
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), size);
    const QSize outer = window.frameGeometry().size();
    QVERIFY(outer.width() >= size.width() && outer.height() >= size.height());
    QCOMPARE(window.memDebug->pos(), QPoint(0, 0));
    if (lessThanOuter.isValid()) {
        QCOMPARE(window.memDebug->width(), qMin(outer.width() - lessThanOuter.width(), size.width()));
        QCOMPARE(window.memDebug->height(), qMin(outer.height() - lessThanOuter.height(), size.height()));
    } else {
        QVERIFY(window.memDebug->width() <= qMax(0, outer.width() - 10));
        QCOMPARE(window.memDebug->height(), 0);
    }
    QVERIFY(window.rect().contains(window.memDebug->geometry()) || window.memDebug->size().isEmpty());
}

void TstDebugWindow::rotatedNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("current") << "/x/VX8_Debug.log" << 0 << "/x/VX8_Debug.log";
    QTest::newRow("first") << "/x/VX8_Debug.log" << 1 << "/x/VX8_Debug.1.log";
    QTest::newRow("fourth") << "/x/VX8_Debug.log" << 4 << "/x/VX8_Debug.4.log";
    QTest::newRow("no extension") << "/x.d/debug" << 2 << "/x.d/debug.2";
    QTest::newRow("bare name") << "debug.log" << 1 << "debug.1.log";
}

void TstDebugWindow::rotatedNames()
{
    QFETCH(QString, path);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(TDebugLogFile::RotatedPath(path, n), expected);
}

void TstDebugWindow::logFileCap_data()
{
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("files");
    // Every line is "line NNNN" + line feed: 10 bytes.
    QTest::newRow("below the cap: one file") << 1000 << 3 << 100 << 1;
    QTest::newRow("one line more: rotated once") << 1000 << 3 << 101 << 2;
    QTest::newRow("far above: the oldest go") << 1000 << 3 << 1000 << 4;
    QTest::newRow("nothing kept: the file starts afresh") << 1000 << 0 << 250 << 1;
    QTest::newRow("a line longer than the cap is cut") << 64 << 2 << 30 << 3;
}

// The log file never passes its cap; the older files hold the lines before, newest first, and
// the oldest lines go once the kept files are full.
void TstDebugWindow::logFileCap()
{
    QFETCH(int, maxBytes);
    QFETCH(int, keep);
    QFETCH(int, lines);
    QFETCH(int, files);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/VX8_Debug.log"));
    TfrmDebug window;
    QVERIFY(window.StartLogFile(path, maxBytes, keep));
    const bool longLines = maxBytes < 100;
    for (int i = 0; i < lines; ++i) {
        const QString line = QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0'));
        AppendDebugLine(&window, longLines ? line + QString(200, u'x') : line);
    }
    QVERIFY(window.LogFile());
    const QStringList found = logFiles(path, keep);
    QCOMPARE(found.size(), files);
    QByteArray all;
    for (int n = int(found.size()) - 1; n >= 0; --n) {
        const QByteArray bytes = readAll(found[n]);
        QVERIFY2(bytes.size() <= maxBytes, qPrintable(found[n]));
        QVERIFY(bytes.endsWith('\n'));
        all += bytes;
    }
    const QList<QByteArray> written = all.split('\n');
    // Oldest kept line first, newest last, none missing between them.
    const QByteArray last = QStringLiteral("line %1").arg(lines - 1, 4, 10, QLatin1Char('0')).toLatin1();
    QVERIFY(written[written.size() - 2].startsWith(last));
    const int kept = int(written.size()) - 1;
    for (int k = 0; k < kept; ++k) {
        const int number = lines - kept + k;
        QVERIFY(written[k].startsWith(QStringLiteral("line %1").arg(number, 4, 10, QLatin1Char('0')).toLatin1()));
    }
    if (lines * (longLines ? 64 : 10) > maxBytes * (keep + 1)) {
        QVERIFY(kept < lines); // something had to go
    } else {
        QCOMPARE(kept, lines);
    }
}

// The window clears itself at 501 lines; the file keeps every line.
void TstDebugWindow::logFileKeepsWhatTheWindowClears()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(TfrmDebug::DefaultLogFileName());
    TfrmDebug window;
    QVERIFY(window.StartLogFile(path));
    for (int i = 0; i < 502; ++i) {
        AppendDebugLine(&window, QStringLiteral("traffic %1").arg(i));
    }
    AppendDebugLine(&window, QStringLiteral("ENQ Timer Active at now"), false);
    QCOMPARE(window.LineCount(), 2);
    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.size(), 504);
    QCOMPARE(lines[0], QByteArray("traffic 0"));
    QCOMPARE(lines[501], QByteArray("traffic 501"));
    QCOMPARE(lines[502], QByteArray("ENQ Timer Active at now"));
}

// A log file that cannot be opened is said once in the window, which goes on without it.
void TstDebugWindow::logFileThatCannotBeOpened()
{
    vx8::test::TempHome home;
    QVERIFY(home.writeFile(QStringLiteral("plain-file"), "not a folder"));
    TfrmDebug window;
    QVERIFY(!window.StartLogFile(home.path(QStringLiteral("plain-file/VX8_Debug.log"))));
    QVERIFY(!window.LogFile());
    QCOMPARE(window.LineCount(), 1);
    QVERIFY(window.Lines().first().contains(QStringLiteral("plain-file/VX8_Debug.log")));
    AppendDebugLine(&window, QStringLiteral("traffic"));
    QCOMPARE(window.LineCount(), 2);
}

// A new run appends to the file an earlier run left, and rotates it when it is full.
void TstDebugWindow::logFileAppendsToAnEarlierRun()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX8_Debug.log"));
    {
        TfrmDebug first;
        QVERIFY(first.StartLogFile(path, 100, 2));
        AppendDebugLine(&first, QStringLiteral("earlier run"));
    }
    TfrmDebug second;
    QVERIFY(second.StartLogFile(path, 100, 2));
    AppendDebugLine(&second, QStringLiteral("this run"));
    QCOMPARE(readAll(path), QByteArray("earlier run\nthis run\n"));
    AppendDebugLine(&second, QString(90, u'z'));
    QCOMPARE(readAll(TDebugLogFile::RotatedPath(path, 1)), QByteArray("earlier run\nthis run\n"));
    QCOMPARE(readAll(path), QByteArray(90, 'z') + '\n');
}

QTEST_MAIN(TstDebugWindow)
#include "tst_debugwindow.moc"
