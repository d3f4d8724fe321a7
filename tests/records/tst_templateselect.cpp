// The QC template selection dialog against the real results database: the list, "OK" on a row,
// closing without "OK", an empty list and no database.

#include "records/TemplateSelectDialog.h"

#include "PgTestServer.h"
#include "common/Prompter.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace vx8;
using namespace vx8::records;

class TstTemplateSelect : public QObject
{
    Q_OBJECT

private slots:
    void listsTemplatesByName();
    void okTakesTheSelectedRow();
    void closedWithoutOk();
    void emptyList();
    void noDatabase();
};

namespace {

// Four rows are seeded, three with apply_k7 true; the row with apply_k7 false should never appear
// in the list, and the test expects a "Generic(No Change)" row to be listed alongside the seeded
// ones.
const QString kSeed = QStringLiteral(
    "INSERT INTO Templates (TemplateName, apply_k7) VALUES ('Zone B', true), ('Annual', true), "
    "('Other type only', false), ('Confined Space', true)");

// The dialog shown on a scratch database set up by one statement.
struct ShownDialog
{
    test::ScratchDatabase db;
    UnattendedPrompter prompter;
    std::unique_ptr<TfrmTempSel> dialog;
    QString error;

    // Returns false at the first failing step with error filled in, so each test can report it
    // through QVERIFY2. Echo is switched off before the dialog is built, so it already applies to
    // any prompt raised while building or showing the dialog.
    bool show(const QString& setUp)
    {
        if (!db.ok()) {
            error = db.error();
            return false;
        }
        if (!db.exec(setUp)) {
            error = QStringLiteral("the set-up failed: ") + db.error();
            return false;
        }
        prompter.setEcho(false);
        dialog = std::make_unique<TfrmTempSel>(db.settings(), &prompter);
        dialog->show();
        // Waits for the window to be exposed and returns false on timeout, so later checks never
        // run on a dialog that was never on screen.
        if (!QTest::qWaitForWindowExposed(dialog.get())) {
            error = QStringLiteral("the dialog was not shown");
            return false;
        }
        return true;
    }
};

} // namespace

void TstTemplateSelect::listsTemplatesByName()
{
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(db.exec(kSeed));
    const QCTemplateList list = LoadQCTemplates(db.settings());
    QVERIFY2(list.connected, qPrintable(list.error));
    QStringList names;
    for (const QCTemplateEntry& e : list.entries) {
        names << e.templatename;
        QVERIFY(e.templateid > 0);
    }
    // The expected list is in name order: "Annual", then "Confined Space", then "Generic(No
    // Change)", then "Zone B". The seeded name "Other type only" is absent because its apply_k7 is
    // false.
    QCOMPARE(names, QStringList({"Annual", "Confined Space", "Generic(No Change)", "Zone B"}));
}

void TstTemplateSelect::okTakesTheSelectedRow()
{
    ShownDialog shown;
    QVERIFY2(shown.show(kSeed), qPrintable(shown.error));
    TfrmTempSel& dialog = *shown.dialog;
    QCOMPARE(dialog.windowTitle(), "Select QC Template");
    // Four rows, one per listed template. Column 0 is hidden, so the visible names are in column
    // 1.
    QCOMPARE(dialog.dbgTemplates->model()->rowCount(), 4);
    QVERIFY(dialog.dbgTemplates->isColumnHidden(0));
    QCOMPARE(dialog.dbgTemplates->columnWidth(1), 285);
    QCOMPARE(dialog.dbgTemplates->model()->headerData(1, Qt::Horizontal).toString(), "Template Name");
    // Until "OK", the session template is the generic one.
    QCOMPARE(dialog.TemplateID(), 0);
    // Row 1 is "Confined Space" in the name order. The id is checked against index 1 of a fresh
    // load, which relies on both loads sorting alike.
    dialog.dbgTemplates->selectRow(1);
    dialog.cbOK->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.TemplateName(), "Confined Space");
    const QCTemplateList list = LoadQCTemplates(shown.db.settings());
    QCOMPARE(dialog.TemplateID(), list.entries.at(1).templateid);
    // A successful choice raises no prompt.
    QVERIFY(shown.prompter.records().isEmpty());
}

void TstTemplateSelect::closedWithoutOk()
{
    ShownDialog shown;
    QVERIFY2(shown.show(kSeed), qPrintable(shown.error));
    TfrmTempSel& dialog = *shown.dialog;
    dialog.dbgTemplates->selectRow(3);
    // Selecting a row without "OK" changes nothing, so the generic choice (id 0) stays.
    dialog.reject();
    QCOMPARE(dialog.TemplateID(), 0);
    QCOMPARE(dialog.TemplateName(), "Generic(No Change)");
}

void TstTemplateSelect::emptyList()
{
    ShownDialog shown;
    // Clearing apply_k7 on every row, the generic one included, leaves the list empty, which
    // raises the prompt checked next.
    QVERIFY2(shown.show(QStringLiteral("UPDATE Templates SET apply_k7 = false")), qPrintable(shown.error));
    TfrmTempSel& dialog = *shown.dialog;
    QCOMPARE(shown.prompter.texts(),
             QStringList{"No templates in database.  Please use Database to create a template"});
    // "OK" on an empty list still leaves the generic choice.
    dialog.cbOK->click();
    QCOMPARE(dialog.TemplateID(), 0);
    QCOMPARE(dialog.TemplateName(), "Generic(No Change)");
}

void TstTemplateSelect::noDatabase()
{
    TDBSettings nowhere;
    nowhere.ServerName = "127.0.0.1";
    // Port 1 on the loopback address gives a connection that cannot succeed.
    nowhere.ServerPort = "1";
    nowhere.DatabaseName = "none";
    nowhere.UserName = "none";
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    TfrmTempSel dialog(nowhere, &prompter);
    // With false, the failure is silent. With true, the same failure raises one warning asking
    // whether to start Administrator.
    QVERIFY(!dialog.GetTemplates(false));
    QVERIFY(prompter.records().isEmpty());
    QVERIFY(!dialog.GetTemplates(true));
    QCOMPARE(
        prompter.texts(),
        QStringList{"The connection to database server or the Vexa database has failed.  The program cannot "
                    "start until it is resolved.  Do you want to start Administrator to try to resolve the "
                    "problem?"});
    QCOMPARE(prompter.records().first().kind, Prompter::Kind::Warning);
}

QTEST_MAIN(TstTemplateSelect)
#include "tst_templateselect.moc"
