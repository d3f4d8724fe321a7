// Every program of the project (programs.txt, written by the build) asked for --help and --version
// as a user on a machine without a display would: in an empty folder, with its home, settings and
// program folder pointing into that folder. Each prints its text, ends with 0 and leaves the folder
// empty. The benchmarks with windows run on such a machine too (drawn off screen).
#include "Version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// NAME -> built file, from the build's list.
QMap<QString, QString> programs()
{
    // A missing or unreadable list gives an empty map, so the data-driven tests get no rows and
    // only everyProgramIsListed fails. Duplicate names keep the last path, because QMap::insert
    // replaces.
    QMap<QString, QString> list;
    QFile f(qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/programs.txt"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // A trailing newline yields a last empty line with one field, which the size check drops
        // along with any malformed line.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 2) {
                list.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
            }
        }
    }
    return list;
}

// The environment of a user without a display: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, and
// every folder a program might write to inside root.
QProcessEnvironment noDisplayEnvironment(const QString& root)
{
    // The environment starts empty, so the display variables are absent because they are never
    // inserted, not because they are removed.
    QProcessEnvironment env;
    // PATH is carried over so commands the child runs by name are found, such as sh and ip under
    // unshare.
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // None of these folders is created beforehand, so whatever a program makes through them
    // appears under root and is reported by leftBehind.
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("VX8_HOME"), root + QStringLiteral("/program"));
    env.insert(QStringLiteral("VX8_REGISTRY"), root + QStringLiteral("/registry.reg"));
    return env;
}

bool privateNetworkAvailable()
{
    // The static lambda runs once per test process and its answer is reused. A failed start, a
    // timeout after 10 s, a crash or a nonzero exit all give false.
    static const bool ok = [] {
        QProcess p;
        p.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("ip link set lo up")});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return ok;
}

QStringList leftBehind(const QString& folder)
{
    QStringList found;
    // This lists every entry below the folder, hidden and system ones included, as full paths. An
    // empty list means the folder is untouched.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

} // namespace

class TstProgramOptions : public QObject
{
    Q_OBJECT
private slots:
    void everyProgramIsListed_data();
    void everyProgramIsListed();
    void answersWithoutDisplayOrFiles_data();
    void answersWithoutDisplayOrFiles();
    void benchmarksRunWithoutDisplay_data();
    void benchmarksRunWithoutDisplay();
};

void TstProgramOptions::everyProgramIsListed_data()
{
    QTest::addColumn<QString>("name");
    // These fixed names must appear in programs.txt, so a shortened list cannot silently remove
    // rows from the other tests.
    for (const char* name : {"vx8", "vx8-docksim", "vx8-dockdefs", "vx8-dbsettings", "vx8-firmware-files"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void TstProgramOptions::everyProgramIsListed()
{
    QFETCH(QString, name);
    const QMap<QString, QString> list = programs();
    // On failure this prints the names that were found.
    QVERIFY2(list.contains(name), qPrintable(QStringList(list.keys()).join(u' ')));
    QVERIFY2(QFileInfo(list.value(name)).isExecutable(), qPrintable(list.value(name)));
}

void TstProgramOptions::answersWithoutDisplayOrFiles_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected"); // a regular expression the whole output matches
    // With a major, minor and release of 2, 4 and 1, this gives 2\.4\.1\.[0-9]+\n, which accepts
    // any build number.
    const QString version = QStringLiteral("%1\\.%2\\.%3\\.[0-9]+\\n")
                                .arg(vx8::VersionMajor)
                                .arg(vx8::VersionMinor)
                                .arg(vx8::VersionRelease);
    const QMap<QString, QString> list = programs();
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        const QString name = it.key();
        // (?s) lets . cross lines. The usage line may show the program with a directory in front,
        // and the -h and -v lines must follow in that order.
        const QString help = QStringLiteral("(?s)^Usage: (\\S*/)?") + QRegularExpression::escape(name) +
                             QStringLiteral("\\b.*\\n\\s+-h, --help\\b.*\\n\\s+-v, --version\\b.*$");
        // Anchored at both ends and ending in \n, so the whole output must be exactly one line:
        // the name, a space and the version.
        const QString versionLine = QStringLiteral("^") + QRegularExpression::escape(name) + u' ' + version + u'$';
        QTest::newRow(qPrintable(name + QStringLiteral(" --help"))) << it.value() << QStringList{QStringLiteral("--help")} << help;
        QTest::newRow(qPrintable(name + QStringLiteral(" -h"))) << it.value() << QStringList{QStringLiteral("-h")} << help;
        QTest::newRow(qPrintable(name + QStringLiteral(" --version"))) << it.value() << QStringList{QStringLiteral("--version")} << versionLine;
        QTest::newRow(qPrintable(name + QStringLiteral(" -v"))) << it.value() << QStringList{QStringLiteral("-v")} << versionLine;
        // Before the arguments it would otherwise act on.
        QTest::newRow(qPrintable(name + QStringLiteral(" --help FILE"))) << it.value()
                                                                  << QStringList{QStringLiteral("--help"), QStringLiteral("out.db")} << help;
    }
}

void TstProgramOptions::answersWithoutDisplayOrFiles()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // Each row gets its own fresh folder, which is removed when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QProcess p;
    p.setProcessEnvironment(noDisplayEnvironment(root));
    // With root as the working directory, a relative argument such as out.db would be created
    // inside root and caught below.
    p.setWorkingDirectory(root);
    p.start(program, args);
    QVERIFY2(p.waitForFinished(30000), qPrintable(p.errorString()));
    // Output is read only after the process has ended, so all of it is already buffered.
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err)));
    QVERIFY2(QRegularExpression(expected).match(out).hasMatch(), qPrintable(out));
    // Standard error must stay empty as well, which also rules out warnings such as messages about
    // a missing display.
    QVERIFY2(err.isEmpty(), qPrintable(err));
    const QStringList left = leftBehind(root);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
}

void TstProgramOptions::benchmarksRunWithoutDisplay_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("fixedPorts"); // uses the docks' fixed ports: in a network namespace
    QTest::addColumn<QString>("expected");
    // The shortest run of each.
    QTest::newRow("bench_listening") << "bench_listening" << QStringList{} << false << "listening round over 16 docks";
    // The expected texts are matched as plain substrings of standard output, not as regular
    // expressions.
    QTest::newRow("bench_testcycle") << "bench_testcycle" << QStringList{"1", "1", "0.01"} << false
                                     << "1 docks: mean cycle";
    QTest::newRow("bench_dockstartup") << "bench_dockstartup" << QStringList{"--docks", "1"} << true
                                       << " 1 docks: ";
}

void TstProgramOptions::benchmarksRunWithoutDisplay()
{
    QFETCH(QString, bench);
    QFETCH(QStringList, args);
    QFETCH(bool, fixedPorts);
    QFETCH(QString, expected);
    const QString program = qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/bench/") + bench;
    if (!QFileInfo::exists(program)) {
        QSKIP("the benchmarks are not built (VX8_BUILD_BENCH=OFF)");
    }
    // The namespace check runs only for benchmarks that need fixed ports.
    if (fixedPorts && !privateNetworkAvailable()) {
        QSKIP("needs a network namespace of its own (unshare -n)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess p;
    p.setProcessEnvironment(noDisplayEnvironment(dir.path()));
    p.setWorkingDirectory(dir.path());
    if (fixedPorts) {
        // unshare -n starts sh in a network namespace of its own. The script brings up loopback,
        // then execs the benchmark: $0 is program, "$@" the remaining args. Because of exec, the
        // exit code checked is the benchmark's own.
        p.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                      QStringLiteral("ip link set lo up && exec \"$0\" \"$@\""), program} +
                                               args);
    } else {
        p.start(program, args);
    }
    QVERIFY2(p.waitForFinished(120000), qPrintable(p.errorString()));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err)));
    // Unlike the help test, standard error may contain text here; it is only added to the failure
    // message.
    QVERIFY2(out.contains(expected), qPrintable(out + err));
}

// The test runs under a QCoreApplication; the children get no display through the environment
// built above.
QTEST_GUILESS_MAIN(TstProgramOptions)
#include "tst_programoptions.moc"
