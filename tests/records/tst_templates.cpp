// Applying instrument templates against the real results database (the throw-away server of the
// "db" fixture): each case seeds one template, applies it to a fixed instrument image and checks
// the bytes that changed (and that no other byte did), the screens, the outcome and every log line.

#include "records/TemplateJob.h"

#include "PgTestServer.h"
#include "common/db/Database.h"
#include "instrument/Kor7Codec.h"

#include <QTest>

#include <functional>

using namespace vx8;
using namespace vx8::records;
using kor7::Kor7Image;

using ImageEdit = std::function<void(Kor7Image&)>;
// Lets a std::function image editor and a TemplateOutcome be columns of appliesTemplate's data
// table.
Q_DECLARE_METATYPE(ImageEdit)
Q_DECLARE_METATYPE(TemplateOutcome)

namespace {

// The job's current time. inputFor sets the last calibration to kNow minus a whole number of days,
// so the age checks work in exact days.
const QDateTime kNow(QDate(2026, 6, 15), QTime(10, 0));
// The serial in both the image and the job input. templatePrecedence stores it in its nine-digit
// form '000123456'.
constexpr quint32 kSerial = 123456;

// An instrument with O2, LEL, CO, H2S and VOC sensors in slots 0, 1, 3, 4 and 5 (2 and 6 empty).
Kor7Image fixtureImage()
{
    Kor7Image image;
    kor7::UnitConfig u;
    u.serialNumber = kSerial;
    u.firmwareVersion = 150;
    u.languageCode = 1;
    u.securityBeepInterval = 30;
    u.sampleInterval = 120;
    u.calReminderDays = 90;
    u.bumpReminderDays = 30;
    u.stelMinutes = 15;
    u.twaHours = 8;
    u.setOption(kor7::DLStatus, true);
    u.setOption(kor7::PeakAlarmEnabled, true);
    image.setUnit(u);
    // Bytes the template never touches carry a pattern, so that a stray write shows.
    QByteArray screens(kor7::ScreensSize, 'x');
    image.setScreenBytes(screens);

    // Every default alarm is the current value plus one, so an assignment of -888 shows up in the
    // bytes. For example, CO's danger 2000 becomes 2001, logged as "200.1 ppm". Each sensor's cal
    // gas value is 500.
    auto sensor = [&](int slot, int type, quint32 serial, qint16 warning, qint16 danger, qint16 stel,
                      qint16 twa) {
        kor7::SensorConfig c;
        c.typeCode = quint8(type);
        c.serialNumber = serial;
        c.warningAlarm = warning;
        c.dangerAlarm = danger;
        c.stelAlarm = stel;
        c.twaAlarm = twa;
        c.defaultLowAlarm = qint16(warning + 1);
        c.defaultHighAlarm = qint16(danger + 1);
        c.defaultStelAlarm = qint16(stel + 1);
        c.defaultTwaAlarm = qint16(twa + 1);
        c.calGasValue = 500;
        image.setSensor(slot, c);
    };
    // Slot 0 is O2 (type 11, serial 111) with danger 230. The block below adds low 190, default
    // low 195 and default high 235.
    sensor(0, 11, 111, 0, 230, 0, 0);
    {
        kor7::SensorConfig o2 = image.sensor(0);
        o2.lowAlarm = 190;
        o2.defaultLowAlarmO2 = 195;
        o2.defaultHighAlarm = 235;
        image.setSensor(0, o2);
    }
    sensor(1, 21, 222, 100, 200, 0, 0);
    sensor(3, 81, 333, 350, 2000, 1000, 250);
    sensor(4, 101, 444, 100, 200, 150, 100);
    sensor(5, 31, 555, 1000, 2000, 1000, 1000);
    // Slot 6 gets type code 254; slot 2 is never set.
    kor7::SensorConfig empty;
    empty.typeCode = 254;
    image.setSensor(6, empty);
    return image;
}

QStringList fixtureScreens()
{
    // Four start screens followed by four service screens. Cases compare r.screens to this list to
    // show the screens were left as read.
    return {"START 1", "START 2", "START 3", "START 4", "SERV 1", "SERV 2", "SERV 3", "SERV 4"};
}

void setSlot16(Kor7Image& image, int slot, int offset, quint16 value)
{
    // Writes a 16-bit little-endian value into a copy of one slot's bytes and stores the copy
    // back. It is used only to build the expected image.
    QByteArray b = image.slotBytes(slot);
    kor7::putLe16(b, offset, value);
    image.setSlotBytes(slot, b);
}

void setUnit16(Kor7Image& image, int offset, quint16 value)
{
    // The same as setSlot16, for the unit block.
    QByteArray b = image.unitBytes();
    kor7::putLe16(b, offset, value);
    image.setUnitBytes(b);
}

void setUnitBit(Kor7Image& image, int bit, bool on)
{
    image.SetOption(bit, on);
}

// The offsets at which two images differ, with both bytes, for a readable failure.
QString differences(const QByteArray& got, const QByteArray& want)
{
    QStringList out;
    // Only the common length is compared, so images of different sizes with the same prefix give
    // an empty text. Bytes are printed unsigned, from 0 to 255.
    for (int i = 0; i < qMin(got.size(), want.size()); ++i)
        if (got[i] != want[i])
            out << QStringLiteral("@%1 got %2 want %3").arg(i).arg(quint8(got[i])).arg(quint8(want[i]));
    return out.join(QStringLiteral(", "));
}

TemplateJobInput inputFor(const test::ScratchDatabase& db, int calAgeDays = 10)
{
    TemplateJobInput in;
    in.db = db.settings();
    in.dbConnected = true;
    in.instrSerial = kSerial;
    in.image = fixtureImage();
    in.screens = fixtureScreens();
    in.now = kNow;
    in.instrCalDate = kNow.addDays(-calAgeDays);
    // VOC codes 0 and 1 with factors 100 and 117; the VOC row expects code 1 to be logged as
    // Acetone.
    in.vocList = {TVoc{0, "Isobutylene", "IBUT", 100, 0, 0, 0, 0},
                  TVoc{1, "Acetone", "ACET", 117, 0, 0, 0, 0}};
    // Generation 77 must come back unchanged in the result.
    in.generation = 77;
    return in;
}

// A template "Case" with the given assignments, made the type's default template.
bool seedTemplate(test::ScratchDatabase& db, const QString& assignments, const QString& name = "Case")
{
    // Inserts the named template, then splices the raw SQL assignments into an UPDATE, then points
    // every InstrDetails row's DefaultTemplate at it. With empty assignments the row keeps the
    // table's column defaults. Any failed step returns false and skips the steps after it.
    bool ok = db.exec(QStringLiteral("INSERT INTO Templates (TemplateName) VALUES ('%1')").arg(name));
    if (ok && !assignments.isEmpty())
        ok = db.exec(
            QStringLiteral("UPDATE Templates SET %1 WHERE TemplateName = '%2'").arg(assignments, name));
    return ok && db.exec(QStringLiteral(
                             "UPDATE InstrDetails SET DefaultTemplate = (SELECT TemplateID FROM Templates "
                             "WHERE TemplateName = '%1')")
                             .arg(name));
}

QStringList wrapped(const QStringList& middle, const QString& name = "Case")
{
    // The expected log: the two opening lines, the case's own lines, then the "Applied" line, all
    // with the template's name.
    return QStringList{"Looking for Template...", "Applying Template [" + name + "]..."} + middle +
           QStringList{"Template [" + name + "] Applied..."};
}

TemplateOutcome outcome(int calDueReminder, bool setCalDue = false)
{
    TemplateOutcome o;
    o.FTemplateName = "Case";
    // appliesTemplate copies the seeded id in before comparing whole outcomes.
    o.FTemplateID = -1; // filled in by the test with the seeded id
    o.FCalDueReminder = calDueReminder;
    o.FSetCalDueFlags = setCalDue;
    return o;
}

} // namespace

class TstTemplates : public QObject
{
    Q_OBJECT

private slots:
    void appliesTemplate_data();
    void appliesTemplate();
    void screens_data();
    void screens();
    void templatePrecedence_data();
    void templatePrecedence();
    void calNowAndSkipCal_data();
    void calNowAndSkipCal();
    void noTemplateKeepsInstrumentValues_data();
    void noTemplateKeepsInstrumentValues();
    void gasNamesWithoutColumns();
    void databaseFailureInsideTheJob();
    void afterLines();
};

void TstTemplates::appliesTemplate_data()
{
    // setup is SQL run against the scratch database. edit is applied to a fresh fixture image to
    // give the expected bytes. calAgeDays sets how long ago the instrument was last calibrated.
    QTest::addColumn<QString>("assignments");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("calAgeDays");
    QTest::addColumn<ImageEdit>("edit");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<TemplateOutcome>("expected");

    QTest::newRow("all -999: nothing changes, nothing logged")
        << ""
        << "" << 10 << ImageEdit{} << wrapped({}) << outcome(90);

    // Alarm values are in tenths: 240 is logged as "24.0 %". -888 on the low alarm takes the O2
    // default low of 195, i.e. "19.5 %", and the line is marked (Default).
    QTest::newRow("oxygen alarms are HIGH and LOW")
        << "O2ceilingalarm = 240, O2lowalarm = -888"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               setSlot16(i, 0, kor7::slot::DangerAlarm, 240);
               setSlot16(i, 0, kor7::slot::LowAlarm, 195);
           })
        << wrapped({"O2 (000111) HIGH Alarm changed from 23.0 % to 24.0 %",
                    "O2 (000111) LOW Alarm changed to 19.5 % (Default)"})
        << outcome(90);

    // -888 on the danger alarm takes the default of 2001, shown as 200.1 ppm. -888 on the cal gas
    // value is expected to store 1000 ("100.0 ppm"), not the slot's 500.
    QTest::newRow("toxic alarms are WARNING, DANGER, STEL and TWA; cal gas default")
        << "COwarningalarm = 500, COceilingalarm = -888, COstelalarm = 1200, COtwaalarm = 300, "
           "COcalgasvalue = -888"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               setSlot16(i, 3, kor7::slot::WarningAlarm, 500);
               setSlot16(i, 3, kor7::slot::DangerAlarm, 2001);
               setSlot16(i, 3, kor7::slot::StelAlarm, 1200);
               setSlot16(i, 3, kor7::slot::TwaAlarm, 300);
               setSlot16(i, 3, kor7::slot::CalGasValue, 1000);
           })
        << wrapped({"CO (000333) WARNING Alarm changed from 35.0 ppm to 50.0 ppm",
                    "CO (000333) DANGER Alarm changed to 200.1 ppm (Default)",
                    "CO (000333) STEL Alarm changed from 100.0 ppm to 120.0 ppm",
                    "CO (000333) TWA Alarm changed from 25.0 ppm to 30.0 ppm",
                    "CO (000333) Cal Gas Concentration changed to 100.0 ppm (Default)"})
        << outcome(90);

    QTest::newRow("combustible warning, danger and cal gas")
        << "LELwarningalarm = 150, LELceilingalarm = 250, LELcalgasvalue = 250"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               setSlot16(i, 1, kor7::slot::WarningAlarm, 150);
               setSlot16(i, 1, kor7::slot::DangerAlarm, 250);
               setSlot16(i, 1, kor7::slot::CalGasValue, 250);
           })
        << wrapped({"LEL (000222) WARNING Alarm changed from 10.0 % to 15.0 %",
                    "LEL (000222) DANGER Alarm changed from 20.0 % to 25.0 %",
                    "LEL (000222) Cal Gas Concentration changed from 50.0 % to 25.0 %"})
        << outcome(90);

    // Code 1 is looked up in inputFor's list as Acetone. The factor 117 is logged as 1.17, i.e. in
    // hundredths.
    QTest::newRow("VOC selection and factor")
        << "voccode = 1, vocfactor = 117"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               QByteArray b = i.slotBytes(5);
               b[kor7::slot::VocCode] = 1;
               kor7::putLe16(b, kor7::slot::VocFactor, 117);
               i.setSlotBytes(5, b);
           })
        << wrapped({"VOC changed to Acetone", "VOC FACTOR changed to 1.17"}) << outcome(90);

    // The lines show a 60-second interval as " 1:00". STEL 15, TWA 8, bump 30 and peak readings
    // already match the defaults, so their bytes stay and only lines are logged. An empty line is
    // expected between the bump and clamp lines, and no line at all for the language.
    QTest::newRow("-888 unit settings with an instrdefaults row")
        << "SamplingInterval = -888, SecurityBeepInterval = -888, StelTime = -888, twahours = -888, "
           "BumpInterval = -888, PeakReadingsEnabled = -888, uselargeclamp = -888, AlarmLatch = -888, "
           "LanguageCode = -888"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               setUnit16(i, kor7::unit::SampleInterval, 60);
               setUnit16(i, kor7::unit::SecurityBeep, 0);
               setUnitBit(i, kor7::PeakAlarmEnabled, true);
               setUnitBit(i, kor7::LargeClampEnabled, true);
           })
        << wrapped({"Datalogger Interval changed to Stravik Default of  1:00",
                    "Security Beep Interval changed to Stravik Default of Disabled",
                    "STEL Calculation Time changed to Stravik Default of 15 min(s)",
                    "TWA Calculation Time changed to Stravik Default of 8 hour(s)",
                    "Peak Readings set to Stravik Default of ENABLED",
                    "Alarm Latch  set to Stravik Default of DISABLED",
                    "Bump Test Reminder Interval changed to Stravik Default of 30 day(s)", "",
                    "Clamping set to Stravik Default of LARGE Clamp"})
        << outcome(90);

    // With instrdefaults emptied, four NOT FOUND lines are logged and nothing changes. Although
    // the last calibration was 400 days ago, the outcome keeps reminder 90 and forces no
    // calibration.
    QTest::newRow("-888 without an instrdefaults row: the not-found lines, nothing changes")
        << "SamplingInterval = -888, InstrCalDueReminder = -888, uselargeclamp = -888, VibratingAlarm = -888"
        << "DELETE FROM instrdefaults" << 400 << ImageEdit{}
        << wrapped({"Default Setting for Datalogger Interval NOT FOUND IN DATABASE!!!",
                    "Default Setting for Cal Due Reminder Interval NOT FOUND IN DATABASE!!!",
                    "Default Setting for Vibrating Alarm NOT FOUND IN DATABASE!!!",
                    "Default Setting for Clamping NOT FOUND IN DATABASE!!!"})
        << outcome(90);

    // The default reminder of 180 days is resolved before the due check. 31 days since calibration
    // is under it, so no calibration is forced.
    QTest::newRow("-888 reminder resolves the default before the due check (31 days, default 180)")
        << "InstrCalDueReminder = -888"
        << "" << 31 << ImageEdit([](Kor7Image& i) { setUnit16(i, kor7::unit::CalReminder, 180); })
        << wrapped({"Cal Due Reminder Interval changed to Stravik Default of 180 day(s)"}) << outcome(180);

    // 200 days exceeds the resolved 180, so calibration is forced. The "exceeded" line comes
    // before the line about the changed interval.
    QTest::newRow("-888 reminder past the default interval forces a calibration")
        << "InstrCalDueReminder = -888"
        << "" << 200 << ImageEdit([](Kor7Image& i) { setUnit16(i, kor7::unit::CalReminder, 180); })
        << wrapped(
               {"\"Cal Due Reminder Interval\" template option exceeded (180 day(s)). The Instrument will "
                "Calibrate!",
                "Cal Due Reminder Interval changed to Stravik Default of 180 day(s)"})
        << outcome(180, true);

    // 300 - 256 = 44 is the byte the image receives, while the log and the outcome keep 300.
    QTest::newRow("reminder 300 is stored as its low byte 44")
        << "InstrCalDueReminder = 300"
        << "" << 31 << ImageEdit([](Kor7Image& i) { setUnit16(i, kor7::unit::CalReminder, 44); })
        << wrapped({"Cal Due Reminder Interval changed to 300 day(s)"}) << outcome(300);

    // 31 days against a 30-day reminder forces calibration. The next row shows that 29 days does
    // not.
    QTest::newRow("31 days since calibration with a 30-day reminder forces a calibration")
        << "InstrCalDueReminder = 30"
        << "" << 31 << ImageEdit([](Kor7Image& i) { setUnit16(i, kor7::unit::CalReminder, 30); })
        << wrapped({"\"Cal Due Reminder Interval\" template option exceeded (30 day(s)). The Instrument will "
                    "Calibrate!",
                    "Cal Due Reminder Interval changed to 30 day(s)"})
        << outcome(30, true);

    QTest::newRow("29 days with a 30-day reminder: not yet due")
        << "InstrCalDueReminder = 30"
        << "" << 29 << ImageEdit([](Kor7Image& i) { setUnit16(i, kor7::unit::CalReminder, 30); })
        << wrapped({"Cal Due Reminder Interval changed to 30 day(s)"}) << outcome(30);

    // Seven days since calibration with CalibrateDays 7 already counts as exceeded.
    QTest::newRow("calibrate days exceeded")
        << "CalibrateDaysEnabled = true, CalibrateDays = 7"
        << "" << 7 << ImageEdit{}
        << wrapped({"\"Calibrate Days\" template option exceeded. Span Calibration is Required!"})
        << outcome(90, true);

    // The template's language 2 is written as instrument code 4.
    QTest::newRow("language 2 is instrument code 4, Portugues")
        << "LanguageCode = 2"
        << "" << 10 << ImageEdit([](Kor7Image& i) { setUnit16(i, kor7::unit::LanguageCode, 4); })
        << wrapped({"KOR7 Language changed to Portugues"}) << outcome(90);

    QTest::newRow("language 5 is not supported: warning, language kept")
        << "LanguageCode = 5"
        << "" << 10 << ImageEdit{} << wrapped({"WARNING: KOR7 does not support the language Italiano"})
        << outcome(90);

    // CalLock = 7 gives neither a line nor a byte change. The vibrating alarm is logged as
    // DISABLED without any byte changing.
    QTest::newRow("clamp, latch and vibrating alarm switched on and off")
        << "uselargeclamp = 1, AlarmLatch = 1, VibratingAlarm = 0, PeakReadingsEnabled = 0, CalLock = 7"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               setUnitBit(i, kor7::LargeClampEnabled, true);
               setUnitBit(i, kor7::AlarmLatchEnabled, true);
               setUnitBit(i, kor7::PeakAlarmEnabled, false);
           })
        << wrapped({"Peak Readings is DISABLED", "Alarm Latch is ENABLED", "Vibrating Alarm is DISABLED",
                    "Clamping is set to LARGE Clamp"})
        << outcome(90);

    QTest::newRow("small clamp and the intervals as set")
        << "uselargeclamp = 0, SamplingInterval = 90, SecurityBeepInterval = 0, StelTime = 10, twahours = "
           "12, "
           "BumpInterval = 0"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               // 90 seconds is logged as " 1:30".
               setUnit16(i, kor7::unit::SampleInterval, 90);
               setUnit16(i, kor7::unit::SecurityBeep, 0);
               setUnit16(i, kor7::unit::BumpReminder, 0);
               QByteArray b = i.unitBytes();
               b[kor7::unit::StelPeriod] = 10;
               b[kor7::unit::TwaPeriod] = 12;
               i.setUnitBytes(b);
           })
        << wrapped({"Datalogger Interval changed to  1:30", "Security Beep Interval changed to Disabled",
                    "STEL Calculation Time changed to 10 min(s)",
                    "TWA Calculation Time changed to 12 hour(s)",
                    "Bump Test Reminder Interval changed to Disabled", "Clamping is set to SMALL Clamp"})
        << outcome(90);

    // Each value goes into a field of its own width: a value the field cannot hold is refused
    // with a line, never wrapped into it.
    QTest::newRow("intervals at the bounds of their fields are set")
        << "SamplingInterval = 65535, SecurityBeepInterval = 1, StelTime = 0, twahours = 255, BumpInterval = 255"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               // 65535 seconds is logged as "1092:15": 65535 = 1092 × 60 + 15.
               setUnit16(i, kor7::unit::SampleInterval, 65535);
               setUnit16(i, kor7::unit::SecurityBeep, 1);
               setUnit16(i, kor7::unit::BumpReminder, 255);
               QByteArray b = i.unitBytes();
               b[kor7::unit::StelPeriod] = 0;
               b[kor7::unit::TwaPeriod] = char(255);
               i.setUnitBytes(b);
           })
        << wrapped({"Datalogger Interval changed to 1092:15", "Security Beep Interval changed to  0:01",
                    "STEL Calculation Time changed to 0 min(s)", "TWA Calculation Time changed to 255 hour(s)",
                    "Bump Test Reminder Interval changed to 255 day(s)"})
        << outcome(90);

    // Each refused value leaves its field as read, so the expected image is the fixture itself.
    QTest::newRow("intervals past their fields are refused, nothing is wrapped")
        << "SamplingInterval = 70000, SecurityBeepInterval = -5, StelTime = 300, twahours = 1000, BumpInterval = 300"
        << "" << 10 << ImageEdit{}
        << wrapped({"Datalogger Interval not changed: template value 70000 is out of range",
                    "Security Beep Interval not changed: template value -5 is out of range",
                    "STEL Calculation Time not changed: template value 300 is out of range",
                    "TWA Calculation Time not changed: template value 1000 is out of range",
                    "Bump Test Reminder Interval not changed: template value 300 is out of range"})
        << outcome(90);

    // The first value past each field (65536 for the 16-bit interval, 256 for the byte fields, and
    // -1) is refused as well.
    QTest::newRow("one past the top or below zero is refused")
        << "SamplingInterval = 65536, SecurityBeepInterval = -1, StelTime = 256, twahours = -1, BumpInterval = 256"
        << "" << 10 << ImageEdit{}
        << wrapped({"Datalogger Interval not changed: template value 65536 is out of range",
                    "Security Beep Interval not changed: template value -1 is out of range",
                    "STEL Calculation Time not changed: template value 256 is out of range",
                    "TWA Calculation Time not changed: template value -1 is out of range",
                    "Bump Test Reminder Interval not changed: template value 256 is out of range"})
        << outcome(90);

    // Out-of-range defaults from instrdefaults are refused too, and the lines name the default
    // rather than a template value. TWA 255 fits its byte and is written.
    QTest::newRow("an instrument default past its field is refused")
        << "StelTime = -888, BumpInterval = -888, twahours = -888"
        << "UPDATE instrdefaults SET stelTime = 300, bumpinterval = 1000, twahours = 255" << 10
        << ImageEdit([](Kor7Image& i) {
               QByteArray b = i.unitBytes();
               b[kor7::unit::TwaPeriod] = char(255);
               i.setUnitBytes(b);
           })
        << wrapped({"STEL Calculation Time not changed: Stravik Default of 300 is out of range",
                    "TWA Calculation Time changed to Stravik Default of 255 hour(s)",
                    "Bump Test Reminder Interval not changed: Stravik Default of 1000 is out of range"})
        << outcome(90);

    // Alarm fields take -32768 to 32767, so -32768 is stored as 0x8000 and logged as -3276.8. Cal
    // gas takes 0 to 65535, so 65535 is logged as 6553.5 %. Lines follow slot order (LEL in slot
    // 1, CO in slot 3, H2S in slot 4), not the order of the assignments.
    QTest::newRow("alarm levels and cal gas at the bounds of their fields")
        << "COwarningalarm = 32767, COceilingalarm = -32768, COstelalarm = 32768, COtwaalarm = -32769, "
           "COcalgasvalue = 65536, LELcalgasvalue = 65535, H2Scalgasvalue = -1"
        << "" << 10 << ImageEdit([](Kor7Image& i) {
               setSlot16(i, 3, kor7::slot::WarningAlarm, 32767);
               setSlot16(i, 3, kor7::slot::DangerAlarm, 0x8000);
               setSlot16(i, 1, kor7::slot::CalGasValue, 65535);
           })
        << wrapped({"LEL (000222) Cal Gas Concentration changed from 50.0 % to 6553.5 %",
                    "CO (000333) WARNING Alarm changed from 35.0 ppm to 3276.7 ppm",
                    "CO (000333) DANGER Alarm changed from 200.0 ppm to -3276.8 ppm",
                    "CO (000333) STEL Alarm not changed: template value 32768 is out of range",
                    "CO (000333) TWA Alarm not changed: template value -32769 is out of range",
                    "CO (000333) Cal Gas Concentration not changed: template value 65536 is out of range",
                    "H2S (000444) Cal Gas Concentration not changed: template value -1 is out of range"})
        << outcome(90);

    // The logger options change only the outcome flags, never the image. The lines are framed by a
    // banner and a closing row of 78 stars.
    QTest::newRow("logger status")
        << "DownloadData = true, dlalmsonly = true, ClearDatalogger = true, ClearEventlogger = true"
        << "" << 10 << ImageEdit{}
        << wrapped({"********************* Data and Eventlogger Status *********************",
                    "The Datalogger and Eventlogger will be downloaded.(Alarms Only)",
                    "The Datalogger will be cleared.", "The Eventlogger will be cleared.", QString(78, '*')})
        << [] {
               TemplateOutcome o = outcome(90);
               o.FDownloadDL = o.FDLAlarmsOnly = o.FClearDL = o.FClearEL = true;
               return o;
           }();

    // Dropping a gas's template columns gives one line per missing column, and that gas's fields
    // are left as read.
    QTest::newRow("a gas without template columns: logged once each, left unchanged")
        << ""
        << "ALTER TABLE Templates DROP COLUMN COwarningalarm, DROP COLUMN COtwaalarm" << 10 << ImageEdit{}
        << wrapped({"Template column COwarningalarm not found in the database: left unchanged",
                    "Template column COtwaalarm not found in the database: left unchanged"})
        << outcome(90);
}

void TstTemplates::appliesTemplate()
{
    QFETCH(QString, assignments);
    QFETCH(QString, setup);
    QFETCH(int, calAgeDays);
    QFETCH(ImageEdit, edit);
    QFETCH(QStringList, log);
    QFETCH(TemplateOutcome, expected);

    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // An ALTER setup runs after seeding with no assignments, whereas any other setup, such as
    // DELETE FROM instrdefaults, runs after the seeded assignments.
    if (!setup.isEmpty() && setup.startsWith("ALTER")) {
        // Drop the columns after seeding, so the assignment to a dropped column can be made first.
        QVERIFY2(seedTemplate(db, QString()), qPrintable(db.error()));
        QVERIFY2(db.exec(setup), qPrintable(db.error()));
    } else {
        QVERIFY2(seedTemplate(db, assignments), qPrintable(db.error()));
        if (!setup.isEmpty())
            QVERIFY2(db.exec(setup), qPrintable(db.error()));
    }

    TemplateJobInput in = inputFor(db, calAgeDays);
    QStringList sunk, shown;
    const TemplateJobResult r =
        thApplyTemplate(in, {[&](const QString& l) { sunk << l; }, [&](const QString& n) { shown << n; }});
    Kor7Image want = fixtureImage();
    if (edit)
        edit(want);
    // Compares the whole image, so a change to any untouched byte fails, and the failure message
    // lists every differing offset.
    QVERIFY2(r.image.bytes() == want.bytes(), qPrintable(differences(r.image.bytes(), want.bytes())));
    QCOMPARE(r.screens, fixtureScreens());
    QCOMPARE(r.log, log);
    QCOMPARE(sunk, log);
    QCOMPARE(shown, QStringList({"Case", "Case"}));
    QCOMPARE(r.generation, quint64(77));
    QVERIFY(r.templateFound);
    // The seeded id must be positive; it is copied into expected so that operator== also covers
    // the other fields.
    QVERIFY(r.outcome.FTemplateID > 0);
    expected.FTemplateID = r.outcome.FTemplateID;
    QCOMPARE(r.outcome.FTemplateName, expected.FTemplateName);
    QCOMPARE(r.outcome.FCalDueReminder, expected.FCalDueReminder);
    QCOMPARE(r.outcome.FSetCalDueFlags, expected.FSetCalDueFlags);
    QVERIFY(r.outcome == expected);
}

void TstTemplates::screens_data()
{
    QTest::addColumn<QString>("assignments");
    QTest::addColumn<QStringList>("screens");
    QTest::addColumn<QStringList>("log");

    // An empty start screen is still set, and its line ends in "changed to ".
    const QString start = "updatestartscrns = true, startscr1 = 'ACME GAS', startscr2 = 'SITE 4', "
                          "startscr3 = '', startscr4 = 'CALL X200'";
    const QStringList startLines{"Custom Screen 1 changed to ACME GAS", "Custom Screen 2 changed to SITE 4",
                                 "Custom Screen 3 changed to ", "Custom Screen 4 changed to CALL X200"};
    const QString nul(QChar(0));
    // When every service screen is blank (spaces or empty), each becomes a single NUL character
    // and no service lines are logged. In the next row a blank screen among set ones is kept as
    // written and logged.
    QTest::newRow("blank service screens become four NUL texts, no service lines")
        << start + ", servscr1 = '  ', servscr2 = '', servscr3 = ' ', servscr4 = ''"
        << QStringList{"ACME GAS", "SITE 4", "", "CALL X200", nul, nul, nul, nul} << wrapped(startLines);
    QTest::newRow("service screens as they stand")
        << start + ", servscr1 = 'SVC 1', servscr2 = '', servscr3 = ' X', servscr4 = 'Z'"
        << QStringList{"ACME GAS", "SITE 4", "", "CALL X200", "SVC 1", "", " X", "Z"}
        << wrapped(startLines + QStringList{"Service Screen 1 changed to SVC 1",
                                            "Service Screen 2 changed to ", "Service Screen 3 changed to  X",
                                            "Service Screen 4 changed to Z"});
    QTest::newRow("screens not enabled: left as read")
        << "startscr1 = 'IGNORED'" << fixtureScreens() << wrapped({});
}

void TstTemplates::screens()
{
    QFETCH(QString, assignments);
    QFETCH(QStringList, screens);
    QFETCH(QStringList, log);
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY2(seedTemplate(db, assignments), qPrintable(db.error()));
    const TemplateJobResult r = thApplyTemplate(inputFor(db));
    QCOMPARE(r.screens, screens);
    QCOMPARE(r.log, log);
    // FWriteCustScreens is expected to follow updatestartscrns, and screens never change the image
    // bytes.
    QCOMPARE(r.outcome.FWriteCustScreens, assignments.startsWith("updatestartscrns = true"));
    QVERIFY(r.image.bytes() == fixtureImage().bytes());
}

void TstTemplates::templatePrecedence_data()
{
    QTest::addColumn<bool>("ownRow");
    QTest::addColumn<bool>("qc");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<quint16>("language");

    // Each template sets its own language, so the image shows which one was applied.
    QTest::newRow("type default") << false << false << "TypeDefault" << quint16(1);
    QTest::newRow("the instrument's own template beats the type default")
        << true << false << "Own" << quint16(3);
    QTest::newRow("the QC session template beats both") << true << true << "Session" << quint16(2);
    QTest::newRow("QC without an own row") << false << true << "Session" << quint16(2);
}

void TstTemplates::templatePrecedence()
{
    QFETCH(bool, ownRow);
    QFETCH(bool, qc);
    QFETCH(QString, applied);
    QFETCH(quint16, language);
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedTemplate(db, "LanguageCode = 3", "Own"));
    QVERIFY(seedTemplate(db, "LanguageCode = 4", "Session"));
    QVERIFY(seedTemplate(db, "LanguageCode = 1", "TypeDefault"));
    // This row belongs to kSerial in its nine-digit form, so the job finds it as the instrument's
    // own template.
    if (ownRow)
        QVERIFY2(db.exec("INSERT INTO Instrument_information (Instrument_type, Serial_Number, TemplateID, "
                         "TemplateName) "
                         "SELECT 'K7', '000123456', TemplateID, TemplateName FROM Templates WHERE "
                         "TemplateName = 'Own'"),
                 qPrintable(db.error()));
    // Another instrument's row must not count.
    QVERIFY(db.exec(
        "INSERT INTO Instrument_information (Instrument_type, Serial_Number, TemplateID, TemplateName) "
        "SELECT 'K7', '000123457', TemplateID, TemplateName FROM Templates WHERE TemplateName = 'Session'"));
    TemplateJobInput in = inputFor(db);
    // QC mode: SoftwareType 999, with the Session template's id and name put in the settings.
    if (qc) {
        in.settings.SoftwareType = 999;
        vx8::db::Connection c(db.settings());
        in.settings.TemplateID = c.query("SELECT TemplateID FROM Templates WHERE TemplateName = 'Session'")
                                     .first()
                                     .toInt("TemplateID");
        in.settings.TemplateName = "Session";
    }
    const TemplateJobResult r = thApplyTemplate(in);
    QCOMPARE(r.outcome.FTemplateName, applied);
    QCOMPARE(r.image.unit().languageCode, language);
    // Index 1 is the "Applying Template" line, after "Looking for Template...".
    QCOMPARE(r.log.at(1), "Applying Template [" + applied + "]...");
    // QC mode clears both loggers whatever the template says.
    QCOMPARE(r.outcome.FClearDL, qc);
    QCOMPARE(r.outcome.FClearEL, qc);
}

void TstTemplates::calNowAndSkipCal_data()
{
    QTest::addColumn<QString>("calNow");
    QTest::addColumn<QString>("skipCal");
    QTest::addColumn<QString>("o2Flag");
    QTest::addColumn<QString>("assignments");
    QTest::addColumn<bool>("setCalDue");
    QTest::addColumn<QStringList>("tail");

    // inputFor(db, 45) puts the last calibration 45 days back, so this 30-day reminder alone
    // forces a calibration.
    const QString due = "InstrCalDueReminder = 30";
    const QStringList calNow{QString(39, '*'),
                             "***",
                             "*** 'Calibrate Now' Option Enabled  ",
                             "***      Instrument Will Cal       ",
                             "***",
                             QString(39, '*')};
    QStringList calNowO2 = calNow;
    // The O2 line goes in at index 4, just before the closing "***" and row of stars.
    calNowO2.insert(4, "***      Including O2 Nitrogen       ");
    const QStringList skip{QString(38, '*'),
                           "***",
                           "*** 'Skip Cal' Option Enabled  ",
                           "*** No Testing Will Be Performed ",
                           "***",
                           QString(38, '*')};
    // No template reminder is set here, so the forced calibration comes from CalNow alone.
    QTest::newRow("CalNow forces a calibration the template did not ask for") << "True"
                                                                              << "False"
                                                                              << "False"
                                                                              << "" << true << calNow;
    QTest::newRow("CalNow with the O2 nitrogen flag") << "True"
                                                      << "True"
                                                      << "True"
                                                      << "" << true << calNowO2;
    // SkipCal cancels the calibration the 30-day reminder would have forced.
    QTest::newRow("SkipCal clears the template's forced calibration") << "False"
                                                                      << "True"
                                                                      << "False" << due << false << skip;
    QTest::newRow("neither: the template decides") << "False"
                                                   << "False"
                                                   << "False" << due << true << QStringList{};
    // Only the exact spelling "True" sets a flag, so "true" and "TRUE" leave the template's forced
    // calibration and add no banner.
    QTest::newRow("a flag is True only when spelled so") << "true"
                                                         << "TRUE"
                                                         << "False" << due << true << QStringList{};
}

void TstTemplates::calNowAndSkipCal()
{
    QFETCH(QString, calNow);
    QFETCH(QString, skipCal);
    QFETCH(QString, o2Flag);
    QFETCH(QString, assignments);
    QFETCH(bool, setCalDue);
    QFETCH(QStringList, tail);
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedTemplate(db, assignments));
    TemplateJobInput in = inputFor(db, 45);
    in.settings.CalNow = calNow;
    in.settings.SkipCal = skipCal;
    in.settings.SetO2GasCalFlag = o2Flag;
    const TemplateJobResult r = thApplyTemplate(in);
    QCOMPARE(r.outcome.FSetCalDueFlags, setCalDue);
    // The tail must be the last lines of the log, with "Template [Case] Applied..." just before
    // it, so the banners follow the template's own lines.
    QCOMPARE(r.log.mid(r.log.size() - tail.size()), tail);
    QCOMPARE(r.log.at(r.log.size() - tail.size() - 1), QStringLiteral("Template [Case] Applied..."));
}

void TstTemplates::noTemplateKeepsInstrumentValues_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("log");
    // how 0 points the type default at a template id with no row, 1 marks the database as not
    // connected, and 2 aims at port 1 on the loopback address.
    QTest::newRow("template id without a row")
        << 0
        << QStringList{"Looking for Template...", "Applying Template [Generic(No Change)]...",
                       "Template NOT Applied - Sensor Type Unknown..."};
    QTest::newRow("results database not connected at start-up") << 1 << QStringList{};
    QTest::newRow("server unreachable") << 2 << QStringList{};
}

// With no template, the outcome is the generic one and the reminder interval is this instrument's
// own, whatever the previous instrument's template said.
void TstTemplates::noTemplateKeepsInstrumentValues()
{
    QFETCH(int, how);
    QFETCH(QStringList, log);
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // DefaultTemplate 0 matches no template row, so no template is found.
    QVERIFY(db.exec("UPDATE InstrDetails SET DefaultTemplate = 0"));
    TemplateJobInput in = inputFor(db);
    if (how == 1)
        in.dbConnected = false;
    if (how == 2) {
        in.db.ServerName = "127.0.0.1";
        in.db.ServerPort = "1";
    }
    const TemplateJobResult r = thApplyTemplate(in);
    TemplateOutcome generic;
    // The generic outcome differs from a default TemplateOutcome only in FCalDueReminder, which is
    // 90, the fixture's own reminder days.
    generic.FCalDueReminder = 90;
    QVERIFY(r.outcome == generic);
    QVERIFY(r.image.bytes() == fixtureImage().bytes());
    QVERIFY(!r.templateFound);
    // An unreachable server gives one line: the fixed text followed by the connection error. The
    // not-connected case logs nothing at all.
    if (how == 2) {
        QCOMPARE(r.log.size(), 1);
        QVERIFY2(r.log.at(0).startsWith("Template NOT Applied - the results database cannot be reached: "),
                 qPrintable(r.log.at(0)));
    } else {
        QCOMPARE(r.log, log);
    }
}

// "CO+" and "Unknown (200)" cannot be column names: the sensor is left as it is, the job goes on
// and the other sensors still get their values.
void TstTemplates::gasNamesWithoutColumns()
{
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedTemplate(db, "H2Swarningalarm = 120"));
    TemplateJobInput in = inputFor(db);
    // Slot 3 becomes type 83 and slot 5 type 200, the two gases this test names in its comment.
    // Slot 4 (H2S) keeps its type, so only its warning alarm, 120 (12.0 ppm), is written.
    for (const auto& [slot, type] : {std::pair{3, 83}, std::pair{5, 200}}) {
        kor7::SensorConfig c = in.image.sensor(slot);
        c.typeCode = quint8(type);
        in.image.setSensor(slot, c);
    }
    const Kor7Image before = in.image;
    const TemplateJobResult r = thApplyTemplate(in);
    Kor7Image want = before;
    setSlot16(want, 4, kor7::slot::WarningAlarm, 120);
    QVERIFY2(r.image.bytes() == want.bytes(), qPrintable(differences(r.image.bytes(), want.bytes())));
    QStringList missing;
    // Each gas gets five missing-column lines. The log follows slot order: slot 3's five lines,
    // then the H2S line from slot 4, then slot 5's five.
    for (const QString gas : {"CO+", "Unknown (200)"})
        for (const QString column : {"warningalarm", "ceilingalarm", "stelalarm", "twaalarm", "calgasvalue"})
            missing << "Template column " + gas + column + " not found in the database: left unchanged";
    QCOMPARE(r.log, wrapped(missing.mid(0, 5) +
                            QStringList{"H2S (000444) WARNING Alarm changed from 10.0 ppm to 12.0 ppm"} +
                            missing.mid(5)));
}

// A table the job reads is gone: one line, the value stays, the job still ends normally.
void TstTemplates::databaseFailureInsideTheJob()
{
    test::ScratchDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedTemplate(db, "SamplingInterval = -888, uselargeclamp = -888, StelTime = 20"));
    // Dropping instrdefaults after seeding makes every -888 lookup fail, while the explicit
    // StelTime 20 is still applied.
    QVERIFY(db.exec("DROP TABLE instrdefaults"));
    const TemplateJobResult r = thApplyTemplate(inputFor(db));
    Kor7Image want = fixtureImage();
    QByteArray unit = want.unitBytes();
    unit[kor7::unit::StelPeriod] = 20;
    want.setUnitBytes(unit);
    QVERIFY2(r.image.bytes() == want.bytes(), qPrintable(differences(r.image.bytes(), want.bytes())));
    // Seven lines: two opening lines, the read error at index 2, three setting lines and the
    // "Applied" line.
    QCOMPARE(r.log.size(), 7);
    QVERIFY2(r.log.at(2).startsWith("Template defaults could not be read from the database: "),
             qPrintable(r.log.at(2)));
    QCOMPARE(r.log.mid(3), QStringList({"Default Setting for Datalogger Interval NOT FOUND IN DATABASE!!!",
                                        "STEL Calculation Time changed to 20 min(s)",
                                        "Default Setting for Clamping NOT FOUND IN DATABASE!!!",
                                        "Template [Case] Applied..."}));
}

void TstTemplates::afterLines()
{
    // The fixed lines that close the template task, and the name used when no template applies.
    QCOMPARE(afterApplyTemplateLines(),
             QStringList({"Apply Template Task Ended.", "******** TEMPLATE END ********"}));
    QCOMPARE(GenericTemplateName(), QStringLiteral("Generic(No Change)"));
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstTemplates)
#include "tst_templates.moc"
