/*
 * Lists the templates flagged apply_k7 from the results database in a single-selection table and
 * records the row the user confirms. Each time the dialog is shown it resets the choice to
 * "Generic(No Change)" with id 0, reloads the list and selects the first row. "OK" and a
 * double-click both copy the selected row's id and name into the dialog, so TemplateID() and
 * TemplateName() hold the choice after the dialog closes.
 */
#include "records/TemplateSelectDialog.h"

#include "common/Prompter.h"
#include "common/Trace.h"
#include "common/db/Database.h"
#include "records/TemplateJob.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace vx8::records {

// A failure to open or to run the query leaves connected false with the connection's error text;
// connected is true for a successful query even when it returns no rows.
QCTemplateList LoadQCTemplates(const TDBSettings& settings)
{
    QCTemplateList list;
    db::Connection connection(settings);
    if (!connection.open()) {
        list.error = connection.lastError();
        return list;
    }
    const db::Rows rows = connection.query(QStringLiteral(
        "SELECT templateid,templatename FROM templates WHERE apply_k7=true ORDER BY templatename"));
    if (!rows.ok()) {
        list.error = connection.lastError();
        return list;
    }
    list.connected = true;
    for (const db::Row& row : rows)
        list.entries << QCTemplateEntry{row.toInt(QStringLiteral("templateid")),
                                        row.text(QStringLiteral("templatename"))};
    return list;
}

TfrmTempSel::TfrmTempSel(const TDBSettings& settings, Prompter* prompter, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_prompter(prompter), m_templateName(GenericTemplateName())
{
    setObjectName(QStringLiteral("frmTempSel"));
    setWindowTitle(QStringLiteral("Select QC Template"));
    resize(403, 439);
    // Column 0 holds the template id as text and column 1 the name; cbOKClick reads both back from
    // the selected row.
    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Template Name")});
    dbgTemplates = new QTableView(this);
    dbgTemplates->setObjectName(QStringLiteral("dbgTemplates"));
    dbgTemplates->setModel(m_model);
    dbgTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgTemplates->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont bold = dbgTemplates->font();
    bold.setBold(true);
    dbgTemplates->setFont(bold);
    dbgTemplates->horizontalHeader()->setFont(bold);
    dbgTemplates->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    dbgTemplates->verticalHeader()->hide();
    // The id stays hidden so only names show, yet it still travels with each row.
    dbgTemplates->setColumnHidden(0, true);
    dbgTemplates->setColumnWidth(1, 285);
    cbOK = new QPushButton(QStringLiteral("OK"), this);
    cbOK->setObjectName(QStringLiteral("cbOK"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgTemplates);
    layout->addWidget(cbOK, 0, Qt::AlignHCenter);
    connect(cbOK, &QPushButton::clicked, this, [this] { cbOKClick(); });
    connect(dbgTemplates, &QTableView::doubleClicked, this, [this] { cbOKClick(); });
}

TfrmTempSel::~TfrmTempSel() = default;

// The base handler runs first so the dialog has its final size before it is centred on the parent.
void TfrmTempSel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    FormShow();
}

// Resetting before loading makes every showing start from "no template", so an earlier choice is
// never carried into a new one.
void TfrmTempSel::FormShow()
{
    LocalDebugString(QStringLiteral("FormShow"));
    m_templateId = 0;
    m_templateName = GenericTemplateName();
    GetTemplates(true);
}

bool TfrmTempSel::GetTemplates(bool showErrors)
{
    LocalDebugString(QStringLiteral("GetTemplates"));
    // Old rows are removed first, so calling this again replaces the list instead of adding to it.
    m_model->removeRows(0, m_model->rowCount());
    const QCTemplateList list = LoadQCTemplates(m_settings);
    if (!list.connected) {
        LocalDebugString(QStringLiteral("GetTemplates: ") + list.error);
        if (showErrors && m_prompter)
            m_prompter->ask(
                Prompter::Kind::Warning,
                QStringLiteral("The connection to database server or the Vexa database has failed.  "
                               "The program cannot start until it is resolved.  Do you want to start "
                               "Administrator to try to resolve the problem?"),
                Prompter::Ok, Prompter::Ok);
        return false;
    }
    // With m_templateId reset to 0 by FormShow, no row normally matches and row 0, the first name
    // alphabetically, is selected.
    int current = 0;
    for (const QCTemplateEntry& e : list.entries) {
        auto* id = new QStandardItem(QString::number(e.templateid));
        auto* name = new QStandardItem(e.templatename);
        if (e.templateid == m_templateId)
            current = m_model->rowCount();
        m_model->appendRow({id, name});
    }
    // Hidden again after the rows are appended so the id column stays hidden whatever the model
    // reset did.
    dbgTemplates->setColumnHidden(0, true);
    if (list.entries.isEmpty()) {
        if (m_prompter)
            m_prompter->inform(
                QStringLiteral("No templates in database.  Please use Database to create a template"));
    } else {
        dbgTemplates->selectRow(current);
    }
    return true;
}

void TfrmTempSel::cbOKClick()
{
    LocalDebugString(QStringLiteral("cbOKClick"));
    // With no valid current index the id and name keep their earlier values, and the dialog is
    // still accepted.
    const QModelIndex index = dbgTemplates->currentIndex();
    if (index.isValid()) {
        m_templateId = m_model->item(index.row(), 0)->text().toInt();
        m_templateName = m_model->item(index.row(), 1)->text();
    }
    accept();
}

} // namespace vx8::records
