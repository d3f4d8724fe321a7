// The prompters' input box: the unattended one answers from the answer file (the first field of
// the matching line is the text entered; without a line the default text, logged), the one with
// a person at the screen opens a window-modal box and the event loop goes on while it waits.
#include "TestSupport.h"
#include "common/Prompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace vx8;

class TstPrompter : public QObject
{
    Q_OBJECT
private slots:
    void answerFile_data();
    void answerFile();
    void rulesAreTakenOnce();
    void logSaysWhatWasEntered();
    void guiInputBox_data();
    void guiInputBox();
};

namespace {

QString writeAnswers(QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("answers.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return {};
    }
    f.write(text);
    return path;
}

} // namespace

void TstPrompter::answerFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("entered");
    const QString serialPrompt = QStringLiteral("Please enter the Serial Number from the back of the instrument in Dock 10001");
    QTest::newRow("serial entered") << QByteArray("123450777\tPlease enter the Serial Number\n")
                                    << "Serial Number Incorrect(456789)" << serialPrompt << " " << "123450777";
    QTest::newRow("no line: the default") << QByteArray("Yes\tDo you want to exit?\n") << "Serial Number Out of Range"
                                          << serialPrompt << " " << " ";
    QTest::newRow("matched by the title") << QByteArray("12345\tDock Serial Number Out of Range\r\n")
                                          << "Dock Serial Number Out of Range" << "Please enter the Dock Serial Number"
                                          << "00000" << "12345";
    QTest::newRow("a button name is text here") << QByteArray("Ok\tReference Audio Level\n")
                                                 << "Reference Audio Level" << "Enter Reference Audio Level" << ""
                                                 << "Ok";
    QTest::newRow("blanks of the entry kept") << QByteArray(" 42 \tPlease enter\n") << "t" << "Please enter the Dock"
                                              << "" << " 42 ";
    QTest::newRow("comments and other prompts skipped")
        << QByteArray("# 999\tPlease enter\n7\tSomething else\n8\tPlease enter\n") << "t" << "Please enter it" << "d"
        << "8";
}

void TstPrompter::answerFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, title);
    QFETCH(QString, prompt);
    QFETCH(QString, def);
    QFETCH(QString, entered);
    QTemporaryDir dir;
    UnattendedPrompter p;
    p.setEcho(false);
    QVERIFY(p.loadScript(writeAnswers(dir, file)));
    const std::optional<QString> got = QCoro::waitFor(p.inputBox(title, prompt, def));
    QCOMPARE(got, std::optional<QString>(entered));
    QCOMPARE(p.inputs().size(), 1);
    QCOMPARE(p.inputs().first().title, title);
    QCOMPARE(p.inputs().first().text, prompt);
    QVERIFY(p.records().isEmpty()); // message boxes only
}

// Each line answers once; a message box does not take an input box's line, nor the other way.
void TstPrompter::rulesAreTakenOnce()
{
    QTemporaryDir dir;
    UnattendedPrompter p;
    p.setEcho(false);
    QVERIFY(p.loadScript(writeAnswers(dir, "No\tAre you sure\n555\tPlease enter\n")));
    QCOMPARE(QCoro::waitFor(p.inputBox(QStringLiteral("t"), QStringLiteral("Please enter the serial"), QString())),
             std::optional<QString>(QStringLiteral("555")));
    QCOMPARE(QCoro::waitFor(p.inputBox(QStringLiteral("t"), QStringLiteral("Please enter the serial"), QStringLiteral("d"))),
             std::optional<QString>(QStringLiteral("d")));
    QVERIFY(!p.confirm(QStringLiteral("Are you sure?")));
    QVERIFY(p.confirm(QStringLiteral("Are you sure?"))); // the line was taken: the default
    p.addCancelledInput(QStringLiteral("Cancel me"));
    QCOMPARE(QCoro::waitFor(p.inputBox(QStringLiteral("t"), QStringLiteral("Cancel me"), QStringLiteral("d"))),
             std::optional<QString>());
}

// The log names the box and what was entered, and says when nobody answered it.
void TstPrompter::logSaysWhatWasEntered()
{
    test::TempHome home;
    const QString log = home.path(QStringLiteral("unattended.log"));
    UnattendedPrompter p;
    p.setEcho(false);
    p.setLogFile(log);
    p.addInput(QStringLiteral("Please enter"), QStringLiteral("123450777"));
    QCoro::waitFor(p.inputBox(QStringLiteral("Serial Number Incorrect(7)"), QStringLiteral("Please enter it"), QString()));
    QCoro::waitFor(p.inputBox(QStringLiteral("Dock Serial Number Out of Range"), QStringLiteral("Other"),
                              QStringLiteral("00000")));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains(QStringLiteral("PROMPT input: Serial Number Incorrect(7): Please enter it")));
    QVERIFY(text.contains(QStringLiteral("INPUT 123450777\n")));
    QVERIFY(text.contains(QStringLiteral("PROMPT input: Dock Serial Number Out of Range: Other")));
    QVERIFY(text.contains(QStringLiteral("INPUT 00000 (the default: no answer given)")));
}

void TstPrompter::guiInputBox_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("entered") << true;
    QTest::newRow("cancelled") << false;
}

// The box opens with its title, prompt and default; while it waits the event loop serves the rest
// of the program (a timer fires); OK gives the text, Cancel nothing.
void TstPrompter::guiInputBox()
{
    QFETCH(bool, accept);
    QWidget owner;
    owner.show();
    GuiPrompter p(&owner);
    bool done = false;
    std::optional<QString> got;
    auto ask = [](GuiPrompter* p, bool* done, std::optional<QString>* got) -> QCoro::Task<void> {
        *got = co_await p->inputBox(QStringLiteral("Serial Number Out of Range"),
                                    QStringLiteral("Please enter the Serial Number"), QStringLiteral(" "));
        *done = true;
    };
    auto task = ask(&p, &done, &got);
    QInputDialog* box = nullptr;
    QTRY_VERIFY((box = owner.findChild<QInputDialog*>()) != nullptr);
    QVERIFY(!done);
    QCOMPARE(box->windowTitle(), QStringLiteral("Serial Number Out of Range"));
    QCOMPARE(box->labelText(), QStringLiteral("Please enter the Serial Number"));
    QCOMPARE(box->textValue(), QStringLiteral(" "));
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(5);
    QTRY_VERIFY(ticks >= 3); // the program goes on while the box waits
    QVERIFY(!done);
    if (accept) {
        box->setTextValue(QStringLiteral("123456"));
        box->accept();
    } else {
        box->reject();
    }
    QTRY_VERIFY(done);
    QCOMPARE(got, accept ? std::optional<QString>(QStringLiteral("123456")) : std::optional<QString>());
}

QTEST_MAIN(TstPrompter)
#include "tst_prompter.moc"
