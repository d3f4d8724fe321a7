/*
 * Shows the dock definition rows in an editable four-column grid with record navigation, and edits
 * the network timing settings that are kept in the registry. m_rows mirrors the grid row for row,
 * as loaded by Requery, so a grid row index gives the stored rowid. m_state (Browse, Insert, Edit)
 * and m_editRow track the single row being edited. Post validates and saves it, Cancel and Requery
 * drop it, and navigation, closing and row clicks all try to post it first. m_filling marks
 * programmatic cursor moves so the cell-change handler ignores them. Edits set m_changed, and
 * closing writes the settings and shows the restart notice.
 */
#include "DockSetupDialog.h"

#include "DockEnumerator.h"
#include "common/BusyCursor.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "common/Trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vx8 {

namespace {

// The delegate falls back to index 0, so DISABLED must stay first.
const QStringList Modes{QStringLiteral("DISABLED"), QStringLiteral("LIVE"), QStringLiteral("LISTENING")};

// The pick list of the "Network Connection" column.
class ModeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // A fresh combo is made for each edit and parented to the view's editor widget.
        auto* box = new QComboBox(parent);
        box->addItems(Modes);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // Stored text is matched after trimming and upper-casing, so "live " selects LIVE. Unknown
        // text shows DISABLED.
        const int i = box->findText(index.data().toString().trimmed().toUpper());
        box->setCurrentIndex(i < 0 ? 0 : i);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The cell always receives one of the three Modes strings.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

// Text that does not parse, and a stored 0, give the fallback: "" or "0" → fallback, " 15 " → 15.
// Negative numbers pass through, and LoadControls later maps them into range.
int registryInt(const QString& name, int fallback)
{
    bool ok = false;
    const int v = ReadRegistryString(RegKey::Program, name).trimmed().toInt(&ok);
    return ok && v != 0 ? v : fallback;
}

// Prompter messages use this text without the "!!!!" that the status panel shows.
const QString ConnectionFailed = QStringLiteral("Dock Setup Database Connection Failed");

} // namespace

// Each registry value that is missing or zero keeps the NetworkSettings default.
TfrmDockSetup::NetworkSettings TfrmDockSetup::RegistrySettings()
{
    NetworkSettings s;
    s.verificationMinutes = registryInt(QStringLiteral("NetworkVerificationInMinutes"), s.verificationMinutes);
    s.listeningInterval = registryInt(QStringLiteral("ListeningModeInterval"), s.listeningInterval);
    s.listeningUnits = registryInt(QStringLiteral("ListeningModeUnits"), s.listeningUnits);
    return s;
}

TfrmDockSetup::TfrmDockSetup(DockDefDatabase database, Prompter* prompter, QWidget* parent)
    : QWidget(parent, Qt::Window), m_db(std::move(database)), m_prompter(prompter),
      m_settings(RegistrySettings())
{
    build();
}

void TfrmDockSetup::build()
{
    setWindowTitle(QStringLiteral("Network/Alias Dock Setup"));
    // 850 x 555 at least; it may grow, and the grid grows with it.
    setMinimumSize(850, 555);
    resize(850, 555);

    auto* top = new QVBoxLayout(this);
    // The header order must match fillRow's value order and the colSerial, colAddress, colMode and
    // colAlias indexes that Post uses.
    grid = new QTableWidget(0, 4, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("Serial Number"), QStringLiteral("IP Address"),
                                     QStringLiteral("Network Connection"), QStringLiteral("Alias")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setItemDelegateForColumn(colMode, new ModeDelegate(grid));
    // The columns share the grid's width, and none is narrower than its caption.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The minimum width is the caption "Network Connection" plus 24 pixels.
    grid->horizontalHeader()->setMinimumSectionSize(
        grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Network Connection")) + 24);
    grid->verticalHeader()->setVisible(false);
    // These triggers only open editors on items flagged editable, and setRowEditable sets that
    // flag on the edited row alone.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed);
    top->addWidget(grid, 1);

    auto* nav = new QHBoxLayout;
    // Buttons are appended to the bar in call order, which sets their left-to-right layout.
    const auto navButton = [this, nav](const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(hint);
        nav->addWidget(b);
        return b;
    };
    navFirst = navButton(QStringLiteral("|<"), QStringLiteral("First record"));
    navPrior = navButton(QStringLiteral("<"), QStringLiteral("Prior record"));
    navNext = navButton(QStringLiteral(">"), QStringLiteral("Next record"));
    navLast = navButton(QStringLiteral(">|"), QStringLiteral("Last record"));
    navInsert = navButton(QStringLiteral("+"), QStringLiteral("Insert record"));
    navDelete = navButton(QStringLiteral("-"), QStringLiteral("Delete record"));
    navEdit = navButton(QStringLiteral("Edit"), QStringLiteral("Edit record"));
    navPost = navButton(QStringLiteral("Post"), QStringLiteral("Post edit"));
    navCancel = navButton(QStringLiteral("Cancel"), QStringLiteral("Cancel edit"));
    nav->addStretch();
    cbClose = new QPushButton(QStringLiteral("Close"), this);
    cbClose->setObjectName(QStringLiteral("cbClose"));
    cbClose->setToolTip(QStringLiteral("Closes the window (a pending edit is posted first)"));
    nav->addWidget(cbClose);
    // Close goes through closeEvent, which may keep the window open.
    connect(cbClose, &QPushButton::clicked, this, &QWidget::close);
    top->addLayout(nav);
    connect(navFirst, &QPushButton::clicked, this, &TfrmDockSetup::First);
    connect(navPrior, &QPushButton::clicked, this, &TfrmDockSetup::Prior);
    connect(navNext, &QPushButton::clicked, this, &TfrmDockSetup::Next);
    connect(navLast, &QPushButton::clicked, this, &TfrmDockSetup::Last);
    connect(navInsert, &QPushButton::clicked, this, [this] { Insert(); });
    connect(navDelete, &QPushButton::clicked, this, [this] { Delete(); });
    connect(navEdit, &QPushButton::clicked, this, [this] { Edit(); });
    connect(navPost, &QPushButton::clicked, this, [this] { Post(); });
    connect(navCancel, &QPushButton::clicked, this, &TfrmDockSetup::Cancel);

    auto* bottom = new QHBoxLayout;
    auto* network = new QGroupBox(QStringLiteral("Network Connection"), this);
    auto* nl = new QVBoxLayout(network);
    auto* verify = new QHBoxLayout;
    verify->addWidget(new QLabel(QStringLiteral("Verify Network Connection Every"), network));
    cmbVerification = new QComboBox(network);
    // Items 2 .. 60, so index = minutes − 2. LoadControls and shownInControls both rely on this.
    for (int m = 2; m <= 60; ++m) {
        cmbVerification->addItem(QString::number(m));
    }
    cmbVerification->setToolTip(
        QStringLiteral("The network connection will be verified every 'x' minutes when the dock is inactive"));
    verify->addWidget(cmbVerification);
    verify->addWidget(new QLabel(QStringLiteral("min(s)"), network));
    nl->addLayout(verify);
    auto* all = new QHBoxLayout;
    cbAllLive = new QPushButton(QStringLiteral("All &Live"), network);
    cbAllLive->setToolTip(QStringLiteral("Sets All Docks to 'Live' Mode"));
    cbAllListening = new QPushButton(QStringLiteral("All &Listening"), network);
    cbAllListening->setToolTip(QStringLiteral("Sets All Docks to 'Listening' Mode.  The docks will checked for "
                                              "test records based on the Query Interval."));
    cbAllDisabled = new QPushButton(QStringLiteral("All &Disabled"), network);
    cbAllDisabled->setToolTip(
        QStringLiteral("Disables all network connections to Docks.  USB connections are allowed."));
    all->addWidget(cbAllLive);
    all->addWidget(cbAllListening);
    all->addWidget(cbAllDisabled);
    nl->addLayout(all);
    bottom->addWidget(network);

    auto* listening = new QGroupBox(QStringLiteral("Listening Mode Docks"), this);
    auto* ll = new QHBoxLayout(listening);
    ll->addWidget(new QLabel(QStringLiteral("Query Every"), listening));
    cmbListenInterval = new QComboBox(listening);
    // Items 1 .. 60, so index = interval − 1.
    for (int i = 1; i <= 60; ++i) {
        cmbListenInterval->addItem(QString::number(i));
    }
    cmbListenUnits = new QComboBox(listening);
    // Index + 1 gives the stored units: 1 minutes, 2 hours, 3 days.
    cmbListenUnits->addItems({QStringLiteral("Minute(s)"), QStringLiteral("Hour(s)"), QStringLiteral("Day(s)")});
    const QString hint = QStringLiteral("The interval in hours when a dock in 'Listening' mode will be checked for "
                                        "test records.  If test records exist, they will be added to database");
    cmbListenInterval->setToolTip(hint);
    cmbListenUnits->setToolTip(hint);
    ll->addWidget(cmbListenInterval);
    ll->addWidget(cmbListenUnits);
    bottom->addWidget(listening);

    cbAutoDetect = new QPushButton(QStringLiteral("Auto Detect"), this);
    bottom->addWidget(cbAutoDetect);
    top->addLayout(bottom);

    statusPanel = new QLabel(this);
    statusPanel->setFrameShape(QFrame::StyledPanel);
    top->addWidget(statusPanel);

    connect(cbAllLive, &QPushButton::clicked, this, &TfrmDockSetup::cbAllLiveClick);
    connect(cbAllListening, &QPushButton::clicked, this, &TfrmDockSetup::cbAllListeningClick);
    connect(cbAllDisabled, &QPushButton::clicked, this, &TfrmDockSetup::cbAllDisabledClick);
    connect(cbAutoDetect, &QPushButton::clicked, this, &TfrmDockSetup::StartAutoDetect);
    // A click on another row while editing posts the pending edit first (and stays when refused).
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int r, int, int previous, int) {
        // Ignores programmatic moves, browsing, moves within one row, and landing back on the
        // edited row.
        if (m_filling || m_state == State::Browse || r == previous || r == m_editRow) {
            return;
        }
        // A refused post puts the cursor back on the edited row. m_filling keeps that move from
        // calling this handler again.
        if (!leaveEditing()) {
            m_filling = true;
            grid->setCurrentCell(m_editRow, 0);
            m_filling = false;
        }
    });
    // Starts in Browse with no current row, so Edit and Delete start disabled.
    updateButtons();
}

int TfrmDockSetup::currentRow() const
{
    return grid->currentRow();
}

void TfrmDockSetup::setEnumerator(TDockEnumerator* enumerator)
{
    // Setting OnListChanged hands the enumerator's list changes to DockEnumerator1ListChanged.
    m_enumerator = enumerator;
    if (m_enumerator) {
        m_enumerator->OnListChanged = [this](QObject*) { DockEnumerator1ListChanged(); };
    }
}

void TfrmDockSetup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show the program asks for reloads, not a restore by the window system. The settings
    // snapshot is taken after LoadControls, so FormClose compares against what the user was shown.
    if (!event->spontaneous()) {
        centreOverOwner();
        m_changed = false;
        FormShow();
        m_shownSettings = shownInControls();
    }
}

void TfrmDockSetup::centreOverOwner()
{
    // Placement is left to the window system when there is no visible owner.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    move(frame.topLeft());
}

void TfrmDockSetup::closeEvent(QCloseEvent* event)
{
    // A pending edit is posted rather than dropped; when it is refused the window stays open so the
    // user can mend it or cancel it.
    if (m_state != State::Browse && !leaveEditing()) {
        event->ignore();
        return;
    }
    // Runs on every accepted close, even when nothing was edited.
    FormClose();
    event->accept();
}

void TfrmDockSetup::FormShow()
{
    LocalDebugString(QStringLiteral("TfrmDockSetup.FormShow"), lcApp());
    // A window hidden while editing keeps its unsaved row when shown again.
    if (m_state == State::Browse) {
        Requery();
    }
    LoadControls();
    UpdateStatusBar();
}

void TfrmDockSetup::FormClose()
{
    LocalDebugString(QStringLiteral("TfrmDockSetup.FormClose"), lcApp());
    // Reads the combos into m_settings first, so the comparison below is controls-now against
    // controls-at-show.
    UpdateGlobalOptions();
    const bool settingsChanged = m_settings.verificationMinutes != m_shownSettings.verificationMinutes ||
                                 m_settings.listeningInterval != m_shownSettings.listeningInterval ||
                                 m_settings.listeningUnits != m_shownSettings.listeningUnits;
    // The notice only when there is something that waits for the restart.
    if (m_prompter && (m_changed || settingsChanged)) {
        m_prompter->inform(
            QStringLiteral("Any changes made to the Dock Setup will not be reflected until the software is restarted!"));
    }
    // The registry is written on every close, changed or not.
    SaveNewDefaults();
    m_changed = false;
    // Reset so a second close without a new show gives no notice.
    m_shownSettings = m_settings;
}

TfrmDockSetup::NetworkSettings TfrmDockSetup::shownInControls() const
{
    NetworkSettings s;
    // An empty combo (index −1) counts as its first item. Index 13 gives 15 minutes.
    s.verificationMinutes = std::max(cmbVerification->currentIndex(), 0) + 2;
    s.listeningInterval = std::max(cmbListenInterval->currentIndex(), 0) + 1;
    s.listeningUnits = std::max(cmbListenUnits->currentIndex(), 0) + 1;
    return s;
}

void TfrmDockSetup::LoadControls()
{
    // Out-of-range minutes are clamped: 0 shows 2, 75 shows 60.
    cmbVerification->setCurrentIndex(std::clamp(m_settings.verificationMinutes, 2, 60) - 2);
    const int interval = m_settings.listeningInterval;
    // An out-of-range interval shows index 11, which is 12.
    cmbListenInterval->setCurrentIndex(interval >= 1 && interval <= 60 ? interval - 1 : 11);
    // Three units only: a stored value outside 1 .. 3 shows hours rather than an empty choice.
    const int units = m_settings.listeningUnits;
    cmbListenUnits->setCurrentIndex(units >= 1 && units <= cmbListenUnits->count() ? units - 1 : 1);
}

void TfrmDockSetup::UpdateGlobalOptions()
{
    m_settings = shownInControls();
    // The callback is optional; without it the new settings stay in this window only.
    if (OnSettingsChanged) {
        OnSettingsChanged(m_settings);
    }
}

bool TfrmDockSetup::SaveNewDefaults()
{
    bool ok = true;
    // Each failed write warns on its own and the later writes are still tried. The result is false
    // if any write failed.
    const auto write = [&](const QString& name, int value, const QString& failure) {
        if (!WriteRegistryString(RegKey::Program, name, QString::number(value))) {
            ok = false;
            if (m_prompter) {
                m_prompter->warn(failure);
            }
        }
    };
    write(QStringLiteral("NetworkVerificationInMinutes"), m_settings.verificationMinutes,
          QStringLiteral(" Could not update Registry with updated \"Network Inactive Verification Interval\" value! "));
    write(QStringLiteral("ListeningModeInterval"), m_settings.listeningInterval,
          QStringLiteral(" Could not update Registry with updated \"Network Listening Mode Interval\" value! "));
    write(QStringLiteral("ListeningModeUnits"), m_settings.listeningUnits,
          QStringLiteral(" Could not update Registry with updated \"Network Listening Mode Untis\" value! "));
    return ok;
}

void TfrmDockSetup::UpdateStatusBar()
{
    // Counts are read anew each time. A failed read leaves m_counts at the last good value, which
    // ValidateRow still uses for the LIVE and LISTENING limits.
    const auto counts = m_db.CountRows();
    if (!counts) {
        statusPanel->setText(QStringLiteral("Dock Setup Database Connection Failed!!!!"));
        return;
    }
    m_counts = *counts;
    statusPanel->setText(QStringLiteral("Docks: %1 (LIVE: %2 / LISTENING: %3 / DISABLED: %4)")
                             .arg(m_counts.all)
                             .arg(m_counts.live)
                             .arg(m_counts.listening)
                             .arg(m_counts.disabled));
}

void TfrmDockSetup::fillRow(int r, const DockDefDatabase::Row& row)
{
    // The order here is the grid's column order.
    const QStringList values{row.serial, row.address, row.mode, row.alias};
    for (int c = 0; c < values.size(); ++c) {
        auto* item = new QTableWidgetItem(values[c]);
        // Rows are created read-only; setRowEditable adds editing to one row.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        grid->setItem(r, c, item);
    }
}

void TfrmDockSetup::setRowEditable(int r, bool editable)
{
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (auto* item = grid->item(r, c)) {
            item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
        }
    }
}

// Rebuilds the grid and m_rows from the file and drops any pending edit. The cursor goes to the
// row whose rowid is keepRowid, or else to the old row index clamped: with 5 rows, row 4 current
// and one row deleted, it lands on row 3.
bool TfrmDockSetup::Requery(qint64 keepRowid)
{
    const int before = grid->currentRow();
    auto rows = m_db.Rows();
    // Set so that the cell-change handler ignores the clearing and refilling.
    m_filling = true;
    grid->setRowCount(0);
    m_rows.clear();
    m_state = State::Browse;
    m_editRow = -1;
    // On failure the grid and m_rows stay empty and the panel shows the failure.
    bool ok = rows.has_value();
    if (ok) {
        m_rows = *rows;
        grid->setRowCount(int(m_rows.size()));
        int keep = -1;
        for (int r = 0; r < m_rows.size(); ++r) {
            fillRow(r, m_rows[r]);
            if (keepRowid >= 0 && m_rows[r].rowid == keepRowid) {
                keep = r;
            }
        }
        if (keep < 0 && !m_rows.isEmpty()) {
            keep = std::clamp(before, 0, int(m_rows.size()) - 1);
        }
        if (keep >= 0) {
            grid->setCurrentCell(keep, 0);
        }
    } else {
        statusPanel->setText(QStringLiteral("Dock Setup Database Connection Failed!!!!"));
    }
    m_filling = false;
    updateButtons();
    return ok;
}

void TfrmDockSetup::updateButtons()
{
    const bool browsing = m_state == State::Browse;
    // Edit and Delete need a current row and Browse state.
    const bool hasRow = browsing && grid->currentRow() >= 0;
    navInsert->setEnabled(browsing);
    navEdit->setEnabled(hasRow);
    navDelete->setEnabled(hasRow);
    navPost->setEnabled(!browsing);
    navCancel->setEnabled(!browsing);
    cbAllLive->setEnabled(browsing);
    cbAllListening->setEnabled(browsing);
    cbAllDisabled->setEnabled(browsing);
}

bool TfrmDockSetup::leaveEditing()
{
    // While editing, the edit must post before the caller may go on.
    return m_state == State::Browse || Post();
}

void TfrmDockSetup::moveTo(int r)
{
    // A refused post leaves the cursor where it is.
    if (grid->rowCount() == 0 || !leaveEditing()) {
        return;
    }
    // Targets are clamped, so Prior on row 0 stays on row 0. The current column is kept, or column
    // 0 when there is none.
    grid->setCurrentCell(std::clamp(r, 0, grid->rowCount() - 1), std::max(grid->currentColumn(), 0));
    updateButtons();
}

void TfrmDockSetup::First()
{
    moveTo(0);
}

void TfrmDockSetup::Prior()
{
    moveTo(grid->currentRow() - 1);
}

void TfrmDockSetup::Next()
{
    moveTo(grid->currentRow() + 1);
}

void TfrmDockSetup::Last()
{
    moveTo(grid->rowCount() - 1);
}

bool TfrmDockSetup::Insert()
{
    if (m_state != State::Browse) {
        return false;
    }
    m_filling = true;
    // The blank row goes above the current row, or at the top when there is none. The grid then
    // has one row more than m_rows until Requery.
    const int r = std::max(grid->currentRow(), 0);
    grid->insertRow(r);
    DockDefDatabase::Row fresh;
    // A default Row has rowid −1, so SaveRow will insert it.
    fresh.mode = QStringLiteral("DISABLED");
    fillRow(r, fresh);
    setRowEditable(r, true);
    m_state = State::Insert;
    m_editRow = r;
    grid->setCurrentCell(r, colSerial);
    m_filling = false;
    updateButtons();
    return true;
}

bool TfrmDockSetup::Edit()
{
    const int r = grid->currentRow();
    // The index must fall within m_rows so that it maps to a stored record.
    if (m_state != State::Browse || r < 0 || r >= m_rows.size()) {
        return false;
    }
    setRowEditable(r, true);
    m_state = State::Edit;
    m_editRow = r;
    updateButtons();
    return true;
}

bool TfrmDockSetup::Delete()
{
    const int r = grid->currentRow();
    if (m_state != State::Browse || r < 0 || r >= m_rows.size()) {
        return false;
    }
    // The default answer is No. Without a prompter the row is deleted without asking.
    if (m_prompter && !m_prompter->confirm(QStringLiteral("Delete record?"), Prompter::No)) {
        return false;
    }
    if (!m_db.DeleteRow(m_rows[r].rowid)) {
        if (m_prompter) {
            m_prompter->error(ConnectionFailed);
        }
        return false;
    }
    m_changed = true;
    // No rowid is kept, so the cursor stays at the same index, clamped.
    Requery();
    UpdateStatusBar();
    return true;
}

bool TfrmDockSetup::Post()
{
    if (m_state == State::Browse || m_editRow < 0) {
        return false;
    }
    // Close an open cell editor so that its text is in the row.
    if (auto* editor = QApplication::focusWidget(); editor && grid->isAncestorOf(editor)) {
        grid->setFocus();
    }
    grid->closePersistentEditor(grid->currentItem());
    const int r = m_editRow;
    DockDefDatabase::Row row;
    QString previousMode;
    if (m_state == State::Edit) {
        // An edit starts from the stored row, keeping rowid, dockType and updateDockName. An
        // insert starts from a default Row with rowid −1.
        row = m_rows[r];
        previousMode = row.mode;
    }
    // A cell without an item reads as empty.
    const auto text = [this, r](int c) { return grid->item(r, c) ? grid->item(r, c)->text() : QString(); };
    row.serial = text(colSerial);
    row.address = text(colAddress);
    row.mode = text(colMode);
    row.alias = text(colAlias);
    // An incomplete row: one message naming every empty field, then the first of them to type in.
    const QStringList missing = MissingFields(row);
    if (!missing.isEmpty()) {
        if (m_prompter) {
            m_prompter->ask(Prompter::Kind::Error,
                            QStringLiteral("The row cannot be saved: ") + missing.join(QStringLiteral(", ")) +
                                (missing.size() == 1 ? QStringLiteral(" is empty.") : QStringLiteral(" are empty.")),
                            Prompter::Ok, Prompter::Ok);
        }
        // MissingFields lists fields in column order, so its first name gives the cell to reopen.
        // The alias is never required.
        const int column = missing.first() == QLatin1String("Serial Number") ? colSerial
                           : missing.first() == QLatin1String("IP Address")  ? colAddress
                                                                              : colMode;
        focusField(r, column);
        return false;
    }
    // ADOQuery1BeforePost: the messages of every failed check; the row stays in editing with the
    // first field that failed to mend.
    int badColumn = -1;
    // ValidateRow rewrites row in place (DockType, UpdateDockName, five-digit serial, address
    // without leading zeros). The empty previousMode of an insert counts a new LIVE or LISTENING
    // row against the limits.
    if (!DockDefDatabase::ValidateRow(row, previousMode, m_counts, m_prompter, &badColumn)) {
        grid->viewport()->update();
        focusField(r, badColumn >= 0 ? badColumn : colSerial);
        return false;
    }
    // For a new row SaveRow sets row.rowid, which the following Requery selects.
    if (!m_db.SaveRow(row)) {
        if (m_prompter) {
            m_prompter->error(ConnectionFailed);
        }
        return false;
    }
    // ADOQuery1AfterPost.
    m_changed = true;
    Requery(row.rowid);
    UpdateStatusBar();
    return true;
}

// A field holding only blanks counts as empty.
QStringList TfrmDockSetup::MissingFields(const DockDefDatabase::Row& row)
{
    QStringList missing;
    if (row.serial.trimmed().isEmpty()) {
        missing << QStringLiteral("Serial Number");
    }
    if (row.address.trimmed().isEmpty()) {
        missing << QStringLiteral("IP Address");
    }
    if (row.mode.trimmed().isEmpty()) {
        missing << QStringLiteral("Network Connection");
    }
    return missing;
}

void TfrmDockSetup::focusField(int row, int column)
{
    if (row < 0 || row >= grid->rowCount()) {
        return;
    }
    // Marked as programmatic so the cell-change handler does not try to post again.
    m_filling = true;
    grid->setCurrentCell(row, column);
    m_filling = false;
    grid->setFocus();
    if (QTableWidgetItem* item = grid->item(row, column)) {
        // Opens the editor at once; the row already carries the editable flag.
        grid->editItem(item);
    }
}

void TfrmDockSetup::Cancel()
{
    if (m_state == State::Browse) {
        return;
    }
    // An edit keeps its stored row selected. An insert has no rowid, so Requery falls back to the
    // index.
    const qint64 keep = m_state == State::Edit && m_editRow < m_rows.size() ? m_rows[m_editRow].rowid : -1;
    Requery(keep);
}

void TfrmDockSetup::cbAllLiveClick()
{
    // Refreshes the counts that limit later edits.
    UpdateAllRecords(QStringLiteral("LIVE"));
    UpdateStatusBar();
}

void TfrmDockSetup::cbAllListeningClick()
{
    UpdateAllRecords(QStringLiteral("LISTENING"));
    UpdateStatusBar();
}

void TfrmDockSetup::cbAllDisabledClick()
{
    UpdateAllRecords(QStringLiteral("DISABLED"));
    UpdateStatusBar();
}

bool TfrmDockSetup::UpdateAllRecords(const QString& mode)
{
    // A pending edit is discarded, not posted, before the bulk change.
    if (m_state != State::Browse) {
        Cancel();
    }
    // The busy cursor lasts until this method returns.
    const BusyCursor busy;
    const bool done = m_db.UpdateAllRecords(mode, m_prompter);
    m_changed = m_changed || done;
    // Requery runs even when nothing was changed, which also returns the grid to Browse.
    Requery();
    return done;
}

void TfrmDockSetup::StartAutoDetect()
{
    if (m_enumerator) {
        m_enumerator->Enumerate();
    }
}

void TfrmDockSetup::DockEnumerator1ListChanged()
{
    // The last reply and last address are taken as the newest pair; both lists must be non-empty.
    if (!m_enumerator || m_enumerator->Replies().isEmpty() || m_enumerator->Addresses().isEmpty()) {
        return;
    }
    const auto result = m_db.RegisterDiscoveryReply(m_networkDocksEnabled, m_enumerator->Replies().last(),
                                                    m_enumerator->Addresses().last(), m_prompter);
    // New docks are reported even while the window is hidden.
    if (result.added && OnNewNetworkDock) {
        OnNewNetworkDock();
    }
    // Registrations count toward the restart notice only while the window is visible.
    if ((result.added || result.changed) && isVisible()) {
        m_changed = true;
    }
    // The grid is reloaded only while browsing, so a pending edit is not lost; the current record
    // is kept by rowid.
    if (result.changed && m_state == State::Browse && isVisible()) {
        const int r = grid->currentRow();
        Requery(r >= 0 && r < m_rows.size() ? m_rows[r].rowid : -1);
        UpdateStatusBar();
    }
}

} // namespace vx8
