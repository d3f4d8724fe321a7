#include "common/Registry.h"
#include "common/fuzz/RegistryProperties.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vx8;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The file's text as UTF-16LE bytes behind a byte-order mark (how the registry editor exports).
QByteArray utf16le(const QString& text)
{
    QByteArray out("\xFF\xFE");
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// A settings file as a site's tools leave it: comments, other value types, the default value, a
// value continued over lines, a name given twice, a line nobody understands, a second key.
// %1 is the line end, %2 the accented name.
QString siteFile(const QString& nl, const QString& name)
{
    return QStringLiteral("Windows Registry Editor Version 5.00%1%1"
                          "; kept by the administration program%1"
                          "[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]%1"
                          "\"DockTimeout\"=\"10\"%1"
                          "\"Bin\"=dword:00000001%1"
                          "@=\"default\"%1"
                          "\"Multi\"=hex(7):41,00,00,00,\\%1"
                          "  00,00%1"
                          "\"Dup\"=\"first\"%1"
                          "this line means nothing here%1"
                          "\"Dup\"=\"second\"%1"
                          "\"Operator\"=\"%2\"%1"
                          "   ; indented comment%1"
                          "%1"
                          "[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\Vexa]%1"
                          "\"SupressLogin\"=\"YES\"%1")
        .arg(nl, name);
}

} // namespace

class TstRegistry : public QObject
{
    Q_OBJECT
private slots:
    void roundTripValues_data();
    void roundTripValues();
    void namesCompareCaseInsensitively();
    void missingKeyAndValue();
    void deleteValueCreatesKey();
    void rewriteIsAtomicAndKeepsOtherKeys();
    void readsExportWithRootPrefix();
    void untouchedLinesKeepTheirBytes_data();
    void untouchedLinesKeepTheirBytes();
    void everyCharacterClassRoundTrips_data();
    void everyCharacterClassRoundTrips();
    void textWithNulIsRefused();
    void parsedOncePerChangeOfTheFile();
    void valueContinuedToTheEndStaysApart_data();
    void valueContinuedToTheEndStaysApart();
    void fuzzFindingsKeepTheProperties_data();
    void fuzzFindingsKeepTheProperties();
};

void TstRegistry::roundTripValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "10";
    QTest::newRow("empty") << "";
    QTest::newRow("commas") << "a,b,,c";
    QTest::newRow("quotes") << "say \"hi\" \"";
    QTest::newRow("backslashes") << "C:\\QC\\dir\\";
    QTest::newRow("equals and brackets") << "x=\"y\"] [z";
    QTest::newRow("non-latin") << QString::fromUtf8("Größe ✓");
}

void TstRegistry::roundTripValues()
{
    QFETCH(QString, value);
    test::TempHome home;
    QVERIFY(WriteRegistryString(RegKey::Program, "Value", value));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Value"), value);
    // A second object on the same file sees it too: it went through the file.
    Registry other(home.registryPath());
    QCOMPARE(other.value(RegKey::Program, "Value").value_or("<missing>"), value);
}

void TstRegistry::namesCompareCaseInsensitively()
{
    test::TempHome home;
    QVERIFY(WriteRegistryString("Software\\Calderwick\\VX8", "DockTimeout", "12"));
    QCOMPARE(ReadRegistryString("SOFTWARE\\calderwick\\vx8", "docktimeout"), QString("12"));
    QVERIFY(WriteRegistryString("software\\CALDERWICK\\vx8", "DOCKTIMEOUT", "15"));
    QFile f(home.registryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // One key, one value, first spelling kept.
    QCOMPARE(text.count("[HKEY_LOCAL_MACHINE\\", Qt::CaseInsensitive), 1);
    QVERIFY(text.contains("\"DockTimeout\"=\"15\""));
}

void TstRegistry::missingKeyAndValue()
{
    test::TempHome home;
    QCOMPARE(ReadRegistryString(RegKey::Program, "Nothing"), QString());
    QVERIFY(WriteRegistryString(RegKey::Program, "A", "1"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Nothing"), QString());
    QVERIFY(!Registry::machine().value(RegKey::QC, "QCDir").has_value());
    QVERIFY(!Registry::machine().keyExists(RegKey::QC));
}

void TstRegistry::deleteValueCreatesKey()
{
    test::TempHome home;
    QVERIFY(DeleteRegistryValue(RegKey::Program, "NetworkVerifyInterval"));
    QVERIFY(Registry::machine().keyExists(RegKey::Program));
    QVERIFY(WriteRegistryString(RegKey::Program, "NetworkVerifyInterval", "3"));
    QVERIFY(WriteRegistryString(RegKey::Program, "Keep", "k"));
    QVERIFY(DeleteRegistryValue(RegKey::Program, "networkverifyinterval"));
    QVERIFY(!Registry::machine().value(RegKey::Program, "NetworkVerifyInterval").has_value());
    QCOMPARE(ReadRegistryString(RegKey::Program, "Keep"), QString("k"));
}

void TstRegistry::rewriteIsAtomicAndKeepsOtherKeys()
{
    test::TempHome home;
    QVERIFY(WriteRegistryString(RegKey::Database, "ServerName", "127.0.0.1"));
    QVERIFY(WriteRegistryString(RegKey::Program, "SoftwareType", "10"));
    // Another program rewrote the file between our writes: its values survive ours.
    Registry other(home.registryPath());
    QVERIFY(other.setValue(RegKey::Family, "SupressLogin", "YES"));
    QVERIFY(WriteRegistryString(RegKey::Program, "SoftwareType", "100"));
    QCOMPARE(ReadRegistryString(RegKey::Family, "SupressLogin"), QString("YES"));
    QCOMPARE(ReadRegistryString(RegKey::Database, "ServerName"), QString("127.0.0.1"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "SoftwareType"), QString("100"));
    // No temporary file or lock left next to it.
    const QStringList left = QDir(home.folder()).entryList(QDir::Files);
    QCOMPARE(left, QStringList{"registry.reg"});
}

void TstRegistry::readsExportWithRootPrefix()
{
    test::TempHome home;
    QVERIFY(home.writeFile("registry.reg", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]\r\n"
                                           "\"SoftwareType\"=\"999\"\r\n"
                                           "\"Bin\"=dword:00000001\r\n"
                                           "\"Path\"=\"C:\\\\QC\"\r\n"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "SoftwareType"), QString("999"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Path"), QString("C:\\QC"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Bin"), QString()); // only strings are kept
    QCOMPARE(ReadRegistryString(RegKey::Program, "X").size(), 0);
    QVERIFY(WriteRegistryString(RegKey::Program, "Long", QString(600, 'a')));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Long").size(), 512);
}

void TstRegistry::untouchedLinesKeepTheirBytes_data()
{
    QTest::addColumn<QString>("encoding"); // utf-8, utf-8-bom, utf-16le, windows-1252
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<bool>("finalLineEnd");
    QTest::addColumn<QString>("operatorName"); // the accented value the site's tool wrote

    const QString name = QString::fromUtf8("Müller Æther €");
    const QString unassigned = QString::fromUtf8("\u0081\u008D\u008F\u0090\u009D");
    QTest::newRow("utf-8, CRLF") << "utf-8" << "\r\n" << true << name;
    QTest::newRow("utf-8 with BOM, LF") << "utf-8-bom" << "\n" << true << name;
    QTest::newRow("utf-16le, CRLF") << "utf-16le" << "\r\n" << true << name;
    // Written by a single-byte program: not UTF-8, read as Windows-1252 and written back so.
    QTest::newRow("windows-1252, CRLF") << "windows-1252" << "\r\n" << true << name;
    QTest::newRow("windows-1252, unassigned bytes") << "windows-1252" << "\n" << true << name + unassigned;
    QTest::newRow("utf-8, no line end at the end") << "utf-8" << "\n" << false << name;
}

void TstRegistry::untouchedLinesKeepTheirBytes()
{
    QFETCH(QString, encoding);
    QFETCH(QString, lineEnd);
    QFETCH(bool, finalLineEnd);
    QFETCH(QString, operatorName);
    // The test's own encoder, independent of the one under test.
    auto encode = [&](const QString& text) {
        if (encoding == "utf-16le") {
            return utf16le(text).mid(2);
        }
        if (encoding == "windows-1252") {
            QByteArray out;
            for (QChar c : text) {
                const char16_t u = c.unicode();
                out += u == 0x20AC ? '\x80' : char(u); // the one character above 0xFF the rows use
            }
            return out;
        }
        return text.toUtf8();
    };
    const QByteArray bom = encoding == "utf-16le" ? QByteArray("\xFF\xFE")
                           : encoding == "utf-8-bom" ? QByteArray("\xEF\xBB\xBF")
                                                     : QByteArray();
    QString text = siteFile(lineEnd, operatorName);
    if (!finalLineEnd) {
        text.chop(lineEnd.size());
    }
    const QByteArray file = bom + encode(text);
    test::TempHome home;
    QVERIFY(home.writeFile("registry.reg", file));

    // What the site's tools wrote reads as they meant it.
    QCOMPARE(ReadRegistryString(RegKey::Program, "Operator"), operatorName);
    QCOMPARE(ReadRegistryString(RegKey::Program, "Dup"), QString("second"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Bin"), QString());
    QCOMPARE(ReadRegistryString(RegKey::Family, "SupressLogin"), QString("YES"));

    // Writes that change nothing leave the file alone: the start removes an obsolete value that is
    // not there and stores values as they are.
    QVERIFY(DeleteRegistryValue(RegKey::Program, "NetworkVerifyInterval"));
    QVERIFY(WriteRegistryString(RegKey::Program, "DockTimeout", "10"));
    QVERIFY(WriteRegistryString(RegKey::Program, "operator", operatorName));
    QCOMPARE(readAll(home.registryPath()), file);

    // A change rewrites one line; everything else keeps its bytes.
    QVERIFY(WriteRegistryString(RegKey::Program, "DockTimeout", "12"));
    QByteArray expected = file;
    expected.replace(encode("\"DockTimeout\"=\"10\""), encode("\"DockTimeout\"=\"12\""));
    QCOMPARE(readAll(home.registryPath()), expected);

    // A new value goes into its key, after its last value, in the file's encoding and line ends.
    const QString site = QString::fromUtf8("Größe €");
    QVERIFY(WriteRegistryString(RegKey::Program, "Site", site));
    const QByteArray operatorLine = encode("\"Operator\"=\"" + operatorName + "\"" + lineEnd);
    expected.replace(operatorLine, operatorLine + encode("\"Site\"=\"" + site + "\"" + lineEnd));
    QCOMPARE(readAll(home.registryPath()), expected);
    Registry fresh(home.registryPath());
    QCOMPARE(fresh.value(RegKey::Program, "Site").value_or("<missing>"), site);
    QCOMPARE(fresh.value(RegKey::Program, "Operator").value_or("<missing>"), operatorName);

    // Deleting a name given twice removes both lines, so that the first does not come back; the
    // line between them stays.
    QVERIFY(DeleteRegistryValue(RegKey::Program, "Dup"));
    QVERIFY(!fresh.value(RegKey::Program, "Dup").has_value());
    expected.replace(encode("\"Dup\"=\"first\"" + lineEnd), QByteArray());
    expected.replace(encode("\"Dup\"=\"second\"" + lineEnd), QByteArray());
    QCOMPARE(readAll(home.registryPath()), expected);

    // A new key goes at the end, after a blank line, the last line given its line end.
    QVERIFY(WriteRegistryString(RegKey::QC, "QCDir", "/qc"));
    if (!finalLineEnd) {
        expected += encode(lineEnd);
    }
    expected += encode(lineEnd + "[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8\\QC]" + lineEnd + "\"QCDir\"=\"/qc\"" +
                       lineEnd);
    QCOMPARE(readAll(home.registryPath()), expected);
}

void TstRegistry::everyCharacterClassRoundTrips_data()
{
    QTest::addColumn<QByteArray>("file"); // what the file holds before
    QTest::addColumn<QString>("value");

    const QByteArray utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]\r\n"
                            "\"Before\"=\"b\"\r\n";
    const QByteArray cp1252 = utf8 + "\"Accent\"=\"caf\xE9\"\r\n";
    const QList<QPair<const char*, QString>> values = {
        {"LF", "one\ntwo"},
        {"CR", "one\rtwo"},
        {"CRLF at the end", "text\r\n"},
        {"a value that looks like lines", "x\"\r\n\"Injected\"=\"1\"\r\n[HKEY_LOCAL_MACHINE\\Software\\Evil]\r\n"},
        {"tab", "a\tb\t"},
        {"other controls", QString::fromUtf8("\x01\x1b[0m\x7f")},
        {"C1 control", QString(QChar(0x85)) + "next"},
        {"quotes and backslashes", "\\\"\\\\\"\"\\"},
        {"trailing backslash", "C:\\QC\\"},
        {"blanks at both ends", "  padded  "},
        {"latin-1", QString::fromUtf8("Größe ÿ")},
        {"windows-1252 only", QString::fromUtf8("€ “quoted” — Œ")},
        {"beyond any code page", QString::fromUtf8("Σ ✓ 漢字")},
        {"surrogate pair", QString::fromUtf8("gas 🔥")},
        {"lone surrogate", QString(QChar(0xD800)) + "x"},
        {"empty", ""},
    };
    for (const auto& [label, text] : values) {
        QTest::addRow("utf-8 file, %s", label) << utf8 << text;
        QTest::addRow("windows-1252 file, %s", label) << cp1252 << text;
    }
}

void TstRegistry::everyCharacterClassRoundTrips()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, value);
    test::TempHome home;
    QVERIFY(home.writeFile("registry.reg", file));
    QVERIFY(WriteRegistryString(RegKey::Program, "Value", value));
    // Through the file, as the next start reads it.
    Registry fresh(home.registryPath());
    QCOMPARE(fresh.value(RegKey::Program, "Value").value_or("<missing>"), value);
    // Further writes keep it, and its text made no value or key of its own.
    QVERIFY(WriteRegistryString(RegKey::Program, "After", "a"));
    QVERIFY(WriteRegistryString(RegKey::Family, "Other", "o"));
    Registry again(home.registryPath());
    QCOMPARE(again.value(RegKey::Program, "Value").value_or("<missing>"), value);
    QCOMPARE(again.value(RegKey::Program, "Before").value_or("<missing>"), QString("b"));
    QCOMPARE(again.value(RegKey::Program, "After").value_or("<missing>"), QString("a"));
    QVERIFY(!again.value(RegKey::Program, "Injected").has_value());
    QVERIFY(!again.keyExists("Software\\Evil"));
    if (file.contains("caf\xE9")) {
        QCOMPARE(again.value(RegKey::Program, "Accent").value_or("<missing>"), QString::fromUtf8("café"));
    }
    const QList<Registry::Key> keys = again.document()->keys();
    QCOMPARE(keys.size(), 2);
    QCOMPARE(keys.first().values.size(), file.contains("caf\xE9") ? 4 : 3);
}

void TstRegistry::textWithNulIsRefused()
{
    test::TempHome home;
    QVERIFY(WriteRegistryString(RegKey::Program, "Value", "kept"));
    const QByteArray before = readAll(home.registryPath());
    QVERIFY(!WriteRegistryString(RegKey::Program, "Value", QString("cut") + QChar(0) + "here"));
    QCOMPARE(readAll(home.registryPath()), before);
    QCOMPARE(ReadRegistryString(RegKey::Program, "Value"), QString("kept"));
}

void TstRegistry::parsedOncePerChangeOfTheFile()
{
    test::TempHome home;
    QByteArray file = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]\n";
    for (int i = 0; i < 2000; ++i) {
        file += "\"Value" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i * 7) + "\"\n";
    }
    QVERIFY(home.writeFile("registry.reg", file));

    const quint64 start = RegistryDocument::parseCount();
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(ReadRegistryString(RegKey::Program, "Value" + QString::number(i)), QString::number(i * 7));
    }
    QCOMPARE(RegistryDocument::parseCount() - start, quint64(1));

    // Another program rewrites the file in place, same size, at once: the next read sees it.
    QByteArray changed = file;
    changed.replace("\"Value5\"=\"35\"", "\"Value5\"=\"53\"");
    QVERIFY(home.writeFile("registry.reg", changed));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Value5"), QString("53"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Value6"), QString("42"));
    QCOMPARE(RegistryDocument::parseCount() - start, quint64(2));

    // A write of ours is one more change.
    QVERIFY(WriteRegistryString(RegKey::Program, "Value7", "x"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Value7"), QString("x"));
    QCOMPARE(ReadRegistryString(RegKey::Program, "Value8"), QString("56"));
    QCOMPARE(RegistryDocument::parseCount() - start, quint64(3));
}

// A value whose data goes on over lines ending in a backslash up to the end of the file: what an
// edit appends after it (a value of its key, a new key) is a line of its own, not more of its data.
void TstRegistry::valueContinuedToTheEndStaysApart_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]\r\n\"DockTimeout\"=\"10\"\r\n";
    QTest::newRow("hex(7), last line ends in a backslash") << head + "\"Multi\"=hex(7):41,00,\\\r\n  00,0\\\r\n";
    QTest::newRow("no line end after the backslash") << head + "\"Multi\"=hex(7):41,00,\\\r\n  00,0\\";
    QTest::newRow("after a malformed line") << head + "\"Bad\"-\"1\"\"d\"\r\n\"Multi\"=hex(7):41,00,\\\r\n";
    QTest::newRow("a string in hex(1)") << head + "\"Text\"=hex(1):41,00,\\\n  42,00,\\\n";
    QTest::newRow("LF only") << QByteArray(head).replace("\r\n", "\n") + "\"Multi\"=hex(7):41,00,\\\n";
    QTest::newRow("UTF-16") << utf16le(QString::fromLatin1(head + "\"Multi\"=hex(7):41,00,\\\r\n  00,00,\\\r\n"));
}

void TstRegistry::valueContinuedToTheEndStaysApart()
{
    QFETCH(QByteArray, file);
    const RegistryDocument doc(file);
    const std::optional<QString> text = doc.value("Software\\Calderwick\\VX8", "Text");
    QByteArray out;
    // A new value of the key.
    QCOMPARE(doc.setValue("Software\\Calderwick\\VX8", "Added", "a", out), RegistryDocument::Edit::Changed);
    RegistryDocument after(out);
    QCOMPARE(after.value("Software\\Calderwick\\VX8", "Added").value_or("<missing>"), QString("a"));
    QCOMPARE(after.value("Software\\Calderwick\\VX8", "DockTimeout").value_or("<missing>"), QString("10"));
    QCOMPARE(after.value("Software\\Calderwick\\VX8", "Text"), text);
    // A new key, by a value and by a delete.
    QCOMPARE(after.setValue("Software\\Calderwick\\Vexa", "SupressLogin", "YES", out),
             RegistryDocument::Edit::Changed);
    QCOMPARE(RegistryDocument(out).value("Software\\Calderwick\\Vexa", "SupressLogin").value_or("<missing>"),
             QString("YES"));
    QCOMPARE(doc.deleteValue("Software\\Calderwick\\FennraII", "x", out), RegistryDocument::Edit::Changed);
    QVERIFY(RegistryDocument(out).keyExists("Software\\Calderwick\\FennraII"));
    // The bytes before the edit stay as they were.
    QVERIFY(out.startsWith(file.left(file.size() - 1)));
}

// Every input the settings-file fuzzer broke a property with (common/fuzz/regressions/registry),
// with each of the edits its first byte can pick.
void TstRegistry::fuzzFindingsKeepTheProperties_data()
{
    QTest::addColumn<QByteArray>("input");
    const QDir dir(qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + "/common/fuzz/regressions/registry");
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    QVERIFY2(!files.isEmpty(), qPrintable(dir.path() + " holds no inputs"));
    for (const QString& name : files) {
        const QByteArray input = readAll(dir.filePath(name));
        for (int edit = 0; edit < 6; ++edit) {
            QByteArray variant = input;
            variant[0] = char(edit);
            QTest::addRow("%s, edit %d%s", qPrintable(name), edit, edit == quint8(input[0]) ? " (as found)" : "")
                << variant;
        }
    }
}

void TstRegistry::fuzzFindingsKeepTheProperties()
{
    QFETCH(QByteArray, input);
    const QString broken = fuzz::BrokenRegistryProperty(input);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

QTEST_GUILESS_MAIN(TstRegistry)
#include "tst_registry.moc"
