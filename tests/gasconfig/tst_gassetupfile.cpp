// The gas setup file: well-formed and malformed files, what they offer for an inlet and what
// choosing a gas type writes into the inlet block (or why it is refused).
#include "TestSupport.h"
#include "gasconfig/GasSetupFile.h"

#include <QFile>
#include <QTest>

using namespace vx8;

namespace {

// A file with two types, Quad Mix and CO Only. Choosing Quad Mix gives codes 21, 11, 81 and 101 in
// file order, concentrations 500, 180, 1000 and 250 looked up in [DefaultGasValue] under name plus
// "Gas", bumps 30 to 33 from [BumpDuration], and priority 3.
const QByteArray kQuad = "[SupportedGases]\n"
                         "Quad Mix=4\n"
                         "CO Only=1\n"
                         "[Quad MixGas]\n"
                         "LEL=21\n"
                         "O2=11\n"
                         "CO=81\n"
                         "H2S=101\n"
                         "[CO OnlyGas]\n"
                         "CO=81\n"
                         "[DefaultGasValue]\n"
                         "LELGas=500\n"
                         "O2Gas=180\n"
                         "COGas=1000\n"
                         "H2SGas=250\n"
                         "[CO OnlyDefGasValues]\n"
                         "COGas=500\n"
                         "[BumpDuration]\n"
                         "LEL=30\n"
                         "O2=31\n"
                         "CO=32\n"
                         "H2S=33\n"
                         "[GasPriority]\n"
                         "Quad Mix=3\n";

// Reads the example setup file from the directory given by VX8_TEST_SOURCE_DIR. If it cannot be
// opened, the result is an empty array, and the rows' offered lists then fail.
QByteArray exampleFile()
{
    QFile f(qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + QStringLiteral("/gasconfig/VX8GasSetup.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds one type with twelve component lines and default concentrations 100 to 111, so that a
// check can confirm only the first ten reach the block.
QByteArray twelveLines()
{
    QByteArray f = "[SupportedGases]\nBig=12\n[BigGas]\n";
    const int codes[12] = {11, 21, 81, 101, 121, 131, 151, 171, 181, 191, 71, 41};
    for (int i = 0; i < 12; ++i) {
        f += "G" + QByteArray::number(i) + "=" + QByteArray::number(codes[i]) + "\n";
    }
    f += "[DefaultGasValue]\n";
    for (int i = 0; i < 12; ++i) {
        f += "G" + QByteArray::number(i) + "Gas=" + QByteArray::number(100 + i) + "\n";
    }
    return f;
}

// Builds a block full of values no gas type produces, such as 7 in every slot. The checks can then
// tell what gasTypeDefaults writes, what it clears to 255 or 65535, and what it carries over.
InletBlock garbageBlock()
{
    InletBlock b;
    // The size of 16 is passed explicitly, because a plain literal would stop at the first NUL.
    b.GasType = QByteArray("Old Type\0\0\0\0\0\0\0\0", 16);
    b.GasPriority = 9;
    b.Unused17 = 0x1234;
    b.Unused19 = 0x56;
    b.Concentration.fill(7);
    b.GasCode.fill(7);
    b.BumpDuration.fill(7);
    return b;
}

} // namespace

class TstGasSetupFile : public QObject
{
    Q_OBJECT
private slots:
    void chooseGasType_data();
    void chooseGasType();
    void openReadsTheFileAfresh();
    void iniReading();
};

void TstGasSetupFile::chooseGasType_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("error"); // part of the refusal; empty: accepted
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<int>>("concentrations");
    QTest::addColumn<QList<int>>("bumps");
    QTest::addColumn<int>("priority");

    const QStringList quadOffered{QStringLiteral("Quad Mix"), QStringLiteral("CO Only")};
    const QList<int> quadCodes{21, 11, 81, 101}, quadConc{500, 180, 1000, 250}, quadBumps{30, 31, 32, 33};

    // Five Gas takes its own values over the defaults, e.g. concentration 190 in the second slot.
    QTest::newRow("example file, own values override defaults")
        << exampleFile() << "Five Gas"
        << QStringList{"Quad Mix", "Five Gas", "CO Only", "H2S Only", "CO2", "SO2 NO2 Mix", "Methane", "Zero Air"} << 5
        << "" << QList<int>{21, 11, 81, 101, 121} << QList<int>{500, 190, 1000, 250, 50}
        << QList<int>{30, 30, 30, 30, 60} << 1;
    // Zero Air shows 0 components, yet choosing it still fills one slot with code 11,
    // concentration 209, bump 30 and priority 4.
    QTest::newRow("example file, a type shown with no lines still gets its defaults")
        << exampleFile() << "Zero Air"
        << QStringList{"Quad Mix", "Five Gas", "CO Only", "H2S Only", "CO2", "SO2 NO2 Mix", "Methane", "Zero Air"} << 0
        << "" << QList<int>{11} << QList<int>{209} << QList<int>{30} << 4;
    QTest::newRow("LF") << kQuad << "Quad Mix" << quadOffered << 4 << "" << quadCodes << quadConc << quadBumps << 3;
    QByteArray crlf = kQuad;
    // The same content with CRLF endings, and again behind a UTF-8 byte-order mark, must parse
    // exactly like kQuad.
    crlf.replace("\n", "\r\n");
    QTest::newRow("CRLF") << crlf << "Quad Mix" << quadOffered << 4 << "" << quadCodes << quadConc << quadBumps << 3;
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + crlf << "Quad Mix" << quadOffered << 4 << "" << quadCodes << quadConc
        << quadBumps << 3;
    QByteArray mixedCase = kQuad;
    mixedCase.replace("[SupportedGases]", "[supportedGASES]")
        .replace("[Quad MixGas]", "[QUAD MIXgas]")
        .replace("COGas=1000", "coGAS=1000")
        .replace("[BumpDuration]", "[bumpduration]");
    // Section names, key names and the chosen type match regardless of case, while the offered
    // names keep the file's spelling.
    QTest::newRow("names compared without case")
        << mixedCase << "quad mix" << quadOffered << 4 << "" << quadCodes << quadConc << quadBumps << 3;
    // Blanks around names and values are trimmed, ';' and '#' lines are skipped, and a key outside
    // any section is ignored. With no [BumpDuration] section every bump is 157; with no
    // [GasPriority] the priority is 0.
    QTest::newRow("blanks, comments and a line outside any section")
        << QByteArray("stray=1\n; comment\n# comment\n  [SupportedGases]  \n  CO Only = 1 \n[CO OnlyGas]\n CO = 81 \n"
                      "[DefaultGasValue]\nCOGas = 400\n")
        << "CO Only" << QStringList{"CO Only"} << 1 << "" << QList<int>{81} << QList<int>{400} << QList<int>{157} << 0;
    // In the type's own "DefGasValues" section, a value of 65535 leaves the default in place,
    // while COGas=2000 replaces 1000.
    QTest::newRow("own value of 65535 keeps the default")
        << kQuad + "[Quad MixDefGasValues]\nO2Gas=65535\nCOGas=2000\n" << "Quad Mix" << quadOffered << 4 << ""
        << quadCodes << QList<int>{500, 180, 2000, 250} << quadBumps << 3;
    // NH3 has no default concentration, so its slot holds 65535, the same as an unused slot.
    QTest::newRow("no default value: absent; no bump duration: 157")
        << QByteArray("[SupportedGases]\nT=2\n[TGas]\nNO2=151\nNH3=171\n[DefaultGasValue]\nNO2Gas=50\n") << "T"
        << QStringList{"T"} << 2 << "" << QList<int>{151, 171} << QList<int>{50, 65535} << QList<int>{157, 157} << 0;
    // From the count of 12 the row expects 8 shown components. The block receives ten codes,
    // concentrations and bumps, and the last two lines are dropped.
    QTest::newRow("twelve component lines store ten")
        << twelveLines() << "Big" << QStringList{"Big"} << 8 << ""
        << QList<int>{11, 21, 81, 101, 121, 131, 151, 171, 181, 191}
        << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109} << QList<int>(10, 157) << 0;
    // When a key repeats, including the case-variant "co", the first line wins: count 1, code 81,
    // concentration 10.
    QTest::newRow("duplicate keys: the first counts")
        << QByteArray("[SupportedGases]\nT=1\nT=3\n[TGas]\nCO=81\nco=101\n[DefaultGasValue]\nCOGas=10\nCOGas=20\n")
        << "T" << QStringList{"T"} << 1 << "" << QList<int>{81} << QList<int>{10} << QList<int>{157} << 0;
    // The second [SupportedGases] and [TGas] sections are ignored, so U is not offered and H2S is
    // not used; with no defaults section the concentration is 65535.
    QTest::newRow("duplicate section: the first counts")
        << QByteArray("[SupportedGases]\nT=1\n[TGas]\nCO=81\n[SupportedGases]\nU=1\n[TGas]\nH2S=101\n") << "T"
        << QStringList{"T"} << 1 << "" << QList<int>{81} << QList<int>{65535} << QList<int>{157} << 0;
    // The stored name is cut to 15 characters inside its 16-byte field.
    QTest::newRow("long type name stored as 15 characters")
        << QByteArray("[SupportedGases]\nA Very Long Mixture Name=1\n[A Very Long Mixture NameGas]\nCO=81\n")
        << "A Very Long Mixture Name" << QStringList{"A Very Long Mixture Name"} << 1 << "" << QList<int>{81}
        << QList<int>{65535} << QList<int>{157} << 0;

    const QList<int> none;
    // Each refusal row expects no block and a reason containing the given text, so its lists stay
    // empty.
    QTest::newRow("missing component section") << QByteArray("[SupportedGases]\nT=1\n") << "T" << QStringList{"T"}
                                               << 1 << "no component gases" << none << none << none << 0;
    // 7 is not a known code; in the next rows "8l" is not a number and 255 is refused as well.
    QTest::newRow("unknown gas code") << QByteArray("[SupportedGases]\nT=2\n[TGas]\nCO=81\nXX=7\n") << "T"
                                      << QStringList{"T"} << 2 << "Invalid gas code \"7\" for XX" << none << none
                                      << none << 0;
    QTest::newRow("gas code not a number") << QByteArray("[SupportedGases]\nT=1\n[TGas]\nCO=8l\n") << "T"
                                           << QStringList{"T"} << 1 << "Invalid gas code \"8l\" for CO" << none
                                           << none << none << 0;
    QTest::newRow("gas code 255") << QByteArray("[SupportedGases]\nT=1\n[TGas]\nCO=255\n") << "T" << QStringList{"T"}
                                  << 1 << "Invalid gas code" << none << none << none << 0;
    // 70000 does not fit in a 16-bit concentration.
    QTest::newRow("concentration beyond 16 bits")
        << QByteArray("[SupportedGases]\nT=1\n[TGas]\nCO=81\n[DefaultGasValue]\nCOGas=70000\n") << "T"
        << QStringList{"T"} << 1 << "Invalid default concentration for CO" << none << none << none << 0;
    QTest::newRow("empty file") << QByteArray() << "Quad Mix" << QStringList{} << 0 << "no component gases" << none
                                << none << none << 0;
    // Arbitrary bytes, NUL included, must offer no type and end in the same refusal as an empty
    // file.
    static constexpr char rubbish[] = "\0\xff[\x01=\n]]]=\r\r\n[";
    QTest::newRow("binary rubbish") << QByteArray(rubbish, sizeof rubbish - 1) << "T" << QStringList{} << 0
                                    << "no component gases" << none << none << none << 0;
}

void TstGasSetupFile::chooseGasType()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, type);
    QFETCH(QStringList, offered);
    QFETCH(int, shown);
    QFETCH(QString, error);
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, concentrations);
    QFETCH(QList<int>, bumps);
    QFETCH(int, priority);

    // The offered types and the shown count are checked even for files whose gas type is then
    // refused.
    const TIniFile ini = TIniFile::fromBytes(file);
    QCOMPARE(gassetup::supportedGasTypes(ini), offered);
    QCOMPARE(gassetup::shownComponentCount(ini, type), shown);

    const InletBlock before = garbageBlock();
    QString why;
    // The old block is passed in so that fields the gas type does not set can be carried over from
    // it.
    const auto block = gassetup::gasTypeDefaults(ini, type, before, &why);
    if (!error.isEmpty()) {
        QVERIFY(!block);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(block, qPrintable(why));
    QCOMPARE(gassetup::inletGasTypeName(*block), type.left(15));
    QCOMPARE(block->GasType.size(), 16);
    QCOMPARE(int(block->GasPriority), priority);
    QCOMPARE(block->Unused17, before.Unused17); // not the gas type's
    QCOMPARE(block->Unused19, before.Unused19);
    // All ten slots are checked. Listed slots must match the row; the rest must hold code 255,
    // concentration 65535 and bump 255, whatever the old block held.
    for (int i = 0; i < 10; ++i) {
        const bool listed = i < codes.size();
        QCOMPARE(int(block->GasCode[i]), listed ? codes[i] : 255);
        QCOMPARE(int(block->Concentration[i]), listed ? concentrations[i] : 65535);
        QCOMPARE(int(block->BumpDuration[i]), listed ? bumps[i] : 255);
    }
}

// Open rereads the file on every call. A missing file returns false with an empty INI, a new file
// is picked up, an edited one replaces all old content, and a deleted one empties the INI again.
void TstGasSetupFile::openReadsTheFileAfresh()
{
    // TempHome provides a scratch location where the file can be written, rewritten and removed.
    test::TempHome home;
    TMyINISetupFile setup;
    const QString path = home.path(QString::fromLatin1(TMyINISetupFile::FileName));
    QVERIFY(!setup.Open(path));
    QVERIFY(setup.INI().isEmpty());
    QVERIFY(gassetup::supportedGasTypes(setup.INI()).isEmpty());

    QVERIFY(home.writeFile(QString::fromLatin1(TMyINISetupFile::FileName), kQuad));
    QVERIFY(setup.Open(path));
    QCOMPARE(gassetup::supportedGasTypes(setup.INI()).size(), 2);

    // Edited outside the program: the next Open sees the new content, nothing of the old.
    QVERIFY(home.writeFile(QString::fromLatin1(TMyINISetupFile::FileName), "[SupportedGases]\nOther=1\n"));
    QVERIFY(setup.Open(path));
    QCOMPARE(gassetup::supportedGasTypes(setup.INI()), QStringList{QStringLiteral("Other")});
    QVERIFY(!setup.INI().hasSection(QStringLiteral("Quad MixGas")));

    QVERIFY(QFile::remove(path));
    QVERIFY(!setup.Open(path));
    QVERIFY(setup.INI().isEmpty());
}

void TstGasSetupFile::iniReading()
{
    // One section holds numeric, signed, mixed, empty and '='-containing values, followed by a
    // repeated [S] whose f and a=2 must be ignored.
    const TIniFile ini = TIniFile::fromBytes("[S]\na=12\nb= -3 \nc=12abc\nd=\ne=x=y\n[S]\nf=1\na=2\n");
    // Section names compare without case, and keys keep file order.
    QCOMPARE(ini.keys(QStringLiteral("s")), (QStringList{"a", "b", "c", "d", "e"}));
    // Lines come back with the blanks around the '=' and the value removed.
    QCOMPARE(ini.sectionLines(QStringLiteral("S")), (QStringList{"a=12", "b=-3", "c=12abc", "d=", "e=x=y"}));
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("A"), -1), 12);
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("b"), -1), -3);
    // A value with trailing letters is not a number, so the default comes back, just as for an
    // empty value.
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("c"), -1), -1); // not a number
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("d"), -1), -1);
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("missing"), 65535), 65535);
    // Only the first '=' separates the key from its value.
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("e")), QStringLiteral("x=y"));
    QCOMPARE(ini.readInteger(QStringLiteral("none"), QStringLiteral("a"), 7), 7);
    // The repeated section is reported as the single problem.
    QCOMPARE(ini.problems().size(), 1); // the second [S]
}

QTEST_GUILESS_MAIN(TstGasSetupFile)
#include "tst_gassetupfile.moc"
