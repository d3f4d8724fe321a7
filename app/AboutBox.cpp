/*
 * Builds a non-modal about dialog with three tabs: a product page with a painted instrument
 * picture, version labels and web links; a read-only system page; and a page naming the firmware
 * files found at start-up. Refresh fills every label from the product information, the operating
 * system, the shared global variables and the DockFlashFile callback. It runs on each show and
 * after each special-mode choice. Right-clicking the picture pops up a menu of software types. A
 * choice is confirmed through the shared Prompter and stored in the global SoftwareType, and the
 * check marks are then rebuilt from that stored type, not from the click.
 */
#include "app/AboutBox.h"

#include "app/GlobalVars.h"
#include "app/ProductInfo.h"
#include "common/Prompter.h"
#include "common/Trace.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

namespace vx8 {

namespace {
// Appended to every special-mode question; the two leading line breaks leave a blank line between
// the question and the note.
const QString SpecialModeNote = QStringLiteral(
    "\r\n\r\nNote: Restart the software to fully enable the special mode.  Remember to return the Normal mode "
    "when finished");

// leftJustified pads with spaces but never truncates, so a label longer than width pushes its
// value right; with width 14, "OS" gets 12 pad spaces plus one separator, putting the value at
// column 16.
QString padded(const QString& label, int width, const QString& value)
{
    return label.leftJustified(width) + u' ' + value;
}

// Looks up the name of the real user id in the password database; when there is no entry, falls
// back to the USER environment variable, which may be empty.
QString userName()
{
    if (const passwd* pw = getpwuid(getuid())) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
    return qEnvironmentVariable("USER");
}

// A kernel string such as "6.5.0-21-generic" splits on runs of non-digits into 6, 5, 0, 21, and
// the first three give "6.5.0"; fewer parts are joined as they are, and an empty string gives an
// empty result.
QString osVersion()
{
    // major.minor.build of the running kernel
    const QStringList parts = QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[^0-9]+")),
                                                              Qt::SkipEmptyParts);
    return QStringList(parts.mid(0, 3)).join(u'.');
}

// The picture is painted at run time on a transparent 96×150 pixmap: a gradient body with a dark
// outline, a dark rectangle near the top and a round dark dot lower down.
QPixmap instrumentPicture()
{
    QPixmap pm(96, 150);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 150);
    g.setColorAt(0, QColor(255, 196, 0));
    g.setColorAt(1, QColor(214, 140, 0));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 40, 0), 2));
    p.drawRoundedRect(QRectF(8, 4, 80, 142), 16, 16);
    p.setBrush(QColor(30, 60, 40));
    p.drawRoundedRect(QRectF(20, 22, 56, 40), 4, 4);
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(QPointF(48, 104), 12, 12);
    return pm;
}

// A web address that opens in the browser on one click.
QLabel* webLabel(const QString& text, const QString& address, QWidget* parent)
{
    // Both the address and the caption are HTML-escaped, so characters such as & or a double quote
    // cannot break the anchor markup.
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()),
                         parent);
    l->setProperty("address", address);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With external links on, the label opens the address in the desktop browser by itself, so no
    // linkActivated handler is needed.
    l->setOpenExternalLinks(true);
    l->setToolTip(address);
    return l;
}

// One line of the system page: the captions padded to one width, so the values form a column.
QString systemLine(const QString& caption, const QString& value)
{
    return padded(caption, 14, value);
}
} // namespace

// Tabs are added in a fixed order, product page at index 0, then System, then Flash File; Refresh
// relies on that index when it renames the first tab.
TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(false);
    setWindowTitle(QStringLiteral("About VX8"));
    resize(420, 330);
    auto* layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    layout->addWidget(pages);

    auto* main = new QWidget;
    auto* ml = new QVBoxLayout(main);
    auto* top = new QHBoxLayout;
    imgInstrument = new QLabel(main);
    imgInstrument->setObjectName(QStringLiteral("imgInstrument"));
    imgInstrument->setPixmap(instrumentPicture());
    // A custom context-menu policy makes a right-click emit customContextMenuRequested, which the
    // connection at the end of the constructor turns into the special-mode menu.
    imgInstrument->setContextMenuPolicy(Qt::CustomContextMenu);
    top->addWidget(imgInstrument);
    auto* texts = new QVBoxLayout;
    lblProduct = new QLabel(main);
    QFont f = lblProduct->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    lblProduct->setFont(f);
    lblVersion = new QLabel(main);
    lblBuild = new QLabel(main);
    lblFileDate = new QLabel(main);
    lblLegal = new QLabel(main);
    lblLegal->setWordWrap(true);
    for (QLabel* l : {lblProduct, lblVersion, lblBuild, lblFileDate, lblLegal}) {
        texts->addWidget(l);
    }
    texts->addStretch(1);
    top->addLayout(texts, 1);
    ml->addLayout(top);
    lblCompanyWeb = webLabel(QStringLiteral("Calderwick"), QStringLiteral("https://www.calderwick.example/"), main);
    lblCorporateWeb = webLabel(QStringLiteral("Calderwick Corporate"),
                               QStringLiteral("https://corporate.calderwick.example/"), main);
    lblUpdateWeb = webLabel(QStringLiteral("Software Updates"),
                            QStringLiteral("https://downloads.calderwick.example/vx8/"), main);
    for (QLabel* l : {lblCompanyWeb, lblCorporateWeb, lblUpdateWeb}) {
        ml->addWidget(l);
    }
    pages->addTab(main, QStringLiteral("VX8"));

    memSystem = new QPlainTextEdit;
    memSystem->setReadOnly(true);
    // The TypeWriter hint asks for a fixed-width fallback when no family named Monospace exists,
    // so the padded captions on the system page line up as a column.
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    memSystem->setFont(mono);
    pages->addTab(memSystem, QStringLiteral("System"));

    auto* flash = new QWidget;
    auto* fl = new QVBoxLayout(flash);
    lblFlashFile = new QLabel(flash);
    lblFlashFile->setObjectName(QStringLiteral("lblFlashFile"));
    lblFlashFile->setWordWrap(true);
    lblFlashFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fl->addWidget(lblFlashFile);
    lblDockFlashFile = new QLabel(flash);
    lblDockFlashFile->setObjectName(QStringLiteral("lblDockFlashFile"));
    lblDockFlashFile->setWordWrap(true);
    lblDockFlashFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fl->addWidget(lblDockFlashFile);
    fl->addStretch(1);
    pages->addTab(flash, QStringLiteral("Flash File"));

    cbClose = new QPushButton(QStringLiteral("Close"), this);
    cbClose->setObjectName(QStringLiteral("cbClose"));
    cbClose->setDefault(true);
    // Closing only hides the dialog; the same object is shown again later, and showEvent refills
    // it each time.
    connect(cbClose, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cbClose);
    layout->addLayout(buttons);

    mnuSpecialMode = new QMenu(this);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    mnuNormal = mnuSpecialMode->addAction(QStringLiteral("Normal"), this, &TfrmAbout::NormalClick);
    mnuFlashOnly = mnuSpecialMode->addAction(QStringLiteral("Flash Instruments Only"), this, &TfrmAbout::FlashOnlyClick);
    mnuDownloadAndFlash = mnuSpecialMode->addAction(QStringLiteral("Download and Flash Instruments"), this,
                                                    &TfrmAbout::DownloadAndFlashClick);
    mnuFlashAndCal =
        mnuSpecialMode->addAction(QStringLiteral("Flash and Cal Instruments"), this, &TfrmAbout::FlashAndCalClick);
    mnuSerialUpdate =
        mnuSpecialMode->addAction(QStringLiteral("Serial Number Update"), this, &TfrmAbout::SerialUpdateClick);
    // All five actions share one group and are checkable; the group's policy is then set to None,
    // so Qt does not move the check between them on its own.
    for (QAction* a : {mnuNormal, mnuFlashOnly, mnuDownloadAndFlash, mnuFlashAndCal, mnuSerialUpdate}) {
        a->setCheckable(true);
        a->setActionGroup(group);
    }
    // The checks follow the choice made, not the click: a declined question keeps the old check.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    connect(imgInstrument, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { mnuSpecialMode->popup(imgInstrument->mapToGlobal(pos)); });
}

// Refresh runs before the base handler, so the labels already hold current values when the box
// appears.
void TfrmAbout::showEvent(QShowEvent* event)
{
    Refresh();
    QDialog::showEvent(event);
}


void TfrmAbout::Refresh()
{
    LocalDebugString(QStringLiteral("AboutBoxRefresh"));
    setWindowTitle(QStringLiteral("About VX8"));
    pages->setTabText(0, QStringLiteral("VX8"));
    QString product = QStringLiteral("VX8");

    QStringList system;
    system << systemLine(QStringLiteral("OS"), QSysInfo::prettyProductName())
           << systemLine(QStringLiteral("OS Version"), osVersion()) << QString()
           << systemLine(QStringLiteral("Computer Name"), QSysInfo::machineHostName())
           << systemLine(QStringLiteral("User Name"), userName());
    memSystem->setPlainText(system.join(u'\n'));

    // The locale's decimal point joins the parts, so major 3, minor 2, release 1 shows as "3.2.1"
    // where the point is '.' and as "3,2,1" where it is ','.
    const QString sep = QLocale::system().decimalPoint();
    lblVersion->setText(QString::number(ProductInfo::major()) + sep + QString::number(ProductInfo::minor()) + sep +
                        QString::number(ProductInfo::release()));
    lblBuild->setText(QStringLiteral("Build (") + QString::number(ProductInfo::build()) + u')');
    const QFileInfo programFile(QCoreApplication::applicationFilePath());
    // Shows the modification time of the running executable, in the system locale's short
    // date-time format.
    lblFileDate->setText(QLocale::system().toString(programFile.lastModified(), QLocale::ShortFormat));
    lblLegal->setText(ProductInfo::legalCopyright());

    // Normal is checked first, so a type that matches no case in the switch below leaves Normal
    // checked.
    check(mnuNormal);
    const TGlobalVars* vars = GlobalVars();
    // Without global variables the box behaves as in Normal mode.
    const std::uint16_t type = vars ? vars->SoftwareType : SoftwareType::Normal;
    product += SoftwareType::aboutSuffix(type); // empty for Normal and unknown types
    switch (type) {
    case SoftwareType::FlashOnly:
        check(mnuFlashOnly);
        break;
    case SoftwareType::DownloadAndFlashOnly:
        check(mnuDownloadAndFlash);
        break;
    case SoftwareType::FlashAndCalOnly:
        check(mnuFlashAndCal);
        break;
    case SoftwareType::SerialNumberUpdate:
        check(mnuSerialUpdate);
        break;
    default:
        break;
    }
    lblProduct->setText(product);
    // The firmware files found at start-up: the instrument's and the docks'.
    if (vars && !vars->InstrFlashFile.isEmpty()) {
        lblFlashFile->setText(QStringLiteral("Flash:  ") + vars->InstrFlashFile);
    } else {
        lblFlashFile->setText(QStringLiteral("Instrument firmware: no file found at start-up"));
    }
    // An unset callback counts the same as one that returns an empty string: the page says that no
    // dock file was found.
    const QString dockFile = DockFlashFile ? DockFlashFile() : QString();
    lblDockFlashFile->setText(dockFile.isEmpty()
                                  ? QStringLiteral("Dock firmware: no file found at start-up")
                                  : QStringLiteral("Dock firmware:  ") + dockFile);
}

// Leaves exactly one of the five actions checked, the one passed in; passing nullptr clears all of
// them.
void TfrmAbout::check(QAction* item)
{
    for (QAction* a : {mnuNormal, mnuFlashOnly, mnuDownloadAndFlash, mnuFlashAndCal, mnuSerialUpdate}) {
        a->setChecked(a == item);
    }
}

// A declined question or missing global variables stores nothing. The Refresh at the end then
// rebuilds the checks from the stored type, which undoes the toggle Qt made when the item was
// clicked.
void TfrmAbout::chooseSpecialMode(const QString& question, int type, bool noInstrumentFlash)
{
    const bool yes = Prompter::instance().confirm(question + SpecialModeNote);
    TGlobalVars* vars = GlobalVars();
    if (yes && vars) {
        vars->SoftwareType = type;
        if (noInstrumentFlash) {
            // Written only on a confirmed choice that asks for it; none of these handlers sets
            // FlashInstr back.
            vars->FlashInstr = QStringLiteral("False");
        }
    }
    Refresh();
}

// Normal needs no confirmation: the operator is informed, the type is stored when the global
// variables exist, and the check moves to Normal.
void TfrmAbout::NormalClick()
{
    Prompter::instance().inform(QStringLiteral("Normal Mode Enabled"));
    if (TGlobalVars* vars = GlobalVars()) {
        vars->SoftwareType = SoftwareType::Normal;
    }
    check(mnuNormal);
}

void TfrmAbout::FlashOnlyClick()
{
    chooseSpecialMode(QStringLiteral("Are you sure enable the special mode to only Flash the instruments?"),
                      SoftwareType::FlashOnly, true);
}

void TfrmAbout::DownloadAndFlashClick()
{
    chooseSpecialMode(
        QStringLiteral("Are you sure enable the special mode to download session data and flash the instruments only?"),
        SoftwareType::DownloadAndFlashOnly, true);
}

void TfrmAbout::FlashAndCalClick()
{
    chooseSpecialMode(QStringLiteral("Are you sure enable the special mode to flash and calibrate the instruments only?"),
                      SoftwareType::FlashAndCalOnly, true);
}

void TfrmAbout::SerialUpdateClick()
{
    // The only special mode that passes false, so FlashInstr keeps its current value.
    chooseSpecialMode(
        QStringLiteral("Are you sure enable the special mode to prompt for serial number of the instrument every time?"),
        SoftwareType::SerialNumberUpdate, false);
}

} // namespace vx8
