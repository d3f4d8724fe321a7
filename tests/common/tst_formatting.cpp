/*
 * Checks the helpers from common/Formatting.h with Qt Test's data-driven pattern: each _data
 * function fills a table of named columns, and its partner fetches a row and compares one helper's
 * result with the expected value. The helpers covered are gas code lookups, the three gas reading
 * formatters, serial, hundredths and duration texts, bit tests, path and IPv4 text checks, and
 * byte/text conversion. init and cleanup wrap each run: the default locale is forced to C so
 * expected texts can be written with '.', and the comma-locale checks switch to German inside a
 * run and rely on cleanup to undo it. The comma variants reuse the period tables and turn each
 * expected text with withComma.
 */
#include "common/Formatting.h"

#include <QLocale>
#include <QtTest>

#include <climits>

using namespace vx8;

// Each private slot is a test, and a slot named X_data is found by Qt Test by name and supplies
// the rows for slot X.
class TstFormatting : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void gasTable_data();
    void gasTable();
    void gasCodeOfName_data();
    void gasCodeOfName();

    void formatGasValue_data();
    void formatGasValue();
    void formatGasEditText_data();
    void formatGasEditText();
    void formatGasReading_data();
    void formatGasReading();
    // The same tables under a locale that writes a decimal comma.
    void formatGasValueCommaLocale_data() { formatGasValue_data(); }
    void formatGasValueCommaLocale();
    void formatGasReadingCommaLocale_data() { formatGasReading_data(); }
    void formatGasReadingCommaLocale();

    void serials_data();
    void serials();
    void formatHundredths_data();
    void formatHundredths();
    void formatDuration_data();
    void formatDuration();
    void bitIsSet_data();
    void bitIsSet();
    void addTrailingBackslash_data();
    void addTrailingBackslash();
    void checkIPAddress_data();
    void checkIPAddress();

    void bytesToTextKeepsZeros();
    void zBytesToText_data();
    void zBytesToText();
    void textToBytesStaysInsideTheBuffer();

private:
    // Default locale in force before the current run, put back by cleanup so a German default set
    // inside one run cannot leak into later ones.
    QLocale m_savedLocale;
};

// Runs before each test run: saves the current default, then sets the C locale so every expected
// text in the tables can use '.' as the decimal point.
void TstFormatting::init()
{
    m_savedLocale = QLocale();
    QLocale::setDefault(QLocale::c());
}

// Runs after each test run, including the ones that switched to German, and restores the locale
// saved by init.
void TstFormatting::cleanup()
{
    QLocale::setDefault(m_savedLocale);
}

// ---- Gas code table ----------------------------------------------------------------------------

void TstFormatting::gasTable_data()
{
    // One row per code, with the five values GasName, GasDivisor, GasResolution, GasUnit and
    // GasDecimals are expected to give for it.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");

    // Plain row so the table below can be written as aggregates and turned into test rows in one
    // loop.
    struct Row
    {
        int code;
        const char* name;
        int divisor;
        double resolution;
        const char* unit;
        int decimals;
    };
    // Both ends of every range of the gas code table, and the single codes.
    const Row rows[] = {
        {0, "Unknown (0)", 10, 0.01, "ppm", 1},
        {9, "Unknown (9)", 10, 0.01, "ppm", 1},
        {10, "O2", 10, 0.1, "%", 1},
        {19, "O2", 10, 0.1, "%", 1},
        {20, "LEL", 10, 1.0, "%", 0},
        {27, "LEL", 10, 1.0, "%", 0},
        {28, "CH4", 10, 1.0, "%", 0},
        {29, "LEL", 10, 1.0, "%", 0},
        {30, "VOC", 10, 0.1, "ppm", 1},
        {39, "VOC", 10, 0.1, "ppm", 1},
        {40, "EX", 10, 0.1, "ppm", 1},
        {41, "CH4", 1000, 0.01, "%", 2},
        {42, "LEL", 10, 0.01, "ppm", 1},
        {43, "Unknown (43)", 10, 0.01, "ppm", 1},
        {69, "Unknown (69)", 10, 0.01, "ppm", 1},
        {70, "CO2", 1000, 0.01, "%", 2},
        {79, "CO2", 1000, 0.01, "%", 2},
        {80, "CO", 10, 0.1, "ppm", 1},
        {82, "CO", 10, 0.1, "ppm", 1},
        {83, "CO+", 10, 0.1, "ppm", 1},
        {84, "CO-", 10, 0.1, "ppm", 1},
        {85, "CO", 10, 0.1, "ppm", 1},
        {99, "CO", 10, 0.1, "ppm", 1},
        {100, "H2S", 10, 0.1, "ppm", 1},
        {119, "H2S", 10, 0.1, "ppm", 1},
        {120, "SO2", 10, 0.1, "ppm", 1},
        {129, "SO2", 10, 0.1, "ppm", 1},
        {130, "Cl2", 10, 0.1, "ppm", 1},
        {139, "Cl2", 10, 0.1, "ppm", 1},
        {140, "ClO2", 100, 0.01, "ppm", 2},
        {149, "ClO2", 100, 0.01, "ppm", 2},
        {150, "NO2", 10, 0.1, "ppm", 1},
        {159, "NO2", 10, 0.1, "ppm", 1},
        {160, "NO", 10, 0.1, "ppm", 1},
        {169, "NO", 10, 0.1, "ppm", 1},
        {170, "NH3", 10, 0.1, "ppm", 1},
        {179, "NH3", 10, 0.1, "ppm", 1},
        {180, "PH3", 10, 0.1, "ppm", 1},
        {189, "PH3", 10, 0.1, "ppm", 1},
        {190, "HCN", 10, 0.1, "ppm", 1},
        {199, "HCN", 10, 0.1, "ppm", 1},
        {200, "Unknown (200)", 10, 0.1, "ppm", 1},
        {201, "Unknown (201)", 10, 0.1, "ppm", 1},
        {209, "Unknown (209)", 10, 0.1, "ppm", 1},
        {210, "Unknown (210)", 10, 0.01, "ppm", 1},
        {255, "Unknown (255)", 10, 0.01, "ppm", 1},
        // Not a byte: handled like the unnamed codes, never an index out of a table.
        {256, "Unknown (256)", 10, 0.1, "ppm", 1},
        {-1, "Unknown (-1)", 10, 0.1, "ppm", 1},
    };
    // The tag is built from the code, so each code may appear only once in rows, or the tags would
    // repeat.
    for (const Row& r : rows) {
        QTest::addRow("code %d", r.code) << r.code << QString::fromLatin1(r.name) << r.divisor << r.resolution
                                         << QString::fromLatin1(r.unit) << r.decimals;
    }
}

void TstFormatting::gasTable()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(int, divisor);
    QFETCH(double, resolution);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QCOMPARE(GasName(code), name);
    QCOMPARE(GasDivisor(code), divisor);
    // QCOMPARE on two doubles uses a fuzzy comparison, so values like 0.1 match even when not
    // bit-identical.
    QCOMPARE(GasResolution(code), resolution);
    QCOMPARE(GasUnit(code), unit);
    QCOMPARE(GasDecimals(code), decimals);
}

void TstFormatting::gasCodeOfName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    // The expected code is one value inside the gas's range: "O2" gives 11 although GasName(10) is
    // also "O2".
    QTest::newRow("O2") << "O2" << 11;
    QTest::newRow("CO") << "CO" << 81;
    // The duo spellings match regardless of case and surrounding blanks (a space or a tab), unlike
    // the plain names checked below.
    QTest::newRow("co_duo") << "co_duo" << 81;
    QTest::newRow(" CO_DUO ") << " CO_DUO " << 81;
    QTest::newRow("CO+") << "CO+" << 83;
    QTest::newRow("CO-") << "CO-" << 84;
    QTest::newRow("H2S") << "H2S" << 101;
    QTest::newRow("H2s_Duo") << "\tH2s_Duo" << 101;
    QTest::newRow("SO2") << "SO2" << 121;
    // The lookup expects "CL2" and "CLO2", while GasName gives "Cl2" and "ClO2", so GasCodeOfName
    // does not invert GasName for these.
    QTest::newRow("CL2") << "CL2" << 131;
    QTest::newRow("CLO2") << "CLO2" << 141;
    QTest::newRow("NH3") << "NH3" << 171;
    QTest::newRow("NO2") << "NO2" << 151;
    QTest::newRow("PH3") << "PH3" << 181;
    QTest::newRow("HCN") << "HCN" << 191;
    QTest::newRow("LEL") << "LEL" << 21;
    // "H2" maps to 201 even though GasName(201) gives "Unknown (201)".
    QTest::newRow("H2") << "H2" << 201;
    QTest::newRow("VOC") << "VOC" << 31;
    QTest::newRow("CH4") << "CH4" << 41;
    QTest::newRow("CO2") << "CO2" << 71;
    // Exact comparison: case matters and blanks are not trimmed.
    QTest::newRow("co lower case") << "co" << 0;
    QTest::newRow("CO with blank") << " CO" << 0;
    QTest::newRow("Cl2 of the name table") << "Cl2" << 0;
    QTest::newRow("ClO2 of the name table") << "ClO2" << 0;
    QTest::newRow("NO has no code") << "NO" << 0;
    QTest::newRow("EX has no code") << "EX" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("co_duo with suffix") << "co_duo2" << 0;
}

void TstFormatting::gasCodeOfName()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QCOMPARE(GasCodeOfName(name), code);
}

// ---- Readings ----------------------------------------------------------------------------------

namespace {

// Shared column layout for formatGasValue_data and formatGasReading_data; the comma-locale tests
// reuse those data functions, so both bodies fetch these exact names and types.
void readingColumns()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("appendUnit");
    QTest::addColumn<QString>("expected");
}

// The expected text is read as Latin-1, so it must hold only single-byte characters; tags must
// differ within one table.
void addReading(const char* tag, int raw, int code, bool unit, const char* expected)
{
    QTest::newRow(tag) << raw << code << unit << QString::fromLatin1(expected);
}

// Replaces every '.', which suits texts holding at most one decimal point; because "1000 %" passes
// through unchanged, the formatter is expected not to group thousands under German either.
QString withComma(QString text)
{
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

void TstFormatting::formatGasValue_data()
{
    // For FormatGasValue, zero or negative readings give "N/A" for O2, LEL, VOC and EX but
    // "Disabled" for CO, CH4 code 41 and CO2, and the unnamed codes give "Disabled" even with a
    // nonzero reading.
    readingColumns();
    addReading("O2 20.9", 209, 11, true, "20.9 %");
    addReading("O2 without unit", 209, 11, false, "20.9");
    addReading("O2 zero", 0, 11, true, "N/A");
    addReading("O2 negative", -5, 11, true, "N/A");
    addReading("O2 small", 5, 10, true, "0.5 %");
    addReading("O2 code 19", 250, 19, true, "25.0 %");
    addReading("CO zero", 0, 81, true, "Disabled");
    // Whole-number gases round a tie to the even neighbour and pad to three characters: 55/10 =
    // 5.5 gives "  6", 45/10 = 4.5 gives "  4", 25/10 = 2.5 gives "  2".
    addReading("LEL 5.5 to even 6", 55, 21, true, "  6 %");
    addReading("LEL 4.5 to even 4", 45, 21, true, "  4 %");
    addReading("LEL 1.5 to 2", 15, 20, true, "  2 %");
    addReading("LEL 2.5 to 2", 25, 29, true, "  2 %");
    addReading("LEL 4.6 to 5", 46, 21, true, "  5 %");
    addReading("LEL 100", 1000, 21, true, "100 %");
    // 10004/10 = 1000.4 rounds to 1000, which needs four characters, so the padding adds nothing
    // and the number is not cut.
    addReading("LEL wider than 3", 10004, 21, true, "1000 %");
    addReading("CH4 code 28", 500, 28, true, " 50 %");
    addReading("LEL zero", 0, 29, true, "N/A");
    // VOC shows a whole number padded to two characters, " 6", although GasDecimals for VOC codes
    // is 1; 65/10 = 6.5 ties to the even 6.
    addReading("VOC 5.5 to 6", 55, 31, true, " 6 ppm");
    addReading("VOC 6.5 to 6", 65, 30, true, " 6 ppm");
    addReading("VOC 123.4", 1234, 39, true, "123 ppm");
    addReading("VOC zero", 0, 39, true, "N/A");
    // The expected unit is '%' here although the table gives GasUnit(40) as "ppm".
    addReading("EX 12.3 rounded", 123, 40, true, " 12 %");
    addReading("EX zero", 0, 40, true, "N/A");
    addReading("CH4 code 41", 2500, 41, true, "2.50 %");
    // Unlike the whole-number gases, the two-decimal tie rounds away from zero: 1005/1000 = 1.005
    // gives "1.01", and 5/1000 = 0.005 gives "0.01".
    addReading("CH4 1.005 rounds up", 1005, 41, true, "1.01 %");
    addReading("CH4 0.004", 4, 41, true, "0.00 %");
    addReading("CH4 0.005", 5, 41, true, "0.01 %");
    addReading("CH4 zero", 0, 41, true, "Disabled");
    addReading("CO2 50", 50000, 71, true, "50.00 %");
    addReading("CO2 code 70", 1234, 70, false, "1.23");
    addReading("CO2 code 79 zero", 0, 79, true, "Disabled");
    addReading("CO code 80", 1, 80, true, "0.1 ppm");
    addReading("CO+", 12, 83, true, "1.2 ppm");
    addReading("H2S 35.0", 350, 101, true, "35.0 ppm");
    addReading("Cl2 code 139", 12, 139, true, "1.2 ppm");
    addReading("ClO2 12.34", 1234, 141, true, "12.34 ppm");
    addReading("ClO2 code 149", 5, 149, true, "0.05 ppm");
    addReading("NO2 code 150", 20, 150, true, "2.0 ppm");
    addReading("PH3 code 180", 1234, 180, true, "123.4 ppm");
    addReading("unknown code 209", 200, 209, true, "20.0 ppm");
    // Code 42 has a name in the table but is still expected to format as "Disabled", like the
    // unnamed codes.
    addReading("unknown code 0", 100, 0, true, "Disabled");
    addReading("unknown code 9", 100, 9, true, "Disabled");
    addReading("LEL code 42", 100, 42, true, "Disabled");
    addReading("unknown code 69", 100, 69, true, "Disabled");
    addReading("unknown code 210", 100, 210, true, "Disabled");
    addReading("unknown code 255", 100, 255, true, "Disabled");
    addReading("code 256", 100, 256, true, "Disabled");
}

void TstFormatting::formatGasValue()
{
    QFETCH(int, raw);
    QFETCH(int, code);
    QFETCH(bool, appendUnit);
    QFETCH(QString, expected);
    QCOMPARE(FormatGasValue(raw, code, appendUnit), expected);
}

void TstFormatting::formatGasValueCommaLocale()
{
    QFETCH(int, raw);
    QFETCH(int, code);
    QFETCH(bool, appendUnit);
    QFETCH(QString, expected);
    // Set after the fetches and before the call; cleanup restores the C locale for the next row.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FormatGasValue(raw, code, appendUnit), withComma(expected));
}

void TstFormatting::formatGasEditText_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("appendUnit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("low");
    // The extra column is the value FormatGasEditText should write through its optional bool
    // pointer.
    QTest::newRow("O2 20.9") << 209 << 11 << true << "20.9 %" << false;
    QTest::newRow("O2 zero") << 0 << 11 << true << "N/A" << true;
    QTest::newRow("LEL zero") << 0 << 29 << true << "N/A" << true;
    QTest::newRow("EX zero") << 0 << 40 << true << "N/A" << true;
    // Unlike FormatGasValue, VOC starts from "Disabled".
    QTest::newRow("VOC zero") << 0 << 30 << true << "Disabled" << true;
    QTest::newRow("VOC negative") << -10 << 39 << true << "Disabled" << true;
    QTest::newRow("VOC 5.5") << 55 << 31 << true << " 6 ppm" << false;
    QTest::newRow("LEL 4.5") << 45 << 21 << false << "  4" << false;
    QTest::newRow("CO zero") << 0 << 81 << true << "Disabled" << true;
    QTest::newRow("CO2 1.23") << 1234 << 71 << true << "1.23 %" << false;
    QTest::newRow("PH3 stays one decimal") << 1234 << 181 << true << "123.4 ppm" << false;
    // An unknown code gives "Disabled" with the flag left false, while a zero reading of a known
    // gas sets it true.
    QTest::newRow("unknown code") << 100 << 60 << true << "Disabled" << false;
}

void TstFormatting::formatGasEditText()
{
    QFETCH(int, raw);
    QFETCH(int, code);
    QFETCH(bool, appendUnit);
    QFETCH(QString, expected);
    QFETCH(bool, low);
    // Starting from the opposite of the expected flag proves the call really wrote through the
    // pointer rather than leaving it alone.
    bool isLow = !low;
    QCOMPARE(FormatGasEditText(raw, code, appendUnit, &isLow), expected);
    QCOMPARE(isLow, low);
    // The same call without the pointer must give the same text, so the pointer argument is
    // optional and only changes the flag.
    QCOMPARE(FormatGasEditText(raw, code, appendUnit), expected);
}

void TstFormatting::formatGasReading_data()
{
    readingColumns();
    // FormatGasReading keeps signs and zeros: negative readings are shown, zero gives "0.0 ppm"
    // instead of "N/A", and only -999 counts as missing.
    addReading("H2S -0.5", -5, 101, false, "-0.5");
    addReading("H2S missing", -999, 101, false, "N/A");
    addReading("H2S missing with unit", -999, 101, true, "N/A");
    addReading("H2S -99.8", -998, 101, false, "-99.8");
    addReading("H2S zero", 0, 101, true, "0.0 ppm");
    addReading("O2 zero", 0, 11, true, "0.0 %");
    addReading("O2 20.9", 209, 11, true, "20.9 %");
    addReading("VOC with a decimal", 55, 31, true, "5.5 ppm");
    addReading("VOC negative", -12, 39, false, "-1.2");
    addReading("LEL 5.5 to 6", 55, 21, true, "  6 %");
    // Negative ties also go to the even neighbour: -1.5 and -2.5 both give " -2".
    addReading("LEL -1.5 to -2", -15, 21, true, " -2 %");
    addReading("LEL -2.5 to -2", -25, 21, true, " -2 %");
    // -0.4 rounds to zero and is shown without a minus sign, yet the two-decimal -0.004 below
    // keeps "-0.00".
    addReading("LEL -0.4 to 0", -4, 21, true, "  0 %");
    addReading("LEL zero", 0, 20, true, "  0 %");
    addReading("EX 12.5 to 12", 125, 40, true, " 12 %");
    addReading("CH4 zero", 0, 41, true, "0.00 %");
    addReading("CO2 -1.005", -1005, 71, true, "-1.01 %");
    // Without the unit the plain number is returned: -4/1000 = -0.004 gives "-0.00".
    addReading("CO2 -0.004", -4, 79, false, "-0.00");
    addReading("CO 12.3", 123, 81, true, "12.3 ppm");
    addReading("NH3 code 179", 1234, 179, true, "123.4 ppm");
    // Codes 180 and 189 use two decimals here (1234/10 = 123.4 gives "123.40"), while codes 179
    // and 190 on either side keep one.
    addReading("PH3 code 180 two decimals", 1234, 180, true, "123.40 ppm");
    addReading("PH3 code 189 two decimals", 5, 189, true, "0.50 ppm");
    addReading("HCN code 190", 1234, 190, true, "123.4 ppm");
    addReading("ClO2 negative", -1, 140, true, "-0.01 ppm");
    // Unknown or unnamed codes give "N/A" here, where FormatGasValue gives "Disabled" for the same
    // rows.
    addReading("unknown code 0", 100, 0, true, "N/A");
    addReading("LEL code 42", 100, 42, true, "N/A");
    addReading("unknown code 255", 0, 255, true, "N/A");
}

void TstFormatting::formatGasReading()
{
    QFETCH(int, raw);
    QFETCH(int, code);
    QFETCH(bool, appendUnit);
    QFETCH(QString, expected);
    QCOMPARE(FormatGasReading(raw, code, appendUnit), expected);
}

void TstFormatting::formatGasReadingCommaLocale()
{
    QFETCH(int, raw);
    QFETCH(int, code);
    QFETCH(bool, appendUnit);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FormatGasReading(raw, code, appendUnit), withComma(expected));
}

// ---- Serials, versions, durations ----------------------------------------------------------------

void TstFormatting::serials_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");
    // Instrument serials are nine zero-padded digits; anything outside 0 to 999999999 gives
    // "INVALID".
    QTest::newRow("instr 0") << "instr" << qint64(0) << "000000000";
    QTest::newRow("instr 123") << "instr" << qint64(123) << "000000123";
    QTest::newRow("instr 999999999") << "instr" << qint64(999999999) << "999999999";
    // 1000000000 is the first value needing ten digits, so it is the lowest that must be refused.
    QTest::newRow("instr 1000000000") << "instr" << qint64(1000000000) << "INVALID";
    QTest::newRow("instr INT_MAX") << "instr" << qint64(INT_MAX) << "INVALID";
    QTest::newRow("instr -1") << "instr" << qint64(-1) << "INVALID";
    QTest::newRow("instr INT_MIN") << "instr" << qint64(INT_MIN) << "INVALID";
    QTest::newRow("sensor 0") << "sensor" << qint64(0) << "000000";
    QTest::newRow("sensor 4711") << "sensor" << qint64(4711) << "004711";
    QTest::newRow("sensor 999999") << "sensor" << qint64(999999) << "999999";
    // Sensor serials are six digits, and the refusal text "INVALD" also has six characters.
    QTest::newRow("sensor 1000000") << "sensor" << qint64(1000000) << "INVALD";
    QTest::newRow("sensor -1") << "sensor" << qint64(-1) << "INVALD";
    QTest::newRow("dock 0") << "dock" << qint64(0) << "00000";
    QTest::newRow("dock 123") << "dock" << qint64(123) << "00123";
    QTest::newRow("dock 99999") << "dock" << qint64(99999) << "99999";
    QTest::newRow("dock 100000") << "dock" << qint64(100000) << "INVLD";
    QTest::newRow("dock 123456") << "dock" << qint64(123456) << "INVLD";
    // Dock serials take an unsigned 64-bit value, are five digits, and refuse with the
    // five-character "INVLD"; UINT_MAX fits in qint64 so the row column holds it exactly.
    QTest::newRow("dock UINT_MAX") << "dock" << qint64(UINT_MAX) << "INVLD";
}

void TstFormatting::serials()
{
    QFETCH(QString, kind);
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    // The kind column picks the formatter, so one table covers all three serial helpers.
    if (kind == QLatin1String("instr"))
        QCOMPARE(FormatInstrSerial(value), expected);
    else if (kind == QLatin1String("sensor"))
        QCOMPARE(FormatSensorSerial(value), expected);
    else
        QCOMPARE(FormatDockSerial(quint64(value)), expected);
}

void TstFormatting::formatHundredths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("123") << 123 << "1.23";
    QTest::newRow("0") << 0 << "0.00";
    QTest::newRow("5") << 5 << "0.05";
    QTest::newRow("100") << 100 << "1.00";
    QTest::newRow("1000") << 1000 << "10.00";
    QTest::newRow("65535") << 65535 << "655.35";
}

void TstFormatting::formatHundredths()
{
    QFETCH(int, value);
    QFETCH(QString, expected);
    // The argument is a quint16, so 65535 is the largest value tested: 65535/100 gives "655.35".
    QCOMPARE(FormatHundredths(quint16(value)), expected);
    // The same row again under German, expecting a comma; cleanup puts the C locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FormatHundredths(quint16(value)), withComma(expected));
}

void TstFormatting::formatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    // 3725 = 1*3600 + 2*60 + 5, giving "01h 02m 05s"; each field is padded to two digits.
    QTest::newRow("3725") << qint64(3725) << "01h 02m 05s";
    // Hours are not wrapped at 24 and may grow past two digits: 360000/3600 = 100.
    QTest::newRow("360000") << qint64(360000) << "100h 00m 00s";
    QTest::newRow("0") << qint64(0) << "00h 00m 00s";
    QTest::newRow("59") << qint64(59) << "00h 00m 59s";
    QTest::newRow("60") << qint64(60) << "00h 01m 00s";
    QTest::newRow("3599") << qint64(3599) << "00h 59m 59s";
    QTest::newRow("3600") << qint64(3600) << "01h 00m 00s";
    QTest::newRow("86399") << qint64(86399) << "23h 59m 59s";
    // A negative duration gets a single leading '-', with the fields formatted from the absolute
    // value.
    QTest::newRow("negative") << qint64(-3725) << "-01h 02m 05s";
}

void TstFormatting::formatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(FormatDuration(seconds), expected);
}

void TstFormatting::bitIsSet_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("expected");
    // Bits 0 to 7 of 0xFF are set; 8 and 9 are outside a quint8 and read as 0. The result is
    // compared as an int, 1 or 0.
    for (int bit = 0; bit <= 9; ++bit)
        QTest::addRow("0xFF bit %d", bit) << 0xFF << bit << (bit < 8 ? 1 : 0);
    QTest::newRow("0xFF bit 31") << 0xFF << 31 << 0;
    // The bit index wraps modulo 32: 32 tests bit 0 and 33 tests bit 1.
    QTest::newRow("0xFF bit 32 is bit 0") << 0xFF << 32 << 1;
    QTest::newRow("0x01 bit 32 is bit 0") << 0x01 << 32 << 1;
    QTest::newRow("0x01 bit 33 is bit 1") << 0x01 << 33 << 0;
    QTest::newRow("0x02 bit 33 is bit 1") << 0x02 << 33 << 1;
    QTest::newRow("0x05 bit 1") << 0x05 << 1 << 0;
    QTest::newRow("0x05 bit 2") << 0x05 << 2 << 1;
    QTest::newRow("0x80 bit 7") << 0x80 << 7 << 1;
    QTest::newRow("0x80 bit 6") << 0x80 << 6 << 0;
    QTest::newRow("0x00 bit 0") << 0x00 << 0 << 0;
    // Negative indexes wrap too: -1 tests bit 31, which a quint8 never has, and -32 tests bit 0.
    QTest::newRow("0xFF bit -1 is bit 31") << 0xFF << -1 << 0;
    QTest::newRow("0x01 bit -32 is bit 0") << 0x01 << -32 << 1;
}

void TstFormatting::bitIsSet()
{
    QFETCH(int, value);
    QFETCH(int, bit);
    QFETCH(int, expected);
    QCOMPARE(BitIsSet(quint8(value), bit), expected);
}

void TstFormatting::addTrailingBackslash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // A '/' is appended only when the text does not already end with one, so a root "/" stays as
    // it is.
    QTest::newRow("without") << "/srv/qc"
                             << "/srv/qc/";
    QTest::newRow("with") << "/srv/qc/"
                          << "/srv/qc/";
    QTest::newRow("root") << "/"
                          << "/";
    // Empty text becomes "/" rather than staying empty.
    QTest::newRow("empty") << ""
                           << "/";
}

void TstFormatting::addTrailingBackslash()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AddTrailingBackslash(text), expected);
}

void TstFormatting::checkIPAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("result");
    // Refused: the text comes back unchanged.
    for (const char* bad :
         {"1.2.3",      "1..2.3",           ".1.2.3",     "1.2.3.",     "1.2.3.256", "256.1.1.1",
          "1234.1.1.1", "1.1234.1.1",       "1.1.1234.1", "1.2.3.1234", "1.2.3.4.5", "",
          "1.2.3.a",    " 1.2.3.4",         "1.2.3.4 ",   "1.2.-3.4",   "1.2.3.+4",  "999.999.999.999",
          "0000.0.0.0", "127.000.000.0001", "1,2,3,4",    "...."})
        QTest::newRow(bad[0] ? bad : "empty")
            << QString::fromLatin1(bad) << false << QString::fromLatin1(bad);
    // Only ASCII digits count, so an Arabic-Indic or fullwidth four is refused and the text left
    // unchanged.
    QTest::newRow("arabic-indic digit")
        << QString::fromUtf8("1.2.3.\u0664") << false << QString::fromUtf8("1.2.3.\u0664");
    QTest::newRow("fullwidth digit") << QString::fromUtf8("1.2.3.\uFF14") << false
                                     << QString::fromUtf8("1.2.3.\uFF14");
    // Accepted and normalised.
    QTest::newRow("0.0.0.0") << "0.0.0.0" << true << "0.0.0.0";
    QTest::newRow("leading zeros") << "010.001.002.003" << true << "10.1.2.3";
    QTest::newRow("all zeros") << "000.000.000.000" << true << "0.0.0.0";
    QTest::newRow("255s") << "255.255.255.255" << true << "255.255.255.255";
    QTest::newRow("loopback dock") << "127.0.0.2" << true << "127.0.0.2";
    QTest::newRow("mixed widths") << "1.22.133.4" << true << "1.22.133.4";
    QTest::newRow("leading zero part") << "192.168.01.010" << true << "192.168.1.10";
}

void TstFormatting::checkIPAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, result);
    // CheckIPAddress takes the text by reference, so a copy is passed to compare afterwards with
    // either the original (refused) or the normalised form (accepted).
    QString address = text;
    QCOMPARE(CheckIPAddress(address), valid);
    QCOMPARE(address, result);
}

// ---- Bytes and texts -----------------------------------------------------------------------------

void TstFormatting::bytesToTextKeepsZeros()
{
    // Four bytes with an embedded zero and a high byte; the explicit length keeps the zero and the
    // byte after it in the array.
    const QByteArray bytes("a\0b\xE9", 4);
    const QString text = BytesToText(bytes);
    QCOMPARE(text.size(), 4);
    QCOMPARE(text.at(0), QChar('a'));
    QCOMPARE(text.at(1).unicode(), char16_t(0));
    QCOMPARE(text.at(2), QChar('b'));
    QCOMPARE(text.at(3).unicode(), char16_t(0xE9));
    // An empty array gives an empty string.
    QCOMPARE(BytesToText(QByteArray()), QString());
}

void TstFormatting::zBytesToText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("highest");
    QTest::addColumn<QString>("expected");
    // ZBytesToText reads up to and including index highest and stops early at the first zero byte.
    QTest::newRow("stops at zero") << QByteArray("abc\0def", 7) << 6 << "abc";
    QTest::newRow("stops at highest index") << QByteArray("abcdef") << 2 << "abc";
    QTest::newRow("whole array") << QByteArray("abcdef") << 5 << "abcdef";
    // An index past the end is clamped to the array's length instead of reading beyond it.
    QTest::newRow("index past a short array") << QByteArray("ab") << 15 << "ab";
    QTest::newRow("leading zero") << QByteArray("\0ab", 3) << 2 << "";
    // A negative index yields empty text, as does an empty array.
    QTest::newRow("negative index") << QByteArray("ab") << -1 << "";
    QTest::newRow("empty array") << QByteArray() << 3 << "";
    // Bytes are read as Latin-1: 0xB5 becomes U+00B5.
    QTest::newRow("Latin-1 byte") << QByteArray("\xB5g") << 1 << QString::fromUtf8("\u00B5g");
}

void TstFormatting::zBytesToText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, highest);
    QFETCH(QString, expected);
    QCOMPARE(ZBytesToText(bytes, highest), expected);
}

void TstFormatting::textToBytesStaysInsideTheBuffer()
{
    // Room to spare: the text, a zero, and the rest untouched.
    char wide[8];
    // Pre-filling with 'x' shows which bytes TextToBytes wrote and which it left untouched.
    std::fill(std::begin(wide), std::end(wide), 'x');
    QCOMPARE(TextToBytes(std::span<char>(wide), QStringLiteral("ab")), qsizetype(2));
    QCOMPARE(QByteArray(wide, 8), QByteArray("ab\0xxxxx", 8));

    // Too small: cut so that the zero still fits, nothing written past the end.
    char block[6];
    std::fill(std::begin(block), std::end(block), 'x');
    // The span covers four of the six bytes, so at most three characters plus the zero fit; the
    // last two 'x' prove nothing was written past the span. The returned count excludes the zero.
    QCOMPARE(TextToBytes(std::span<char>(block, 4), QStringLiteral("abcdef")), qsizetype(3));
    QCOMPARE(QByteArray(block, 6), QByteArray("abc\0xx", 6));

    // Exactly the text plus its zero.
    quint8 exact[4];
    // The buffer is left unfilled because all four bytes are expected to be written: three
    // characters and the zero.
    QCOMPARE(TextToBytes(std::span<quint8>(exact), QStringLiteral("abc")), qsizetype(3));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(exact), 4), QByteArray("abc\0", 4));

    // Single-byte characters; others become '?'.
    quint8 latin[4];
    // U+00E9 fits in one byte and is stored as 0xE9; U+2713 does not and becomes '?'.
    QCOMPARE(TextToBytes(std::span<quint8>(latin), QString::fromUtf8("\u00E9\u2713")), qsizetype(2));
    QCOMPARE(latin[0], quint8(0xE9));
    QCOMPARE(latin[1], quint8('?'));
    QCOMPARE(latin[2], quint8(0));

    // No room at all: nothing written.
    QCOMPARE(TextToBytes(std::span<char>(), QStringLiteral("abc")), qsizetype(0));
}

// Generates a main that creates a QCoreApplication, with no GUI, and runs every test slot of
// TstFormatting.
QTEST_GUILESS_MAIN(TstFormatting)
#include "tst_formatting.moc"
