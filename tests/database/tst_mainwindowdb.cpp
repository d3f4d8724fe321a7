// The results database in the main window's start-up, and the guarded actions of its Tools menu,
// against the test server.
#include "PgTestServer.h"
#include "TestSupport.h"

#include "app/GlobalVars.h"
#include "app/MainWindow.h"
#include "app/database/DBLoginDialog.h"
#include "common/CalderCryptor.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "common/db/DBLogin.h"
#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace vx8;
using vx8::test::PgTestServer;
using vx8::test::ScratchDatabase;

namespace {
// Writes the connection settings under the database registry key, with the password encrypted by
// the program's passphrase. Every test calls it before creating the window, so a row can swap in a
// wrong password.
void writeDatabaseKey(const TDBSettings& s)
{
    WriteRegistryString(RegKey::Database, QStringLiteral("ServerName"), s.ServerName);
    WriteRegistryString(RegKey::Database, QStringLiteral("ServerPort"), s.ServerPort);
    WriteRegistryString(RegKey::Database, QStringLiteral("DatabaseName"), s.DatabaseName);
    WriteRegistryString(RegKey::Database, QStringLiteral("UserName"), s.UserName);
    WriteRegistryString(RegKey::Database, QStringLiteral("Password"),
                        TCalderCryptor::EncryptPassword(s.Password, TCalderCryptor::Passphrase));
}

// True as soon as one text holds the piece. An empty list gives false.
bool anyContains(const QStringList& texts, const QString& piece)
{
    for (const QString& t : texts) {
        if (t.contains(piece)) {
            return true;
        }
    }
    return false;
}

struct Started
{
    std::unique_ptr<TfrmMain> window;
    bool terminated = false;
};
} // namespace

// Qt calls cleanup after every test function and after every data row, so each row starts with a
// prompter that holds no rules.
class TstMainWindowDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formCreate_data();
    void formCreate();
    void toolsMenuAsksForRights_data();
    void toolsMenuAsksForRights();
    void statusBarFollowsTheDatabase();

private:
    // Prompter::setInstance receives this member's address in initTestCase. Being part of the test
    // object, it outlives every window the tests create.
    UnattendedPrompter m_prompter;
};

void TstMainWindowDb::initTestCase()
{
    // Stops the whole run when the test server did not load, giving its error as the message,
    // since every test here connects to it.
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
    m_prompter.setEcho(false);
    Prompter::setInstance(&m_prompter);
}

void TstMainWindowDb::cleanup()
{
    m_prompter.clear();
}

void TstMainWindowDb::formCreate_data()
{
    QTest::addColumn<QString>("setup");    // statement run on the scratch database first
    QTest::addColumn<QString>("password"); // "" = the right one
    QTest::addColumn<QString>("answer");   // to the connection-failure question
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("terminated");
    QTest::addColumn<bool>("launchAdministrator");
    // An empty value means no prompted text may mention the database at all. The check searches
    // for "atabase", which matches both "Database" and "database".
    QTest::addColumn<QString>("shown");
    QTest::newRow("connected") << "" << "" << "" << true << false << false << "";
    QTest::newRow("wrong password, no") << "" << "wrong" << "No" << false << true << false
                                        << "The connection to database server or the Vexa database has failed!";
    QTest::newRow("wrong password, start administrator") << "" << "wrong" << "Yes" << false << false << true
                                                         << "The connection to database server or the Vexa database has failed!";
    // Setup statements change only this row's scratch database, so one row's version or address
    // cannot leak into the next.
    QTest::newRow("database version 22") << "UPDATE db_version SET db_version = 22" << "" << "" << true << true << false
                                         << "The current version of the database is 22 and MUST BE updated";
    QTest::newRow("program too old") << "UPDATE db_version SET vx8_req = 231" << "" << "" << true << true << false
                                     << "This version of VX8 (v2.30) is below the minimum requirements of the default Vexa Database(v2.31)!";
    // This row starts up normally. The bad address shows only in the global variables and a status
    // text, both checked further down.
    QTest::newRow("e-mail address bad") << "UPDATE emailoptions SET smtpipaddress = 'a.b.c.d'" << "" << "" << true << false << false << "";
}

void TstMainWindowDb::formCreate()
{
    QFETCH(QString, setup);
    QFETCH(QString, password);
    QFETCH(QString, answer);
    QFETCH(bool, connected);
    QFETCH(bool, terminated);
    QFETCH(bool, launchAdministrator);
    QFETCH(QString, shown);
    vx8::test::TempHome home;
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    if (!setup.isEmpty()) {
        QVERIFY2(scratch.exec(setup), qPrintable(scratch.error()));
    }
    TDBSettings s = scratch.settings();
    if (!password.isEmpty()) {
        s.Password = password;
    }
    writeDatabaseKey(s);
    if (!answer.isEmpty()) {
        // The rule answers the question holding that text with the named button. "No" ends
        // start-up, while "Yes" sets LaunchAdministrator and start-up goes on, as the rows expect.
        m_prompter.addRule(QStringLiteral("Do you want to start Administrator"), Prompter::buttonFromName(answer));
    }
    bool ended = false;
    TfrmMain::Options options;
    // With runFormCreate off, the test calls FormCreate itself once the options are in place.
    options.runFormCreate = false;
    int exitCode = -1;
    // Termination is recorded instead of ending the process. exitCode starts at -1, so rows that
    // go on can prove the callback never ran.
    options.terminate = [&](int code) {
        ended = true;
        exitCode = code;
    };
    // Fixed to false so every row sees the same printer answer.
    options.printerInstalled = [] { return false; };
    TfrmMain window(options);
    window.FormCreate();

    QCOMPARE(window.DBConnected, connected);
    QCOMPARE(db::ResultsDatabase::connected(), connected);
    QCOMPARE(window.TerminateRequested(), terminated);
    QCOMPARE(ended, terminated);
    // A start-up that cannot go on ends with a failure status.
    QCOMPARE(exitCode, terminated ? TfrmMain::ExitStartUpFailed : -1);
    QCOMPARE(window.LaunchAdministrator, launchAdministrator);
    // Expected for every row, failed connections included.
    QCOMPARE(window.FDatabaseName, scratch.name());
    const QStringList texts = m_prompter.texts();
    if (shown.isEmpty()) {
        QVERIFY2(!anyContains(texts, QStringLiteral("atabase")), qPrintable(texts.join(u'|')));
    } else {
        QVERIFY2(anyContains(texts, shown), qPrintable(texts.join(u'|')));
    }
    // Only a start-up that connected and went on has a version, a tool tip and e-mail settings to
    // check.
    if (connected && !terminated) {
        QCOMPARE(window.DBVersion, 23);
        QCOMPARE(db::ResultsDatabase::dbVersion(), 23);
        QVERIFY(window.stbAction->toolTip().startsWith(QStringLiteral("PostgreSQL")));
        TGlobalVars* g = window.globalVars();
        QVERIFY(g->EmailEnabled);
        QCOMPARE(g->EmailRecipient, QStringLiteral("gas-safety@localhost"));
        const bool badAddress = setup.contains(QStringLiteral("smtpipaddress"));
        QCOMPARE(g->SmtpAddress, badAddress ? (std::array<int, 4>{0, 0, 0, 0}) : (std::array<int, 4>{127, 0, 0, 1}));
        QCOMPARE(anyContains(m_prompter.statusTexts(), QStringLiteral("is not a valid IP address")), badAddress);
    }
    // The connected flag is held by the class, not by the window, so it is reset here or the next
    // row would start connected.
    db::ResultsDatabase::setConnected(false);
}

void TstMainWindowDb::toolsMenuAsksForRights_data()
{
    QTest::addColumn<QString>("suppress");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("options");
    QTest::addColumn<bool>("dockSetup");
    // The registry value name is spelled "SupressLogin" as the code writes it. With it set, both
    // dialogs open and no login dialog is shown.
    QTest::newRow("suppressed") << "yes" << "" << "" << true << true;
    QTest::newRow("technician") << "" << "tech" << "Tech2pw" << true << false;
    QTest::newRow("administrator") << "" << "admin" << "Admin3pw" << true << true;
    QTest::newRow("user") << "" << "user" << "User1pw" << false << false;
    QTest::newRow("wrong password") << "" << "admin" << "x" << false << false;
    QTest::newRow("service account") << "" << "cw" << "korservice" << true << true;
}

void TstMainWindowDb::toolsMenuAsksForRights()
{
    QFETCH(QString, suppress);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, options);
    QFETCH(bool, dockSetup);
    vx8::test::TempHome home;
    writeDatabaseKey(PgTestServer::instance().settings());
    if (!suppress.isEmpty()) {
        WriteRegistryString(RegKey::Family, QStringLiteral("SupressLogin"), suppress);
    }
    TfrmMain::Options o;
    o.runFormCreate = false;
    o.terminate = [](int) {};
    o.printerInstalled = [] { return false; };
    TfrmMain window(o);
    window.FormCreate();
    QVERIFY(window.DBConnected);
    // The dialog's parent is the window, so the window's destruction deletes it.
    auto* login = new TfrmDBLogin(&m_prompter, &window);
    window.SetLoginDialog(login);
    int optionsShown = 0;
    int setupShown = 0;
    // Counters stand in for the two dialogs, so the test sees whether each menu action got past
    // the login.
    window.ShowOptionsDialog = [&] { ++optionsShown; };
    window.ShowDockSetupDialog = [&] { ++setupShown; };
    int loginsShown = 0;
    int refusals = 0;
    // The typing is queued with a zero timer. It runs only when an event loop next turns, which is
    // while the menu handler waits on the dialog. It captures locals by reference, so every queued
    // call must run before the function returns.
    auto typeIntoLogin = [&] {
        QTimer::singleShot(0, login, [&] {
            ++loginsShown;
            QTest::keyClicks(login->edtUserID, user);
            QTest::keyClicks(login->edtPW, password);
            login->cb_OK->click();
            if (login->isVisible()) {
                // Refused: the dialog stays with the message under the fields; the user gives up.
                refusals += login->lblMessage->isVisible() ? 1 : 0;
                login->cb_Cancel->click();
            }
        });
    };
    // One queued typing for each menu action, queued just before the action.
    typeIntoLogin();
    window.Options1Click();
    typeIntoLogin();
    window.mnuNetworkDockSetup1Click();
    QCOMPARE(optionsShown, options ? 1 : 0);
    QCOMPARE(setupShown, dockSetup ? 1 : 0);
    // Without suppression, each of the two actions shows the login once.
    QCOMPARE(loginsShown, suppress.isEmpty() ? 2 : 0);
    // Only the wrong password leaves the message under the fields, once for each action. The
    // "user" row logs in but is refused neither dialog with no message, so it counts no refusals.
    QCOMPARE(refusals, QByteArray(QTest::currentDataTag()) == "wrong password" ? 2 : 0);
    QCoreApplication::processEvents(); // the queued login typing of a suppressed run finds no dialog
    db::ResultsDatabase::setConnected(false);
}

void TstMainWindowDb::statusBarFollowsTheDatabase()
{
    vx8::test::TempHome home;
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    writeDatabaseKey(scratch.settings());
    TfrmMain::Options options;
    options.runFormCreate = false;
    options.terminate = [](int) {};
    options.printerInstalled = [] { return false; };
    TfrmMain window(options);
    window.FormCreate();
    QVERIFY(window.DBConnected);
    // Slot 1 starts with the database name, so the later texts can be checked to keep that prefix.
    window.ShowStatus(1, QStringLiteral("Database Name: ") + scratch.settings().DatabaseName);

    // A write finds the server gone (here: the same database on a port nobody listens on, as the
    // connection layer sees a stopped server).
    TDBSettings gone = scratch.settings();
    {
        // The listener takes a free local port and closes when the block ends, leaving a port with
        // nobody listening.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        gone.ServerPort = QString::number(s.serverPort());
    }
    // Pointing the results database at that port makes the failure count as this database's
    // failure.
    TDBSettings current = db::ResultsDatabase::settings();
    current.ServerPort = gone.ServerPort;
    db::ResultsDatabase::setSettings(current);
    // The window hears of the failure later, so the next check polls until the text appears.
    QVERIFY(!db::Connection(gone, 2).open());
    QTRY_VERIFY(window.StatusText(1).contains(QStringLiteral("NOT REACHABLE")));
    // The text names the server and the port from the window's own settings, which must therefore
    // match the dead port.
    QVERIFY2(window.StatusText(1).contains(QStringLiteral("server ") + gone.ServerName + QStringLiteral(" port ") +
                                           window.DBSettings.ServerPort),
             qPrintable(window.StatusText(1)));
    // The re-check timer runs for as long as the server is unreachable.
    QVERIFY(window.tmrDatabaseCheck->isActive());
    QVERIFY(!db::ResultsDatabase::reachable());

    // Another database failing says nothing about this one.
    TDBSettings other = gone;
    // Same dead server, a different database name. The window's text must not change for it.
    other.DatabaseName = QStringLiteral("someone_elses");
    const QString before = window.StatusText(1);
    db::Connection(other, 2).open();
    QCoreApplication::processEvents();
    QCOMPARE(window.StatusText(1), before);

    // The server answers again: the next connection says so, and the re-check stops.
    db::ResultsDatabase::setSettings(scratch.settings());
    // Marks the scratch settings unreachable first, so the successful open below is seen as the
    // server answering again.
    db::ResultsDatabase::reportReachable(scratch.settings(), false);
    QVERIFY(db::Connection(scratch.settings(), 5).open());
    QTRY_VERIFY(window.StatusText(1).contains(QStringLiteral("answering again since")));
    QVERIFY(window.StatusText(1).startsWith(QStringLiteral("Database Name: ") + scratch.settings().DatabaseName));
    QVERIFY(!window.tmrDatabaseCheck->isActive());
    QVERIFY(db::ResultsDatabase::reachable());
    // The whole outage and recovery shows nothing through the prompter.
    QVERIFY(m_prompter.records().isEmpty());
}

// Creates the application object that the widgets and timers above need, then runs every slot.
QTEST_MAIN(TstMainWindowDb)
#include "tst_mainwindowdb.moc"
