#pragma once

// TfrmTempSel: the QC session's template, chosen once at start-up in the QC software type. The
// list holds the templates for this instrument type, by name; closing the dialog without "OK"
// keeps "Generic(No Change)" with id 0.

#include "common/db/DBSettings.h"

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace vx8 {
class Prompter;
}

namespace vx8::records {

struct QCTemplateEntry
{
    int templateid = 0;
    QString templatename;
    bool operator==(const QCTemplateEntry&) const = default;
};

struct QCTemplateList
{
    bool connected = false;
    QString error;
    QList<QCTemplateEntry> entries; // ordered by name
};

// "SELECT templateid,templatename FROM templates WHERE apply_k7=true ORDER BY templatename" on a
// connection of its own.
QCTemplateList LoadQCTemplates(const TDBSettings& settings);

class TfrmTempSel : public QDialog
{
    Q_OBJECT
public:
    TfrmTempSel(const TDBSettings& settings, Prompter* prompter, QWidget* parent = nullptr);
    ~TfrmTempSel() override;

    // The chosen template: "Generic(No Change)" and 0 until "OK" is pressed.
    int TemplateID() const { return m_templateId; }
    QString TemplateName() const { return m_templateName; }

    // Fills the list; without a database shows the warning (when showErrors) and returns false.
    bool GetTemplates(bool showErrors);

    QTableView* dbgTemplates = nullptr;
    QPushButton* cbOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void cbOKClick();

    TDBSettings m_settings;
    Prompter* m_prompter;
    QStandardItemModel* m_model = nullptr;
    int m_templateId = 0;
    QString m_templateName;
};

} // namespace vx8::records
