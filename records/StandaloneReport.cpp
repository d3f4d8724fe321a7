/*
 * Builds the text stored with a test record that the dock logged in standalone mode, plus two text
 * helpers for the download's trace. The report opens with a fixed note and testing details taken
 * from the record and the input, then adds each non-empty sensor block, then the pass/fail part.
 * For the sensor and pass/fail parts it uses the display's formatters in ReportParts when they are
 * set, else short fallbacks. SensorTypeName maps a type code through a fixed table with a
 * zero-padded fallback, and DockFirmwareText splits a version word into whole and hundredth parts.
 */
#include "records/StandaloneReport.h"

#include "common/Formatting.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Memory.h"

#include <QHash>

namespace vx8::records {

QString BuildStandaloneReport(const StandaloneReportInput& in, const ReportParts& parts)
{
    const TestRecord& r = in.Record;
    // Bit 14 of InstrumentFlags chooses the battery type (set means Rechargeable). The battery
    // value is in tenths of a volt: 37 becomes "3.7" from asprintf, then the '.' is swapped for
    // DecimalSeparator(), giving "3,7v" where that separator is a comma.
    QStringList lines{
        QStringLiteral("NOTE: The following Test Record was logged in the VX8 Dock in Standalone mode."),
        QStringLiteral("The logged options for the KOR7 set to defaults and may not reflect the settings"),
        QStringLiteral("in the instrument."),
        QStringLiteral(" "),
        QStringLiteral("******** Testing Details ********"),
        QStringLiteral("Test Date: ") + in.DateTimeText,
        QStringLiteral("VX8 PC: ") + in.ProgramVersionFull,
        QStringLiteral("Dock Firmware: ") + in.DockFirmware,
        QStringLiteral("Instrument Type: KOR7"),
        QStringLiteral("Instrument Serial #: ") + FormatInstrSerial(r.InstrumentSerial),
        QStringLiteral("Instrument Version: ") + FormatHundredths(r.InstrumentVersion),
        dock::bitOf(r.InstrumentFlags, 14) ? QStringLiteral("Battery Type: Rechargeable")
                                           : QStringLiteral("Battery Type: Alkaline"),
        QStringLiteral("Battery: ") +
            QString::asprintf("%2.1f", r.InstrumentBattery / 10.0).replace(QLatin1Char('.'), DecimalSeparator()) +
            QStringLiteral("v"),
        QStringLiteral("Audio DB Min: ") + QString::number(r.AudioDbMin),
        QStringLiteral("Audio DB Max (Left): ") + QString::number(r.AudioDbMaxLeft),
        QStringLiteral("Audio DB Max (Right): ") + QString::number(r.AudioDbMaxRight),
        QStringLiteral(" "),
    };
    // Blocks go from 0 up to 6, the reverse of the order the download writes the sensor rows in;
    // slots whose type kor7::isEmptySlotType reports as empty add no lines at all.
    for (int block = 0; block <= 6; ++block) {
        const TestSensorEntry& e = r.Sensors[size_t(block)];
        if (kor7::isEmptySlotType(e.SensorType)) {
            continue;
        }
        // The formatter gets the whole record, the dock configuration and the block index, and its
        // lines are appended as they come.
        if (parts.SensorLines) {
            lines << parts.SensorLines(r, in.Config, block);
        } else {
            // Without the display's formatter: the heading only.
            lines << GasName(e.SensorType) + QStringLiteral(" Sensor (") + FormatSensorSerial(e.SensorSerial) +
                         QStringLiteral(")")
                  << QStringLiteral("************************");
        }
        // These four labels are appended with no values after every non-empty block, whichever
        // branch produced the heading, and the " " line spaces the blocks apart.
        lines << QStringLiteral("Cal From: ") << QStringLiteral("Cal To: ") << QStringLiteral("Max Possible Span: ")
              << QStringLiteral("SQF: ") << QStringLiteral(" ");
    }
    // The fallback takes the result from bit 15 of PassFailFlags, the same bit the download treats
    // as the record's pass, and puts a blank line before it and a row of asterisks after it.
    if (parts.PassFailLines) {
        lines << parts.PassFailLines(r, in.Config);
    } else {
        lines << QString()
              << (dock::bitOf(r.PassFailFlags, 15) ? QStringLiteral("Testing Result:  Pass")
                                                   : QStringLiteral("Test Result:  FAILURE"))
              << QStringLiteral("**********************************************");
    }
    // Joined with '\n', so there is no newline after the last line.
    return lines.join(QLatin1Char('\n'));
}

QString SensorTypeName(int code)
{
    // Built once, on the first call; the names are returned exactly as they are stored here,
    // including any trailing spaces.
    static const QHash<int, QString> names{
        {0, QStringLiteral("BLANK")},
        {10, QStringLiteral("ST_O2_MIN")},
        {11, QStringLiteral("ST_O2_STD")},
        {19, QStringLiteral("ST_O2_MAX")},
        {20, QStringLiteral("ST_LEL_MIN")},
        {21, QStringLiteral("ST_LEL_STD")},
        {22, QStringLiteral("ST_LEL_PPM")},
        {28, QStringLiteral("ST_LEL_CH4 ")},
        {29, QStringLiteral("ST_LEL_MAX")},
        {30, QStringLiteral("ST_PID_MIN")},
        {31, QStringLiteral("ST_PID_STD")},
        {39, QStringLiteral("ST_PID_MAX")},
        {40, QStringLiteral("ST_EX_MIN")},
        {41, QStringLiteral("ST_CH4_STD ")},
        {42, QStringLiteral("ST_CH4_LEL")},
        {69, QStringLiteral("ST_EX_MAX")},
        {70, QStringLiteral("ST_CO2_MIN")},
        {71, QStringLiteral("ST_CO2_STD ")},
        {79, QStringLiteral("ST_CO2_MAX")},
        {80, QStringLiteral("ST_CO_MIN")},
        {81, QStringLiteral("ST_CO_STD")},
        {82, QStringLiteral("ST_CO_DUO")},
        {83, QStringLiteral("ST_CO_PLUS")},
        {84, QStringLiteral("ST_CO_MINUS")},
        {85, QStringLiteral("ST_CO_BIAS")},
        {99, QStringLiteral("ST_CO_MAX")},
        {100, QStringLiteral("ST_H2S_MIN")},
        {101, QStringLiteral("ST_H2S_STD")},
        {102, QStringLiteral("ST_H2S_DUO")},
        {103, QStringLiteral("ST_H2S_HIGH_RANGE")},
        {119, QStringLiteral("ST_H2S_MAX")},
        {120, QStringLiteral("ST_SO2_MIN")},
        {121, QStringLiteral("ST_SO2_STD ")},
        {122, QStringLiteral("ST_SO2_HIGH_RANGE")},
        {129, QStringLiteral("ST_SO2_MAX")},
        {130, QStringLiteral("ST_CL2_MIN")},
        {131, QStringLiteral("ST_CL2_STD")},
        {132, QStringLiteral("ST_CL2_SWITCH")},
        {139, QStringLiteral("ST_CL2_MAX")},
        {140, QStringLiteral("ST_CLO2_MIN ")},
        {141, QStringLiteral("ST_CLO2_STD")},
        {142, QStringLiteral("ST_CLO2_SWITCH")},
        {149, QStringLiteral("ST_CLO2_MAX")},
        {150, QStringLiteral("ST_NO2_MIN")},
        {151, QStringLiteral("ST_NO2_STD")},
        {159, QStringLiteral("ST_NO2_MAX")},
        {160, QStringLiteral("ST_NO_MIN")},
        {161, QStringLiteral("ST_NO_STD")},
        {169, QStringLiteral("ST_NO_MAX")},
        {170, QStringLiteral("ST_NH3_MIN")},
        {171, QStringLiteral("ST_NH3_STD")},
        {179, QStringLiteral("ST_NH3_MAX")},
        {180, QStringLiteral("ST_PH3_MIN")},
        {181, QStringLiteral("ST_PH3_STD")},
        {189, QStringLiteral("ST_PH3_MAX")},
        {190, QStringLiteral("ST_HCN_MIN")},
        {191, QStringLiteral("ST_HCN_STD")},
        {199, QStringLiteral("ST_HCN_MAX")},
        {200, QStringLiteral("ST_H2_MIN")},
        {201, QStringLiteral("ST_H2_STD")},
        {209, QStringLiteral("ST_H2_MAX")},
        {210, QStringLiteral("ST_TEST_MIN")},
        {219, QStringLiteral("ST_TEST_MAX")},
        {239, QStringLiteral("ST_TOX_MAX")},
        {251, QStringLiteral("ST_RESERVED_MAX")},
        {252, QStringLiteral("ST_RESTRICTED")},
        {253, QStringLiteral("ST_NOT_SUPPORTED")},
        {254, QStringLiteral("ST_NO_SENSOR ")},
        {255, QStringLiteral("ST_MAX")},
    };
    const auto it = names.constFind(code);
    if (it != names.cend()) {
        return *it;
    }
    // Unknown codes become "ST_" plus the code padded to three digits: 7 gives "ST_007" and 250
    // gives "ST_250".
    return QStringLiteral("ST_%1").arg(code, 3, 10, QLatin1Char('0'));
}

QString DockFirmwareText(quint16 version)
{
    // Integer division and remainder by 100: 756 gives "7.56", 1205 gives "12.05" and 5 gives
    // "0.05".
    return QString::asprintf("%d.%02d", version / 100, version % 100);
}

} // namespace vx8::records
