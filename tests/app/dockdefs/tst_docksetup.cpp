/*
 * Qt Test cases for the dock setup dialog, driven through its navigator buttons, grid cells and
 * combo boxes. Each test builds a Folder with a fresh dock definition database and a prompter that
 * records messages instead of showing them. It may seed rows with SaveRow or registry values, then
 * constructs and shows the dialog. It checks three things: the dialog's state, the prompter's
 * recorded messages, and what the database returns afterwards. The database must be created before
 * the dialog is constructed, and the dialog shown before its grid is used.
 */
#include "app/dockdefs/DockDefDatabase.h"
#include "app/dockdefs/DockSetupDialog.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace vx8;

namespace {

// Expected full text of the address error; one test compares it whole and the data table uses it
// as an expected message.
const QString BadAddress =
    QStringLiteral("IP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to 255!");
// Only compared with startsWith, so the dialog's message may carry more text after this prefix.
const QString LiveLimit = QStringLiteral("The maximum number of LIVE mode docks has been exceed(50)");

// Builds a row for seeding the database; alias defaults to an empty string.
DockDefDatabase::Row makeRow(int serial, const QString& address, const QString& mode, const QString& alias = {})
{
    DockDefDatabase::Row r;
    // Field width 5, base 10, padded with '0': serial 12 becomes "00012", the same form the dialog
    // shows after loading. Wider numbers are not truncated.
    r.serial = QStringLiteral("%1").arg(serial, 5, 10, QLatin1Char('0'));
    r.address = address;
    r.mode = mode;
    r.alias = alias;
    return r;
}

// QVERIFY inside this helper records the failure and returns from the helper only, so the calling
// test keeps running. The editable check proves the dialog has put the row into Edit or Insert
// state.
void setCell(TfrmDockSetup& dlg, int row, int column, const QString& text)
{
    QTableWidgetItem* item = dlg.grid->item(row, column);
    QVERIFY(item);
    QVERIFY2(item->flags() & Qt::ItemIsEditable, "the row is not being edited");
    item->setText(text);
}

// A program folder of its own with a new dock definition database, and the prompter that answers
// for the dialog.
struct Folder
{
    // Declared before db, so it is constructed first and destroyed last.
    test::TempHome home;
    DockDefDatabase db;
    UnattendedPrompter prompter;

    Folder() { prompter.setEcho(false); }
    // Each test asserts this before it builds a dialog on db.
    bool created() const { return DockDefDatabase::create(db.path()); }
};

// Substring match over every recorded message of any kind; used where only part of the text, such
// as the restart notice, is pinned.
bool prompted(const UnattendedPrompter& p, const QString& text)
{
    for (const auto& r : p.records()) {
        if (r.text.contains(text)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Every slot builds its own Folder. The _data slots feed rows to the slot of the same name.
class TestDockSetup : public QObject
{
    Q_OBJECT

private slots:
    void editRefusedThenSavedAndShownAgain();
    void insertedRowStoredInNormalForm();
    void liveLimitRefusesTheFiftyFirstRow();
    void settingsWrittenOnCloseWithGuardedCombos();
    void incompleteRowNamesEveryMissingField_data();
    void incompleteRowNamesEveryMissingField();
    void messagesOverTheWindowWhichOpensCentred();
    void restartNoticeOnlyAfterAChange_data();
    void restartNoticeOnlyAfterAChange();
    void headersReadableAndGridGrowsWithTheWindow();
};

// Walks one row from a refused post, through a stored post, to a second dialog that shows the
// stored values.
void TestDockSetup::editRefusedThenSavedAndShownAgain()
{
    Folder f;
    QVERIFY(f.created());
    auto stored = makeRow(12, QStringLiteral("127.0.0.2"), QStringLiteral("DISABLED"), QStringLiteral("old"));
    QVERIFY(f.db.SaveRow(stored));

    {
        TfrmDockSetup dlg(f.db, &f.prompter);
        dlg.show();
        QCOMPARE(dlg.grid->rowCount(), 1);
        QCOMPARE(dlg.statusPanel->text(), QStringLiteral("Docks: 1 (LIVE: 0 / LISTENING: 0 / DISABLED: 1)"));
        // Cells are read-only until the navigator starts the edit.
        QVERIFY(!(dlg.grid->item(0, TfrmDockSetup::colAlias)->flags() & Qt::ItemIsEditable));
        // Selects row 0 so the navigator's Edit acts on it.
        dlg.grid->setCurrentCell(0, 0);
        dlg.navEdit->click();
        QCOMPARE(dlg.state(), TfrmDockSetup::State::Edit);
        setCell(dlg, 0, TfrmDockSetup::colAddress, QStringLiteral("127.0.0.256"));
        setCell(dlg, 0, TfrmDockSetup::colAlias, QStringLiteral("Bay 1"));
        setCell(dlg, 0, TfrmDockSetup::colMode, QStringLiteral("LIVE"));

        // All three cells changed together; the bad address refuses the whole post, so alias and
        // mode stay as stored too.
        dlg.navPost->click();
        QCOMPARE(dlg.state(), TfrmDockSetup::State::Edit); // refused: still editing
        QCOMPARE(f.prompter.records().size(), 1);
        QCOMPARE(f.prompter.records().first().kind, Prompter::Kind::Error);
        QCOMPARE(f.prompter.records().first().text, BadAddress);
        const auto afterRefusal = f.db.Rows();
        QVERIFY(afterRefusal && afterRefusal->size() == 1);
        QCOMPARE(afterRefusal->first().address, QStringLiteral("127.0.0.2"));
        QCOMPARE(afterRefusal->first().alias, QStringLiteral("old"));
        QCOMPARE(afterRefusal->first().mode, QStringLiteral("DISABLED"));

        // Leading zeros are dropped when the row is stored.
        setCell(dlg, 0, TfrmDockSetup::colAddress, QStringLiteral("127.000.000.003"));
        // Cleared so the isEmpty check below sees only this post's messages.
        f.prompter.clear();
        dlg.navPost->click();
        QVERIFY2(f.prompter.records().isEmpty(), qPrintable(f.prompter.texts().join(u'|')));
        QCOMPARE(dlg.state(), TfrmDockSetup::State::Browse);
        QCOMPARE(dlg.statusPanel->text(), QStringLiteral("Docks: 1 (LIVE: 1 / LISTENING: 0 / DISABLED: 0)"));
        // Closing after a stored change records the restart notice checked next.
        dlg.close();
        QVERIFY(prompted(f.prompter, QStringLiteral("will not be reflected until the software is restarted!")));
    }

    // The dialog has been destroyed at the end of the block; the database is read directly.
    const auto rows = f.db.Rows();
    QVERIFY(rows && rows->size() == 1);
    QCOMPARE(rows->first().address, QStringLiteral("127.0.0.3"));
    QCOMPARE(rows->first().alias, QStringLiteral("Bay 1"));
    QCOMPARE(rows->first().mode, QStringLiteral("LIVE"));
    QCOMPARE(rows->first().updateDockName, 1);

    // A second dialog on the same database shows the padded serial and normalized address.
    TfrmDockSetup again(f.db, &f.prompter);
    again.show();
    QCOMPARE(again.grid->rowCount(), 1);
    QCOMPARE(again.grid->item(0, TfrmDockSetup::colSerial)->text(), QStringLiteral("00012"));
    QCOMPARE(again.grid->item(0, TfrmDockSetup::colAddress)->text(), QStringLiteral("127.0.0.3"));
    QCOMPARE(again.grid->item(0, TfrmDockSetup::colMode)->text(), QStringLiteral("LIVE"));
    QCOMPARE(again.grid->item(0, TfrmDockSetup::colAlias)->text(), QStringLiteral("Bay 1"));
}

void TestDockSetup::insertedRowStoredInNormalForm()
{
    Folder f;
    QVERIFY(f.created());
    TfrmDockSetup dlg(f.db, &f.prompter);
    dlg.show();
    QCOMPARE(dlg.grid->rowCount(), 0);
    dlg.navInsert->click();
    QCOMPARE(dlg.state(), TfrmDockSetup::State::Insert);
    // "12a" is refused with the numeric message; the exact list below means it was the only
    // message.
    setCell(dlg, 0, TfrmDockSetup::colSerial, QStringLiteral("12a"));
    setCell(dlg, 0, TfrmDockSetup::colAddress, QStringLiteral("127.0.0.4"));
    dlg.navPost->click();
    QCOMPARE(f.prompter.texts(), QStringList{QStringLiteral("Serial Number must be Numeric!")});
    QVERIFY(f.db.Rows()->isEmpty());

    setCell(dlg, 0, TfrmDockSetup::colSerial, QStringLiteral("12"));
    dlg.navPost->click();
    // Still one record: the successful post added no message, since the prompter was not cleared
    // after the refusal.
    QCOMPARE(f.prompter.records().size(), 1);
    QCOMPARE(dlg.state(), TfrmDockSetup::State::Browse);
    const auto rows = f.db.Rows();
    QVERIFY(rows && rows->size() == 1);
    QCOMPARE(rows->first().serial, QStringLiteral("00012"));
    // Mode was never typed, and the row is stored as DISABLED.
    QCOMPARE(rows->first().mode, QStringLiteral("DISABLED"));
    QCOMPARE(dlg.grid->item(0, TfrmDockSetup::colSerial)->text(), QStringLiteral("00012"));

    // Cancel drops an insert without storing anything.
    dlg.navInsert->click();
    setCell(dlg, 0, TfrmDockSetup::colSerial, QStringLiteral("13"));
    // Cancel leaves the grid and the database with the one stored row.
    dlg.navCancel->click();
    QCOMPARE(dlg.grid->rowCount(), 1);
    QCOMPARE(f.db.Rows()->size(), 1);
}

void TestDockSetup::liveLimitRefusesTheFiftyFirstRow()
{
    Folder f;
    QVERIFY(f.created());
    // Seeds MaxLiveDocks LIVE rows, serials 00001 upwards.
    for (int i = 1; i <= DockDefDatabase::MaxLiveDocks; ++i) {
        auto r = makeRow(i, QStringLiteral("127.0.1.%1").arg(i), QStringLiteral("LIVE"));
        QVERIFY(f.db.SaveRow(r));
    }
    // Serial 00099 is the highest, and the test expects it to be the last row both in the grid and
    // in Rows().
    auto spare = makeRow(99, QStringLiteral("127.0.2.1"), QStringLiteral("DISABLED"));
    QVERIFY(f.db.SaveRow(spare));

    TfrmDockSetup dlg(f.db, &f.prompter);
    dlg.show();
    QCOMPARE(dlg.counts().live, 50);

    // A row that is LIVE already is counted once: at 50 its alias can still be changed.
    dlg.grid->setCurrentCell(0, 0);
    // Edit, Post and Last are called directly here; their bool results report success.
    QVERIFY(dlg.Edit());
    setCell(dlg, 0, TfrmDockSetup::colAlias, QStringLiteral("renamed"));
    QVERIFY2(dlg.Post(), qPrintable(f.prompter.texts().join(u'|')));
    QVERIFY(f.prompter.records().isEmpty());
    QCOMPARE(f.db.Rows()->first().alias, QStringLiteral("renamed"));

    // The 51st LIVE row is refused with the limit message; nothing is stored.
    dlg.Last();
    QVERIFY(dlg.Edit());
    // Last() moved the current row to the spare DISABLED row.
    setCell(dlg, dlg.grid->currentRow(), TfrmDockSetup::colMode, QStringLiteral("LIVE"));
    QVERIFY(!dlg.Post());
    QVERIFY(f.prompter.records().size() == 1 && f.prompter.records().first().text.startsWith(LiveLimit));
    QCOMPARE(f.db.Rows()->last().mode, QStringLiteral("DISABLED"));
    // The refused post left the LIVE count at the limit.
    QCOMPARE(f.db.CountRows()->live, 50);
}

void TestDockSetup::settingsWrittenOnCloseWithGuardedCombos()
{
    Folder f;
    QVERIFY(f.created());
    // Written before the dialog exists so it loads them. The test expects "1", "90" and "7" to be
    // shown as "2", "12" and "Hour(s)".
    QVERIFY(WriteRegistryString(RegKey::Program, QStringLiteral("NetworkVerificationInMinutes"), QStringLiteral("1")));
    QVERIFY(WriteRegistryString(RegKey::Program, QStringLiteral("ListeningModeInterval"), QStringLiteral("90")));
    QVERIFY(WriteRegistryString(RegKey::Program, QStringLiteral("ListeningModeUnits"), QStringLiteral("7")));

    TfrmDockSetup::NetworkSettings reported;
    {
        TfrmDockSetup dlg(f.db, &f.prompter);
        // Captures by reference; reported outlives the dialog, which calls this on close.
        dlg.OnSettingsChanged = [&](const TfrmDockSetup::NetworkSettings& s) { reported = s; };
        dlg.show();
        QCOMPARE(dlg.cmbVerification->currentText(), QStringLiteral("2"));
        QCOMPARE(dlg.cmbListenInterval->currentText(), QStringLiteral("12"));
        QCOMPARE(dlg.cmbListenUnits->currentText(), QStringLiteral("Hour(s)"));
        dlg.cmbVerification->setCurrentText(QStringLiteral("15"));
        // Index 2 is expected to be stored as "3" and reported as listeningUnits 3. Interval "12"
        // is also expected to be written back though it was not touched.
        dlg.cmbListenUnits->setCurrentIndex(2);
        dlg.close();
    }
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("NetworkVerificationInMinutes")), QStringLiteral("15"));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("ListeningModeInterval")), QStringLiteral("12"));
    QCOMPARE(ReadRegistryString(RegKey::Program, QStringLiteral("ListeningModeUnits")), QStringLiteral("3"));
    QCOMPARE(reported.verificationMinutes, 15);
    QCOMPARE(reported.listeningUnits, 3);
}

// Missing fields are named in column order: Serial Number, IP Address, Network Connection. The
// verb is "is" for one field and "are" for more. The expected focus is the first missing column.
void TestDockSetup::incompleteRowNamesEveryMissingField_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    using D = TfrmDockSetup;
    QTest::newRow("nothing typed") << "" << "" << "LIVE"
                                   << "The row cannot be saved: Serial Number, IP Address are empty." << int(D::colSerial);
    // An address of one space is expected to count as empty.
    QTest::newRow("address missing") << "12" << " " << "LIVE" << "The row cannot be saved: IP Address is empty."
                                     << int(D::colAddress);
    QTest::newRow("all three missing") << "" << "" << ""
                                       << "The row cannot be saved: Serial Number, IP Address, Network Connection are empty."
                                       << int(D::colSerial);
    QTest::newRow("mode missing") << "12" << "127.0.0.2" << ""
                                  << "The row cannot be saved: Network Connection is empty." << int(D::colMode);
    // A complete row with a bad value: the check's own message, focus on that field.
    QTest::newRow("bad address") << "12" << "127.0.0.300" << "LIVE" << BadAddress << int(D::colAddress);
}

void TestDockSetup::incompleteRowNamesEveryMissingField()
{
    QFETCH(QString, serial);
    QFETCH(QString, address);
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QFETCH(int, focus);
    Folder f;
    QVERIFY(f.created());
    TfrmDockSetup dlg(f.db, &f.prompter);
    dlg.show();
    // The editor geometry checks below need the view laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.navInsert->click();
    setCell(dlg, 0, TfrmDockSetup::colSerial, serial);
    setCell(dlg, 0, TfrmDockSetup::colAddress, address);
    setCell(dlg, 0, TfrmDockSetup::colMode, mode);
    // The user starts in the alias column: the post must move to the field to mend.
    dlg.grid->setCurrentCell(0, TfrmDockSetup::colAlias);
    dlg.navPost->click();

    // One message, naming every missing field; nothing stored; the row still being inserted.
    QCOMPARE(f.prompter.texts(), QStringList{message});
    QCOMPARE(f.prompter.records().first().kind, Prompter::Kind::Error);
    QCOMPARE(dlg.state(), TfrmDockSetup::State::Insert);
    QVERIFY(f.db.Rows()->isEmpty());
    QCOMPARE(dlg.grid->currentRow(), 0);
    QCOMPARE(dlg.grid->currentColumn(), focus);
    // The cell's editor is open, ready for typing.
    const QRect cell = dlg.grid->visualItemRect(dlg.grid->item(0, focus));
    bool editorOpen = false;
    for (QWidget* w : dlg.grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        editorOpen = editorOpen || (w->isVisible() && w->geometry().contains(cell.center()));
    }
    QVERIFY(editorOpen);
    // What was typed is kept.
    QCOMPARE(dlg.grid->item(0, TfrmDockSetup::colSerial)->text(), serial);
    QCOMPARE(dlg.grid->item(0, TfrmDockSetup::colAddress)->text(), address);
}

// Uses a GuiPrompter that shows real message boxes, so ownership and placement can be checked.
void TestDockSetup::messagesOverTheWindowWhichOpensCentred()
{
    Folder f;
    QVERIFY(f.created());
    QWidget owner;
    owner.setGeometry(100, 80, 1000, 760);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    GuiPrompter prompter(&owner);
    TfrmDockSetup dlg(f.db, &prompter, &owner);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Centred over its owner.
    QVERIFY2((dlg.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                            .arg(dlg.frameGeometry().center().x())
                            .arg(dlg.frameGeometry().center().y())
                            .arg(owner.frameGeometry().center().x())
                            .arg(owner.frameGeometry().center().y())));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    dlg.navInsert->click();
    QWidget* messageOwner = nullptr;
    QString messageText;
    // Queued before the click; it fires inside the message box's own event loop, records and
    // accepts the box, and so lets the post return. If no modal QMessageBox is active, nothing is
    // recorded and the comparisons fail.
    QTimer::singleShot(0, &dlg, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messageOwner = box->parentWidget();
            messageText = box->text();
            box->accept();
        }
    });
    dlg.navPost->click();
    QCOMPARE(messageText, QStringLiteral("The row cannot be saved: Serial Number, IP Address are empty."));
    QCOMPARE(messageOwner, &dlg);
    QCOMPARE(dlg.state(), TfrmDockSetup::State::Insert);

    // The Close button beside the navigator closes the window (after Cancel, nothing to post).
    dlg.navCancel->click();
    QVERIFY(dlg.cbClose);
    // The Close button must sit in the same parent widget as the navigator's Post button.
    QCOMPARE(dlg.cbClose->parentWidget(), dlg.navPost->parentWidget());
    dlg.cbClose->click();
    QVERIFY(!dlg.isVisible());
}

void TestDockSetup::restartNoticeOnlyAfterAChange_data()
{
    // Names the action taken in the first round; notice says whether closing should show the
    // restart message.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("notice");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("row edited but cancelled") << "cancelled" << false;
    QTest::newRow("row posted") << "posted" << true;
    QTest::newRow("row deleted") << "deleted" << true;
    QTest::newRow("interval chosen") << "interval" << true;
}

void TestDockSetup::restartNoticeOnlyAfterAChange()
{
    QFETCH(QString, change);
    QFETCH(bool, notice);
    Folder f;
    QVERIFY(f.created());
    auto stored = makeRow(12, QStringLiteral("127.0.0.2"), QStringLiteral("DISABLED"));
    QVERIFY(f.db.SaveRow(stored));
    // Answers Yes to the delete confirmation so navDelete actually deletes.
    f.prompter.addRule(QStringLiteral("Delete record?"), Prompter::Yes);
    TfrmDockSetup dlg(f.db, &f.prompter);
    // The same dialog is shown twice; only round 0 makes a change, so round 1 must not show the
    // notice.
    for (int round = 0; round < 2; ++round) {
        // The second showing starts afresh: nothing changed in it, no notice.
        dlg.show();
        dlg.grid->setCurrentCell(0, 0);
        // Cleared each round so the check only sees messages from this showing.
        f.prompter.clear();
        if (round == 0) {
            if (change == QLatin1String("cancelled") || change == QLatin1String("posted")) {
                dlg.navEdit->click();
                setCell(dlg, 0, TfrmDockSetup::colAlias, QStringLiteral("Bay 2"));
                (change == QLatin1String("posted") ? dlg.navPost : dlg.navCancel)->click();
                QCOMPARE(dlg.state(), TfrmDockSetup::State::Browse);
            } else if (change == QLatin1String("deleted")) {
                dlg.navDelete->click();
            } else if (change == QLatin1String("interval")) {
                // Moves the interval combo one step from its current item.
                dlg.cmbListenInterval->setCurrentIndex(dlg.cmbListenInterval->currentIndex() + 1);
            }
        }
        dlg.close();
        const bool shown = prompted(f.prompter, QStringLiteral("will not be reflected until the software is restarted!"));
        QCOMPARE(shown, round == 0 && notice);
    }
}

// Checks the initial and minimum size, header widths, and that the grid and its columns follow a
// resize.
void TestDockSetup::headersReadableAndGridGrowsWithTheWindow()
{
    Folder f;
    QVERIFY(f.created());
    TfrmDockSetup dlg(f.db, &f.prompter);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.size(), QSize(850, 555));
    QCOMPARE(dlg.minimumSize(), QSize(850, 555));
    // Maximum larger than minimum, so the window can grow.
    QVERIFY(dlg.maximumWidth() > 850 && dlg.maximumHeight() > 555);
    QHeaderView* header = dlg.grid->horizontalHeader();
    const QFontMetrics fm(header->font());
    for (int c = 0; c < dlg.grid->columnCount(); ++c) {
        const QString caption = dlg.grid->horizontalHeaderItem(c)->text();
        // Each column must be at least 8 pixels wider than its caption text.
        QVERIFY2(header->sectionSize(c) >= fm.horizontalAdvance(caption) + 8, qPrintable(caption));
    }
    const int before = dlg.grid->width();
    dlg.resize(1100, 700);
    // Polled, because the layout resizes the grid through queued events.
    QTRY_VERIFY(dlg.grid->width() >= before + 200);
    int total = 0;
    for (int c = 0; c < dlg.grid->columnCount(); ++c) {
        total += header->sectionSize(c);
    }
    // The columns fill the grid (no empty strip, no hidden column).
    QVERIFY(total >= dlg.grid->viewport()->width() - 2 && total <= dlg.grid->viewport()->width() + 2);
}

// Creates the QApplication and runs every private slot. The moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestDockSetup)
#include "tst_docksetup.moc"
