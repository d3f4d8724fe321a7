/*
 * Tests the login checks: the character filter for typed IDs and passwords, CheckLogin against
 * users seeded in scratch databases, the RightsCheck gate before guarded actions, and the login
 * dialog. CheckLogin returns a result and a level. The dialog and the RightsCheck callbacks leave
 * theirs in the globals LoginResult and UserLevel, which RightsCheck reads after asking, so tests
 * set those globals before each check. In the rows, result 0 is accepted, 1 refused and 2
 * undecided. Levels are 100 for user, 200 for technician, 300 for administrator and 900 for the
 * service account.
 */
#include "DbFixtures.h"
#include "PgTestServer.h"

#include "common/db/DBLogin.h"
#include "app/database/DBLoginDialog.h"
#include "common/Prompter.h"
#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace vx8;
using vx8::test::PgTestServer;
using vx8::test::ResultsDatabaseAs;
using vx8::test::ScratchDatabase;

namespace {
struct Quiet : UnattendedPrompter
{
    Quiet() { setEcho(false); }
};
} // namespace

class TstDbLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyFilter_data();
    void keyFilter();
    void login_data();
    void login();
    void loginWithoutDatabase();
    void rightsCheck_data();
    void rightsCheck();
    void rightsCheckWithInstalledContext();
    void dialogFiltersTypedAndPastedText();
    void dialogLogsInAndOpensEmpty();
    void dialogRetriesAWrongPassword();
    void dialogTitleFits();
};

void TstDbLogin::initTestCase()
{
    // Every test that reaches a database needs the shared server, so the case stops at once if it
    // did not load.
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
}

void TstDbLogin::keyFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("letters, digits") << "Admin3pw" << true;
    // Letters, digits and these signs pass; each later row holds at least one refused character,
    // and a non-ASCII letter is refused too.
    QTest::newRow("allowed signs") << "#$%&()+-./:;<=>@[\\]^_" << true;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("apostrophe") << "a'b" << false;
    QTest::newRow("double quote") << "a\"b" << false;
    QTest::newRow("star") << "*" << false;
    QTest::newRow("comma") << "," << false;
    QTest::newRow("question mark") << "?" << false;
    QTest::newRow("exclamation mark") << "!" << false;
    QTest::newRow("back quote") << "`" << false;
    QTest::newRow("braces") << "{}" << false;
    QTest::newRow("above 127") << QString::fromUtf8("é") << false;
}

void TstDbLogin::keyFilter()
{
    QFETCH(QString, text);
    QFETCH(bool, allowed);
    QCOMPARE(LoginTextAllowed(text), allowed);
}

void TstDbLogin::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("level");
    QTest::newRow("user") << "user" << "User1pw" << 0 << 100;
    QTest::newRow("technician") << "tech" << "Tech2pw" << 0 << 200;
    QTest::newRow("administrator") << "admin" << "Admin3pw" << 0 << 300;
    QTest::newRow("both rights") << "both" << "Both4pw" << 0 << 300;
    QTest::newRow("NULL rights") << "nulls" << "Null5pw" << 0 << 100;
    // Blanks around a pasted user ID or password are trimmed before the check, so this row logs in
    // as admin.
    QTest::newRow("pasted blanks trimmed") << "  admin " << " Admin3pw  " << 0 << 300;
    // Password case matters, and user ID case is left to the database comparison: "ADMIN" does not
    // find "admin".
    QTest::newRow("wrong password") << "admin" << "admin3pw" << 1 << 100;
    QTest::newRow("user ID case decided by the database") << "ADMIN" << "Admin3pw" << 1 << 100;
    QTest::newRow("unknown user") << "ghost" << "Admin3pw" << 1 << 100;
    QTest::newRow("empty") << "" << "" << 1 << 100;
    // Each injection row must be refused like any unknown user, and must leave the users table
    // unchanged, which is checked after the call.
    QTest::newRow("injection: backslash") << "x\\" << "OR(1=1)--" << 1 << 100;
    QTest::newRow("injection: quotes") << "' OR '1'='1" << "' OR '1'='1" << 1 << 100;
    QTest::newRow("injection: comment") << "admin'--" << "anything" << 1 << 100;
    QTest::newRow("injection: statement") << "a'; UPDATE users SET administrative = true; --" << "x" << 1 << 100;
    // The service account logs in at level 900 with the password in other case and surrounded by
    // blanks; one wrong letter refuses it.
    QTest::newRow("service account") << "cw" << " korservice " << 0 << 900;
    QTest::newRow("service account, wrong password") << "CW" << "KORSERVICF" << 1 << 100;
}

void TstDbLogin::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(int, level);
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    // Old servers read backslashes in quoted text as escapes: the login must not care.
    QVERIFY(scratch.exec(QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off").arg(scratch.name())));
    // A user whose technician and administrative rights are both NULL gets level 100, like a plain
    // user.
    QVERIFY(scratch.exec(QStringLiteral("INSERT INTO users (user_id, password, technician, administrative) VALUES ('nulls', 'Null5pw', NULL, NULL)")));
    // Passes true for "connected at start-up", so the database is asked.
    const TLoginCheck check = CheckLogin(user, password, true, scratch.settings());
    QCOMPARE(int(check.result), result);
    QCOMPARE(int(check.level), level);
    QVERIFY(check.error.isEmpty());
    // Nothing was changed by the attempt.
    db::Connection c(scratch.settings());
    // Two administrators are seeded (admin and both); a count other than 2 would mean an attempt
    // changed the table.
    QCOMPARE(c.query(QStringLiteral("SELECT count(*) AS n FROM users WHERE administrative")).first().toInt(QStringLiteral("n")), 2);
}

void TstDbLogin::loginWithoutDatabase()
{
    // Not connected at start-up: only the service account decides.
    TLoginCheck check = CheckLogin(QStringLiteral("admin"), QStringLiteral("Admin3pw"), false, PgTestServer::instance().settings());
    // Without a start-up connection, a database user gets no decision, while the service account
    // is accepted even with empty settings.
    QCOMPARE(int(check.result), int(LoginNoDecision));
    check = CheckLogin(QStringLiteral("CW"), QStringLiteral("KORSERVICE"), false, {});
    QCOMPARE(int(check.result), int(LoginAccepted));
    QCOMPARE(int(check.level), int(LevelService));
    // Connected at start-up, server gone since: no decision, with the reason.
    TDBSettings down = PgTestServer::instance().settings();
    // Nothing answers on port 1 here, so the database cannot be reached.
    down.ServerPort = QStringLiteral("1");
    check = CheckLogin(QStringLiteral("admin"), QStringLiteral("Admin3pw"), true, down);
    QCOMPARE(int(check.result), int(LoginNoDecision));
    QVERIFY(!check.error.isEmpty());
}

void TstDbLogin::rightsCheck_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<bool>("suppressed");
    // The dialog callback sets LoginResult to dialogResult and UserLevel to dialogLevel; -1 means
    // RightsCheck must not call it.
    QTest::addColumn<int>("dialogResult"); // -1: the dialog must not be shown
    QTest::addColumn<int>("dialogLevel");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("shown");
    const int options = int(GuardedAction::Options);
    const int network = int(GuardedAction::NetworkDockSetup);
    const int send = int(GuardedAction::SendDockConfiguration);
    const int advanced = int(GuardedAction::AdvancedDockSettings);
    const QString optionsRefusal = RefusalText(GuardedAction::Options);
    const QString networkRefusal = RefusalText(GuardedAction::NetworkDockSetup);
    const QString configRefusal = RefusalText(GuardedAction::SendDockConfiguration);
    const QString invalid = QStringLiteral("User ID and Password are not valid!");

    // Generic rows for each of the four actions with software type 10: suppression and a service
    // or administrator login run the action, a wrong password shows the invalid text, and a cancel
    // refuses silently.
    for (const int a : {options, network, send, advanced}) {
        const QString n = QString::number(a);
        QTest::newRow(qPrintable("suppressed " + n)) << a << 10 << true << -1 << 0 << true << "";
        QTest::newRow(qPrintable("service " + n)) << a << 10 << false << 0 << 900 << true << "";
        QTest::newRow(qPrintable("administrator " + n)) << a << 10 << false << 0 << 300 << true << "";
        QTest::newRow(qPrintable("wrong password " + n)) << a << 10 << false << 1 << 100 << false << invalid;
        QTest::newRow(qPrintable("cancelled " + n)) << a << 10 << false << 2 << 100 << false << "";
    }
    // Software type 100 runs options, network and send without a login, but advanced settings
    // still ask.
    QTest::newRow("SHOP options") << options << 100 << false << -1 << 0 << true << "";
    QTest::newRow("SHOP network") << network << 100 << false << -1 << 0 << true << "";
    QTest::newRow("SHOP send") << send << 100 << false << -1 << 0 << true << "";
    QTest::newRow("SHOP advanced asks") << advanced << 100 << false << 0 << 300 << true << "";
    // Software type 999 asks even for options.
    QTest::newRow("QC asks") << options << 999 << false << 0 << 200 << true << "";
    QTest::newRow("technician options") << options << 10 << false << 0 << 200 << true << "";
    // A technician may open options only; network shows its own refusal, while send and advanced
    // share the configuration refusal.
    QTest::newRow("technician network") << network << 10 << false << 0 << 200 << false << networkRefusal;
    QTest::newRow("technician send") << send << 10 << false << 0 << 200 << false << configRefusal;
    QTest::newRow("technician advanced") << advanced << 10 << false << 0 << 200 << false << configRefusal;
    // A plain user is refused even options.
    QTest::newRow("user options") << options << 10 << false << 0 << 100 << false << optionsRefusal;
    QTest::newRow("user network") << network << 10 << false << 0 << 100 << false << networkRefusal;
}

void TstDbLogin::rightsCheck()
{
    QFETCH(int, action);
    QFETCH(int, softwareType);
    QFETCH(bool, suppressed);
    QFETCH(int, dialogResult);
    QFETCH(int, dialogLevel);
    QFETCH(bool, runs);
    QFETCH(QString, shown);
    // Left-overs from an earlier use must not count.
    LoginResult = LoginAccepted;
    UserLevel = LevelService;
    bool dialogShown = false;
    Quiet prompter;
    // RightsCheck calls the lambda when it needs a login; the lambda records that it was called
    // and, unless the row holds -1, sets the result and level a login would leave.
    const bool ran = RightsCheck(GuardedAction(action), softwareType, suppressed, [&] {
        dialogShown = true;
        if (dialogResult >= 0) {
            LoginResult = quint8(dialogResult);
            UserLevel = qint16(dialogLevel);
        }
    }, prompter);
    QCOMPARE(ran, runs);
    QCOMPARE(dialogShown, dialogResult >= 0);
    QCOMPARE(prompter.texts(), shown.isEmpty() ? QStringList{} : QStringList{shown});
    // When no login is needed, RightsCheck itself sets level 300 and result 0, replacing the 900
    // preset above.
    if (dialogResult < 0) {
        QCOMPARE(int(UserLevel), 300);
        QCOMPARE(int(LoginResult), 0);
    }
}

void TstDbLogin::rightsCheckWithInstalledContext()
{
    Quiet prompter;
    // Nothing installed: a login is needed and nobody can give it.
    SetRightsContext({});
    // With an empty context, an action that needs a login is refused.
    QVERIFY(!RightsCheck(GuardedAction::SendDockConfiguration, prompter));
    int softwareType = 100;
    bool suppressed = false;
    int shown = 0;
    // The context takes the software type, the suppression flag and the login callback; the
    // lambdas capture the locals by reference, so later changes to them change what RightsCheck
    // sees.
    SetRightsContext({[&] { return softwareType; }, [&] { return suppressed; }, [&] {
                          ++shown;
                          LoginResult = LoginAccepted;
                          UserLevel = LevelTechnician;
                      }});
    QVERIFY(RightsCheck(GuardedAction::SendDockConfiguration, prompter)); // SHOP: no login
    QCOMPARE(shown, 0);
    // Type 100 still asks for advanced settings; the callback logs in a technician, who is refused
    // with the advanced-settings refusal.
    QVERIFY(!RightsCheck(GuardedAction::AdvancedDockSettings, prompter)); // asks; a technician is refused
    QCOMPARE(shown, 1);
    QCOMPARE(prompter.texts(), QStringList{RefusalText(GuardedAction::AdvancedDockSettings)});
    // With type 10 and suppression on, the action runs without asking, so shown stays 1.
    softwareType = 10;
    suppressed = true;
    QVERIFY(RightsCheck(GuardedAction::AdvancedDockSettings, prompter));
    QCOMPARE(shown, 1);
    // The installed lambdas refer to locals of this test, so the context is emptied before they go
    // out of scope.
    SetRightsContext({});
}

void TstDbLogin::dialogFiltersTypedAndPastedText()
{
    Quiet prompter;
    TfrmDBLogin dialog(&prompter);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Security Login"));
    QCOMPARE(dialog.edtPW->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.cb_OK->isDefault());
    // Typed key by key, the blank, apostrophe and star are dropped, leaving "admin".
    QTest::keyClicks(dialog.edtUserID, QStringLiteral("ad min'*"));
    QCOMPARE(dialog.edtUserID->text(), QStringLiteral("admin"));
    // Pasted text goes through the same filter: refused whole when it holds a refused character.
    dialog.edtPW->insert(QStringLiteral("' OR '1'='1"));
    QCOMPARE(dialog.edtPW->text(), QString());
    // A backslash is an allowed sign, so this paste is kept whole.
    dialog.edtPW->insert(QStringLiteral("x\\"));
    QCOMPARE(dialog.edtPW->text(), QStringLiteral("x\\"));
}

void TstDbLogin::dialogLogsInAndOpensEmpty()
{
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    // The results database points at the scratch copy and counts as connected, so the dialog's
    // logins reach it.
    ResultsDatabaseAs dbAs(scratch.settings(), true);
    Quiet prompter;
    TfrmDBLogin dialog(&prompter);
    // A new dialog starts with no decision.
    QCOMPARE(int(LoginResult), int(LoginNoDecision));

    // Each run queues its typing and click to run inside exec's event loop; the click closes the
    // dialog and ends exec. Each run also checks that both fields start empty.
    auto run = [&](const QString& user, const QString& pw, bool ok) {
        QTimer::singleShot(0, &dialog, [&, user, pw, ok] {
            QVERIFY(dialog.edtUserID->text().isEmpty());
            QVERIFY(dialog.edtPW->text().isEmpty());
            QTest::keyClicks(dialog.edtUserID, user);
            QTest::keyClicks(dialog.edtPW, pw);
            (ok ? dialog.cb_OK : dialog.cb_Cancel)->click();
        });
        dialog.exec();
    };
    run(QStringLiteral("tech"), QStringLiteral("Tech2pw"), true);
    QCOMPARE(int(LoginResult), 0);
    QCOMPARE(int(UserLevel), 200);
    // (A wrong password keeps the dialog open: dialogRetriesAWrongPassword.)
    run(QStringLiteral("admin"), QStringLiteral("Admin3pw"), false);
    // Cancel leaves result 2 and shows no message box.
    QCOMPARE(int(LoginResult), 2);
    QVERIFY(prompter.texts().isEmpty());
}

void TstDbLogin::dialogRetriesAWrongPassword()
{
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    ResultsDatabaseAs dbAs(scratch.settings(), true);
    Quiet prompter;
    TfrmDBLogin dialog(&prompter);
    bool stayedOpen = false, messageShown = false, passwordCleared = false, userKept = false, passwordFocused = false;
    QString message;
    int resultWhileOpen = -1;
    // The whole sequence runs in one event-loop turn: a wrong password must keep the dialog open,
    // so the second click can still accept it.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(!dialog.lblMessage->isVisible());
        QTest::keyClicks(dialog.edtUserID, QStringLiteral("admin"));
        QTest::keyClicks(dialog.edtPW, QStringLiteral("admin3pw")); // wrong case
        dialog.cb_OK->click();
        stayedOpen = dialog.isVisible();
        messageShown = dialog.lblMessage->isVisible();
        message = dialog.lblMessage->text();
        passwordCleared = dialog.edtPW->text().isEmpty();
        userKept = dialog.edtUserID->text() == QLatin1String("admin");
        passwordFocused = dialog.focusWidget() == dialog.edtPW;
        // While the dialog stays open after the refusal, LoginResult already holds LoginWrong.
        resultWhileOpen = LoginResult;
        // The user types the password again.
        QTest::keyClicks(dialog.edtPW, QStringLiteral("Admin3pw"));
        dialog.cb_OK->click();
    });
    const int outcome = dialog.exec();
    QVERIFY(stayedOpen);
    QVERIFY(messageShown);
    QCOMPARE(message, QStringLiteral("User ID and Password are not valid!"));
    QVERIFY(passwordCleared);
    QVERIFY(userKept);
    QVERIFY(passwordFocused);
    QCOMPARE(resultWhileOpen, int(LoginWrong));
    QCOMPARE(outcome, int(QDialog::Accepted));
    QCOMPARE(int(LoginResult), int(LoginAccepted));
    QCOMPARE(int(UserLevel), 300);
    QVERIFY(prompter.texts().isEmpty()); // no message box on top of the dialog

    // Refused, then cancelled: nothing decided, and the next showing starts empty.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(!dialog.lblMessage->isVisible());
        QVERIFY(dialog.edtUserID->text().isEmpty());
        QTest::keyClicks(dialog.edtUserID, QStringLiteral("ghost"));
        QTest::keyClicks(dialog.edtPW, QStringLiteral("x"));
        dialog.cb_OK->click();
        dialog.cb_Cancel->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(int(LoginResult), int(LoginNoDecision));
    QVERIFY(!dialog.lblMessage->isVisible());
}

void TstDbLogin::dialogTitleFits()
{
    Quiet prompter;
    TfrmDBLogin dialog(&prompter);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Security Login"));
    // Room for the caption in the title bar beside the window buttons (about 120 pixels).
    const QFontMetrics fm = dialog.fontMetrics();
    // The width must cover the title's advance plus about 120 pixels; on failure the actual width
    // is printed.
    QVERIFY2(dialog.width() >= fm.horizontalAdvance(dialog.windowTitle()) + 120, qPrintable(QString::number(dialog.width())));
    // Minimum size of 250 by 101 pixels.
    QVERIFY(dialog.width() >= 250 && dialog.height() >= 101);
    // The refusal fits under the fields without widening the dialog beyond the screen.
    dialog.lblMessage->setText(QStringLiteral("User ID and Password are not valid!"));
    dialog.lblMessage->show();
    // Retried because layout settles after show; the message passes if it fits on one line or
    // wraps to more than one line's height.
    QTRY_VERIFY(dialog.lblMessage->width() >= dialog.lblMessage->fontMetrics().horizontalAdvance(dialog.lblMessage->text()) ||
                dialog.lblMessage->height() > dialog.lblMessage->fontMetrics().height());
    dialog.close();
}

// QTEST_MAIN, unlike the GUI-less tests, because the dialog needs a QApplication.
QTEST_MAIN(TstDbLogin)
#include "tst_dblogin.moc"
