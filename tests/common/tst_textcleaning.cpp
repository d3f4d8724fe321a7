/*
 * Checks that CleanText drops every character except the space, the exclamation mark, codes 35 to
 * 39, codes 44 to 57 and the ASCII letters. It also checks that CleanText then trims the ends and
 * returns the given default when nothing is left. cleanText runs each row of the cleanText_data
 * table. everyCharacterCode needs no table and walks all codes from 0 to 255 against the same kept
 * ranges.
 */
#include "common/TextCleaning.h"

#include <QtTest>

using namespace vx8;

class TstTextCleaning : public QObject
{
    Q_OBJECT
private slots:
    void cleanText_data();
    void cleanText();
    void everyCharacterCode();
};

void TstTextCleaning::cleanText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lot number kept") << "Lot 123-A/7"
                                     << " "
                                     << "Lot 123-A/7";
    // Only the outer blanks go; the comma and full stop inside the text are in the kept range 44
    // to 57.
    QTest::newRow("trimmed") << "  PO,55.  "
                             << " "
                             << "PO,55.";
    QTest::newRow("inner blanks kept") << "a  b"
                                       << " "
                                       << "a  b";
    QTest::newRow("kept punctuation") << "!#$%&'"
                                      << " "
                                      << "!#$%&'";
    QTest::newRow("comma to nine") << ",-./0123456789"
                                   << " "
                                   << ",-./0123456789";
    QTest::newRow("double quote dropped") << "a\"b"
                                          << " "
                                          << "ab";
    QTest::newRow("40 to 43 dropped") << "a()*+b"
                                      << " "
                                      << "ab";
    QTest::newRow("58 to 64 dropped") << "a:;<=>?@b"
                                      << " "
                                      << "ab";
    QTest::newRow("91 to 96 dropped") << "a[\\]^_`b"
                                      << " "
                                      << "ab";
    // The string is split after the escape for code 127 because "\x7fb" would read b as a further
    // hex digit.
    QTest::newRow("123 to 127 dropped") << QString::fromLatin1("a{|}~\x7f"
                                                               "b")
                                        << " "
                                        << "ab";
    // Tab, carriage return, line feed and code 1 are all dropped, so the space is the only blank
    // that survives cleaning.
    QTest::newRow("control characters dropped") << "a\tb\r\nc\x01"
                                                << " "
                                                << "abc";
    QTest::newRow("non-ASCII letters dropped") << QString::fromUtf8("Gr\u00F6\u00DFe \u2713") << " "
                                               << "Gre";
    // The accented letter is dropped first, leaving two blanks that trim to nothing, so the
    // default is returned: the emptiness check comes after cleaning.
    QTest::newRow("blank only after cleaning") << QString::fromUtf8(" \u00E9 ") << "N/A"
                                               << "N/A";
    QTest::newRow("empty gives default") << ""
                                         << "N/A"
                                         << "N/A";
    // The default here is a single blank and is returned as given, untrimmed.
    QTest::newRow("everything dropped") << "***"
                                        << " "
                                        << " ";
    // The parentheses go before trimming: " (x) " becomes "  x  " and then "x", so the default "d"
    // is never used.
    QTest::newRow("dropped characters inside blanks") << " (x) "
                                                      << "d"
                                                      << "x";
    // The apostrophe (39) is kept while the semicolon (59) is dropped.
    QTest::newRow("quote and semicolon") << "'; DROP"
                                         << " "
                                         << "' DROP";
}

void TstTextCleaning::cleanText()
{
    QFETCH(QString, text);
    QFETCH(QString, defaultText);
    QFETCH(QString, expected);
    QCOMPARE(CleanText(text, defaultText), expected);
}

// Every character code 0..255 between two letters: kept exactly when it is in one of the kept ranges.
void TstTextCleaning::everyCharacterCode()
{
    // Each code sits between a and b, so trimming cannot remove it; code 32 gives "a b", which
    // must come back unchanged.
    for (int code = 0; code < 256; ++code) {
        const bool kept = code == 32 || code == 33 || (code >= 35 && code <= 39) ||
                          (code >= 44 && code <= 57) || (code >= 65 && code <= 90) ||
                          (code >= 97 && code <= 122);
        const QChar c = QChar(char16_t(code));
        const QString text = QStringLiteral("a") + c + QStringLiteral("b");
        const QString expected = kept ? text : QStringLiteral("ab");
        // The code number is the failure message, so a failing run names the character that was
        // handled wrongly.
        QVERIFY2(CleanText(text, QStringLiteral("-")) == expected, qPrintable(QString::number(code)));
    }
}

QTEST_GUILESS_MAIN(TstTextCleaning)
#include "tst_textcleaning.moc"
