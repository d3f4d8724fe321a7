/*
 * Holds the one settings object. The constructor registers it as the instance GlobalVars()
 * returns. The destructor clears that only while it is still the registered object, so destroying
 * some other instance leaves the current one in place. SetInitialValues puts a subset of fields
 * back to the same values their in-class initialisers give and leaves the rest, such as the
 * folders and e-mail settings, as they are.
 */
#include "app/GlobalVars.h"

namespace vx8 {

namespace {
TGlobalVars* g_globalVars = nullptr;
}


// Number and date formats follow the system locale.
TGlobalVars::TGlobalVars(QObject* owner) : QObject(owner), FormatSettings(QLocale::system())
{
    setObjectName(QStringLiteral("GlobalVars"));
    GasIniDate = initialDate();
    GasFileDate = initialDate();
    g_globalVars = this;
}

TGlobalVars::~TGlobalVars()
{
    if (g_globalVars == this) {
        g_globalVars = nullptr;
    }
}

QDateTime TGlobalVars::initialDate()
{
    // Fixed start value: midnight, 1 January 1990, local time.
    return QDateTime(QDate(1990, 1, 1), QTime(0, 0, 0, 0));
}

void TGlobalVars::SetInitialValues()
{
    SoftwareType = SoftwareType::Normal;
    DockTimeout = 10;
    InstrCommandTimeout = 30;
    PrintCalCerticate = QStringLiteral("False");
    PrintBumpCerticate = QStringLiteral("False");
    SerialUpdateMode = false;
    GasIniDate = initialDate();
    GasFileDate = initialDate();
    NetworkVerificationInMinutes = 10;
    ListeningModeInterval = 10;
    ListeningModeUnits = 1;
    SkipCal = QStringLiteral("False");
    CalNow = QStringLiteral("False");
    CalGasLotNum = QStringLiteral("N/A");
    CalGasPONum = QStringLiteral("N/A");
    CalDueReminderInterval = 30;
    PlaySoundOnFault = QStringLiteral("False");
    FaultSoundFile.clear();
    AskDockFlashUpgrade = true;
    ShowListenFlashNotice = true;
    QCDir = QStringLiteral("C:\\QC");
    QC02GasValue = 18;
    SetO2GasCalFlag = QStringLiteral("False");
    TemplateID = 0;
    TemplateName = QStringLiteral("Generic(No Change)");
}

TGlobalVars* GlobalVars()
{
    return g_globalVars;
}

} // namespace vx8
