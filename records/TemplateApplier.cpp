/*
 * Applies the database template for one KOR7 instrument to a copy of its configuration image and
 * custom screens, collecting every line in the result's log and passing it to the sink.
 * ApplyTemplate resets the outcome, opens the connection, lets chooseTemplate pick the template
 * id, and hands the matching Templates row to applyRow. applyRow sets the data-logger flags,
 * checks calibration due dates, then runs applySensors, applyUnitSettings and applyScreens through
 * the single-value adjust functions over one shared TemplateContext. A std::exception while
 * choosing or applying restores the input image and screens. thApplyTemplate wraps the job and
 * applies the session's Calibrate Now and Skip Cal flags last, so they override the template's
 * decision.
 */
#include "records/TemplateApplier.h"

#include "common/Formatting.h"
#include "common/Trace.h"

#include <exception>

namespace vx8::records {

namespace {

// The key of the InstrDetails row whose DefaultTemplate column gives the type-wide template.
constexpr int kInstrNumber = 15;
const QString kInstrumentType = QStringLiteral("K7");

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

} // namespace

QString GenericTemplateName()
{
    return QStringLiteral("Generic(No Change)");
}

QStringList afterApplyTemplateLines()
{
    return {QStringLiteral("Apply Template Task Ended."), QStringLiteral("******** TEMPLATE END ********")};
}

// m_now is the input's time when valid, otherwise the clock at construction, and every due-date
// check compares against it. The result starts as the unchanged input, so a template that is never
// applied returns the image and screens as given.
TemplateApplier::TemplateApplier(const TemplateJobInput& input, const TemplateSink& sink)
    : m_in(input), m_sink(sink), m_now(input.now.isValid() ? input.now : QDateTime::currentDateTime())
{
    m_result.image = input.image;
    m_result.screens = input.screens;
    m_result.generation = input.generation;
}

// Each line goes to the result log and, when set, to the sink, so the result holds the full
// process log even without a sink.
void TemplateApplier::log(const QString& line)
{
    m_result.log << line;
    if (m_sink.log)
        m_sink.log(line);
}

void TemplateApplier::showTemplate()
{
    if (m_sink.showTemplate)
        m_sink.showTemplate(m_result.outcome.FTemplateName);
}

bool TemplateApplier::ApplyTemplate()
{
    LocalDebugString(QStringLiteral("ApplyTemplate"), lcFrame());
    TemplateOutcome& out = m_result.outcome;
    // The outcome is reset before any early return, so a disconnected run still reports the
    // generic template with every flag false.
    out.FTemplateID = 0;
    out.FTemplateName = GenericTemplateName();
    out.FDownloadDL = out.FDLAlarmsOnly = out.FClearDL = out.FClearEL = false;
    out.FSetCalDueFlags = out.FWriteCustScreens = false;
    // Until a template says otherwise the reminder interval is the instrument's own (never the
    // previous instrument's).
    out.FCalDueReminder = m_in.image.unit().calReminderDays;
    // Returns false only here and when the connection cannot open. Every later outcome returns
    // true, including a template that was not found or failed.
    if (!m_in.dbConnected)
        return false;

    db::Connection connection(m_in.db);
    if (!connection.open()) {
        log(QStringLiteral("Template NOT Applied - the results database cannot be reached: ") +
            connection.lastError());
        showTemplate();
        return false;
    }
    try {
        chooseTemplate(connection);
        showTemplate();
        log(QStringLiteral("Applying Template [") + out.FTemplateName + QStringLiteral("]..."));
        const db::Rows rows = connection.query(
            QStringLiteral("SELECT * FROM Templates WHERE TemplateID = $1"), {out.FTemplateID});
        if (!rows.ok())
            log(QStringLiteral("Template NOT Applied - the template could not be read: ") +
                connection.lastError());
        else if (rows.isEmpty())
            log(QStringLiteral("Template NOT Applied - Sensor Type Unknown..."));
        else {
            // The context logs through this applier, so default-row and missing-column lines join
            // the same log as the template lines.
            TemplateContext ctx(&connection, [this](const QString& line) { log(line); });
            applyRow(ctx, rows.first());
        }
    } catch (const std::exception& e) {
        // Nothing half-applied goes to the instrument.
        m_result.image = m_in.image;
        m_result.screens = m_in.screens;
        // applyRow sets templateFound first, so this clears it again when any later step throws.
        m_result.templateFound = false;
        log(QStringLiteral("Template NOT Applied - ") + QString::fromLocal8Bit(e.what()));
    }
    showTemplate();
    connection.close();
    return true;
}

// Three sources are read in order, each later match overwriting the earlier one: the type default,
// the instrument's own row, and the QC session. A database error is logged and the step goes on.
// With no match, FTemplateID stays 0 and the name stays generic.
void TemplateApplier::chooseTemplate(db::Connection& connection)
{
    TemplateOutcome& out = m_result.outcome;
    log(QStringLiteral("Looking for Template..."));
    const db::Rows details =
        connection.query(QStringLiteral("SELECT * FROM InstrDetails WHERE InstrNumber = $1"), {kInstrNumber});
    if (!details.ok())
        log(QStringLiteral("Template database error: ") + connection.lastError());
    // Only the first InstrDetails row is used, and the template name is looked up only for a
    // positive id.
    if (!details.isEmpty())
        out.FTemplateID = details.first().toInt(QStringLiteral("DefaultTemplate"));
    if (out.FTemplateID > 0) {
        const db::Rows t = connection.query(QStringLiteral("SELECT * FROM Templates WHERE TemplateID = $1"),
                                            {out.FTemplateID});
        if (!t.isEmpty())
            out.FTemplateName = t.first().text(QStringLiteral("TemplateName"));
    }
    // The instrument's own template wins over the type default.
    const db::Rows own = connection.query(
        QStringLiteral(
            "SELECT * FROM Instrument_Information WHERE Serial_number = $1 AND Instrument_Type = $2 "
            "ORDER BY Serial_number"),
        {FormatInstrSerial(m_in.instrSerial), kInstrumentType});
    if (!own.ok())
        log(QStringLiteral("Template database error: ") + connection.lastError());
    if (!own.isEmpty()) {
        out.FTemplateID = own.first().toInt(QStringLiteral("TemplateID"));
        out.FTemplateName = own.first().text(QStringLiteral("TemplateName"));
    }
    // The QC session template wins over both.
    if (m_in.settings.SoftwareType == 999) {
        out.FTemplateID = m_in.settings.TemplateID;
        out.FTemplateName = m_in.settings.TemplateName;
    }
}

void TemplateApplier::applyRow(TemplateContext& ctx, const db::Row& row)
{
    TemplateOutcome& out = m_result.outcome;
    // Set before any adjustment, so a throw partway through can be recognised and undone by
    // ApplyTemplate.
    m_result.templateFound = true;
    out.FDownloadDL = row.toBool(QStringLiteral("DownloadData"));
    out.FDLAlarmsOnly = row.toBool(QStringLiteral("dlalmsonly"));
    out.FClearDL = row.toBool(QStringLiteral("ClearDatalogger"));
    out.FClearEL = row.toBool(QStringLiteral("ClearEventlogger"));

    QString status;
    if (out.FDownloadDL)
        status += QStringLiteral("The Datalogger and Eventlogger will be downloaded.");
    if (out.FDLAlarmsOnly)
        status += QStringLiteral("(Alarms Only)");
    if (out.FClearDL)
        status += QStringLiteral("\nThe Datalogger will be cleared.");
    if (out.FClearEL)
        status += QStringLiteral("\nThe Eventlogger will be cleared.");
    // The status block is logged only when at least one flag is set, with one log line per
    // sentence.
    if (!status.isEmpty()) {
        log(QStringLiteral("********************* Data and Eventlogger Status *********************"));
        for (const QString& line : status.split(QLatin1Char('\n')))
            log(line);
        log(QString(78, QLatin1Char('*')));
    }

    const int reminder = ctx.column(row, QStringLiteral("InstrCalDueReminder"));
    // Anything below -998 collapses to TemplateNoChange, while -888 and real day counts pass
    // through: -999 stays -999, -888 stays -888, and 30 stays 30. applyUnitSettings later uses
    // this as the reminder's template value.
    out.FCalDueReminder = reminder >= -998 ? reminder : TemplateNoChange;
    applyDueChecks(ctx, row, reminder);

    applySensors(ctx, row);
    applyUnitSettings(ctx, row);
    out.FWriteCustScreens = row.toBool(QStringLiteral("updatestartscrns"));
    // Screens are written only for a real template (id above 0) that asks for them.
    if (out.FTemplateID > 0 && out.FWriteCustScreens)
        applyScreens(row);
    log(QStringLiteral("Template [") + out.FTemplateName + QStringLiteral("] Applied..."));
}

void TemplateApplier::applyDueChecks(TemplateContext& ctx, const db::Row& row, int reminder)
{
    TemplateOutcome& out = m_result.outcome;
    const QDateTime calDate = m_in.instrCalDate;
    // An unknown calibration date counts as overdue.
    auto dueAfter = [&](int days) { return !calDate.isValid() || m_now >= calDate.addDays(days); };

    // Cleared first so that only this template's two checks can set it. thApplyTemplate may still
    // override it.
    out.FSetCalDueFlags = false;
    const int calibrateDays = ctx.column(row, QStringLiteral("CalibrateDays"));
    // Skipped when the column is missing or NULL, even if the option is enabled.
    if (row.toBool(QStringLiteral("CalibrateDaysEnabled")) && calibrateDays != TemplateNoChange &&
        dueAfter(calibrateDays)) {
        out.FSetCalDueFlags = true;
        log(QStringLiteral("\"Calibrate Days\" template option exceeded. Span Calibration is Required!"));
    }

    // The reminder interval in days; -888 is the instrument default, looked up first (without a
    // default row there is no interval to check against).
    int days = reminder;
    if (days == TemplateDefault) {
        const db::Row* defaults = ctx.instrDefaults();
        days = defaults ? ctx.column(*defaults, QStringLiteral("instrcalduereminder")) : TemplateNoChange;
    }
    // Zero, negative and TemplateNoChange intervals never trigger, and neither does -888 without a
    // default row.
    if (days > 0 && dueAfter(days)) {
        out.FSetCalDueFlags = true;
        log(QStringLiteral("\"Cal Due Reminder Interval\" template option exceeded (") +
            QString::number(days) + QStringLiteral(" day(s)). The Instrument will Calibrate!"));
    }
}

void TemplateApplier::applySensors(TemplateContext& ctx, const db::Row& row)
{
    for (int slot = 0; slot < kor7::SensorSlotCount; ++slot)
        applySensor(ctx, row, slot);
}

void TemplateApplier::applySensor(TemplateContext& ctx, const db::Row& row, int slot)
{
    // Works on a copy of the slot's configuration and writes it back once at the end. Empty slots
    // are skipped without a line.
    kor7::SensorConfig c = m_result.image.sensor(slot);
    const int t = c.typeCode;
    if (kor7::isEmptySlotType(t))
        return;
    const QString gas = GasName(t);
    const QString serial = FormatSensorSerial(c.serialNumber);
    auto col = [&](const QString& name) { return ctx.column(row, name); };

    // VOC types 30 to 39 also fall into the last branch below, so they get the gas-named alarm and
    // cal gas columns as well.
    if (inRange(t, 30, 39)) {
        const int vocCode = col(QStringLiteral("voccode"));
        if (vocCode != TemplateNoChange) {
            c.vocCode = quint8(vocCode);
            // A code outside the frame's VOC list still sets the code, and the line names it
            // "Unknown".
            const QString name = vocCode >= 0 && vocCode < m_in.vocList.size()
                                     ? m_in.vocList.at(vocCode).longname
                                     : QStringLiteral("Unknown");
            log(QStringLiteral("VOC changed to ") + name);
            // A factor of -999 is "no change", not a factor.
            const int factor = col(QStringLiteral("vocfactor"));
            // The factor is read only after a VOC code was set, and values beyond 16 bits are
            // skipped silently.
            if (factor >= 0 && factor <= 0xffff) {
                c.vocFactor = quint16(factor);
                log(QStringLiteral("VOC FACTOR changed to ") + FormatHundredths(c.vocFactor));
            }
        }
    }

    // Oxygen slots take only two alarms. The ceiling goes into dangerAlarm with the high default,
    // and the low alarm into lowAlarm with the oxygen low default.
    if (inRange(t, 10, 19)) {
        AlarmLevelAdjust(ctx, 0, c.defaultHighAlarm, c.dangerAlarm, col(QStringLiteral("O2ceilingalarm")),
                         serial, t);
        AlarmLevelAdjust(ctx, 10, c.defaultLowAlarmO2, c.lowAlarm, col(QStringLiteral("O2lowalarm")), serial,
                         t);
    } else if (inRange(t, 20, 29)) {
        // Types 20 to 29 read fixed LEL columns and have no STEL or TWA alarm.
        AlarmLevelAdjust(ctx, 0, c.defaultLowAlarm, c.warningAlarm, col(QStringLiteral("LELwarningalarm")),
                         serial, t);
        AlarmLevelAdjust(ctx, 10, c.defaultHighAlarm, c.dangerAlarm, col(QStringLiteral("LELceilingalarm")),
                         serial, t);
        CalGasContAdjust(ctx, t, c.calGasValue, col(QStringLiteral("LELcalgasvalue")), serial);
    } else {
        // Every other type builds its column names from the gas name: gas G reads Gwarningalarm,
        // Gceilingalarm, Gstelalarm, Gtwaalarm and Gcalgasvalue.
        AlarmLevelAdjust(ctx, 0, c.defaultLowAlarm, c.warningAlarm, col(gas + QStringLiteral("warningalarm")),
                         serial, t);
        AlarmLevelAdjust(ctx, 10, c.defaultHighAlarm, c.dangerAlarm,
                         col(gas + QStringLiteral("ceilingalarm")), serial, t);
        AlarmLevelAdjust(ctx, 20, c.defaultStelAlarm, c.stelAlarm, col(gas + QStringLiteral("stelalarm")),
                         serial, t);
        AlarmLevelAdjust(ctx, 30, c.defaultTwaAlarm, c.twaAlarm, col(gas + QStringLiteral("twaalarm")),
                         serial, t);
        CalGasContAdjust(ctx, t, c.calGasValue, col(gas + QStringLiteral("calgasvalue")), serial);
    }
    m_result.image.setSensor(slot, c);
}

void TemplateApplier::applyUnitSettings(TemplateContext& ctx, const db::Row& row)
{
    kor7::UnitConfig u = m_result.image.unit();
    // Read once before any option changes, and used only for the sample interval's text.
    const bool dl = u.option(kor7::DLStatus);
    auto col = [&](const char* name) { return ctx.column(row, QString::fromLatin1(name)); };
    // Copies the field to an int and adjusts it, storing it back only on success and keeping just
    // the low byte when asked. It returns the adjusted value or, on refusal, the field's current
    // value.
    auto interval = [&](int index, auto& field, int templateValue, bool lowByteOnly) {
        int v = field;
        if (InstrOptions1Adjust(ctx, index, v, templateValue, dl))
            field = static_cast<std::remove_reference_t<decltype(field)>>(lowByteOnly ? (v & 0xff) : v);
        return v;
    };
    // A bit is written back only when InstrOptions2Adjust accepted the template value.
    auto option = [&](int index, int bit, int templateValue) {
        bool b = u.option(bit);
        if (InstrOptions2Adjust(ctx, index, b, templateValue))
            u.setOption(bit, b);
    };

    interval(0, u.sampleInterval, col("SamplingInterval"), false);
    interval(1, u.securityBeepInterval, col("SecurityBeepInterval"), false);
    // The instrument keeps the reminder's low byte only; the outcome keeps the full interval.
    m_result.outcome.FCalDueReminder = interval(4, u.calReminderDays, m_result.outcome.FCalDueReminder, true);
    interval(2, u.stelMinutes, col("StelTime"), false);
    interval(3, u.twaHours, col("twahours"), false);
    option(0, kor7::PeakAlarmEnabled, col("PeakReadingsEnabled"));
    option(2, kor7::StelAlarmEnabled, col("STELReadingsEnabled"));
    option(1, kor7::TwaAlarmEnabled, col("TWAReadingsEnabled"));
    option(3, kor7::AlarmLatchEnabled, col("AlarmLatch"));
    option(4, kor7::CalDueLockout, col("CalLock"));
    option(5, kor7::VibratorInstalled, col("VibratingAlarm"));
    // The bump reminder's max of 0xff refuses anything the low byte could not keep, so masking
    // never drops bits here.
    interval(5, u.bumpReminderDays, col("BumpInterval"), true);
    interval(6, u.languageCode, col("LanguageCode"), false);
    option(6, kor7::AvgReadingsEnabled, col("avgeenabled"));
    option(7, kor7::LargeClampEnabled, col("uselargeclamp"));
    option(8, kor7::FreshAirCalStart, col("freshaircalonstart"));
    option(9, kor7::EnterUserOnStart, col("enteruseronstart"));
    // The unit is stored once, after all intervals and options, so a throw partway leaves the
    // image's unit unchanged.
    m_result.image.setUnit(u);
}

// Builds eight entries: the four start screens as given, each logged, then four service screens.
void TemplateApplier::applyScreens(const db::Row& row)
{
    QStringList screens;
    for (int i = 1; i <= 4; ++i) {
        const QString text = row.text(QStringLiteral("startscr") + QString::number(i));
        screens << text;
        log(QStringLiteral("Custom Screen ") + QString::number(i) + QStringLiteral(" changed to ") + text);
    }
    bool allBlank = true;
    for (int i = 1; i <= 4; ++i)
        allBlank = allBlank && row.text(QStringLiteral("servscr") + QString::number(i)).trimmed().isEmpty();
    for (int i = 1; i <= 4; ++i) {
        // When all four service columns are blank after trimming, each service entry is a single
        // NUL character, and no line is logged for them.
        if (allBlank) {
            screens << QString(QChar(0));
            continue;
        }
        const QString text = row.text(QStringLiteral("servscr") + QString::number(i));
        screens << text;
        log(QStringLiteral("Service Screen ") + QString::number(i) + QStringLiteral(" changed to ") + text);
    }
    // Replaces the whole screen list, start screens included.
    m_result.screens = screens;
}

TemplateJobResult thApplyTemplate(const TemplateJobInput& input, const TemplateSink& sink)
{
    LocalDebugString(QStringLiteral("thApplyTemplate"), lcFrame());
    TemplateApplier applier(input, sink);
    TemplateOutcome& out = applier.result().outcome;
    out.FWriteCustScreens = false;
    try {
        // The catch-all below covers exceptions that are not std::exception, which ApplyTemplate's
        // own handler lets through. The input image and screens are restored then.
        applier.ApplyTemplate();
    } catch (...) {
        applier.result().image = input.image;
        applier.result().screens = input.screens;
        applier.log(QStringLiteral("Template NOT Applied - unexpected error"));
    }
    // A QC session (SoftwareType 999) always clears both loggers, whatever the template said.
    if (input.settings.SoftwareType == 999) {
        out.FClearDL = true;
        out.FClearEL = true;
    }
    // Flags are compared with the exact text "True", so any other spelling counts as off.
    const auto isTrue = [](const QString& flag) { return flag == QLatin1String("True"); };
    // Calibrate Now is checked first and wins over Skip Cal. It forces the due flags on, while
    // Skip Cal forces them off.
    if (isTrue(input.settings.CalNow)) {
        out.FSetCalDueFlags = true;
        applier.log(QString(39, QLatin1Char('*')));
        applier.log(QStringLiteral("***"));
        applier.log(QStringLiteral("*** 'Calibrate Now' Option Enabled  "));
        applier.log(QStringLiteral("***      Instrument Will Cal       "));
        // The O2 nitrogen line is only added to the banner; no outcome flag changes here.
        if (isTrue(input.settings.SetO2GasCalFlag))
            applier.log(QStringLiteral("***      Including O2 Nitrogen       "));
        applier.log(QStringLiteral("***"));
        applier.log(QString(39, QLatin1Char('*')));
    } else if (isTrue(input.settings.SkipCal)) {
        out.FSetCalDueFlags = false;
        applier.log(QString(38, QLatin1Char('*')));
        applier.log(QStringLiteral("***"));
        applier.log(QStringLiteral("*** 'Skip Cal' Option Enabled  "));
        applier.log(QStringLiteral("*** No Testing Will Be Performed "));
        applier.log(QStringLiteral("***"));
        applier.log(QString(38, QLatin1Char('*')));
    }
    // The applier is not used after this, so its result is moved out rather than copied.
    return std::move(applier.result());
}

} // namespace vx8::records
