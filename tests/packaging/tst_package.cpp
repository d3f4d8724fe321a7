// The Debian package as scripts/package builds it from this build tree (the built programs, no
// second build), unpacked with dpkg -x into a temporary root: its control fields, the files it
// installs, a manual page and --version/--help for every program in it, run from that root, and the
// installed layout the unpacked program finds (the machine's folder, the package's shared data, a
// first start on a new folder).
#include "Version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Result of one child process. Code stays -1 when the process did not end normally, so any check
// for code 0 fails on a timeout, a crash or a failed start.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Starts the program and waits up to ms (two minutes by default) for it to end, with an optional
// working folder. Both streams are read only after it ends. The helper returns at once; callers
// judge the result themselves.
Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        const QString& cwd = {}, int ms = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty()) {
        p.setWorkingDirectory(cwd);
    }
    p.start(program, args);
    Run r;
    // waitForFinished also returns false when the program could not be started, so a missing tool
    // lands here too, with errorString saying why. The process is then killed and given five more
    // seconds.
    if (!p.waitForFinished(ms)) {
        r.err = QStringLiteral("did not end: ") + p.errorString();
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash counts as -1 even though QProcess still reports some exit code.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Reads programs.txt from the build folder and keeps the text before the first tab of each line.
// Lines without a tab are skipped, and a missing file gives an empty list. The order is the
// file's, and everyProgramIsInThePackage compares it with a name-sorted list, so the file must
// list names in that order.
QStringList builtPrograms()
{
    QStringList names;
    QFile f(qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/programs.txt"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.contains('\t')) {
                names << QString::fromUtf8(line.left(line.indexOf('\t')));
            }
        }
    }
    return names;
}

// Tries once, in a new network namespace, to bring the loopback link up. The answer is cached in a
// function-local static for the whole test run. It is false when unshare is missing, is refused,
// fails, or takes over ten seconds.
bool privateNetworkAvailable()
{
    static const bool ok = [] {
        QProcess p;
        p.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("ip link set lo up")});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return ok;
}

// A user without a display, HOME and the rest inside folder.
QProcessEnvironment userEnvironment(const QString& folder)
{
    // The environment starts empty, so nothing else from the test's own environment reaches the
    // program. PATH is kept so it can still find tools. The home and runtime folders are only
    // named, not created.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    return env;
}

// Gives an empty array when the file cannot be opened. That is why callers check that a file
// exists before they compare contents.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QtTest runs initTestCase first. It builds and unpacks the package once. Then, for each test in
// declared order, it runs the _data function and then the test. They all read m_deb, m_root and
// m_version.
class TstPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void installsItsFiles_data();
    void installsItsFiles();
    void changelogNamesThisVersion();
    void desktopEntryIsValid();
    void everyProgramIsInThePackage();
    void programsRunFromThePackage_data();
    void programsRunFromThePackage();
    void manualPageForEveryProgram_data();
    void manualPageForEveryProgram();
    void installedProgramFindsTheMachineFolder();
    void firstStartFromThePackage();

private:
    // Holds the .deb, the unpacked root and the test folders. It is removed when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    // Path of the built package file.
    QString m_deb;
    // Folder the package's files were unpacked into; paths inside it mirror the installed ones.
    QString m_root;
    // Version as the built vx8 reports it, four dot-separated numbers.
    QString m_version;
};

void TstPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The version the built program reports is the package's.
    const Run v = run(qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/app/vx8"), {QStringLiteral("--version")});
    QCOMPARE(v.code, 0);
    m_version = v.out.section(u' ', 1).trimmed();
    // The first three numbers must be the ones Version.h defines. The fourth may be any run of
    // digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1\\.%2\\.%3\\.[0-9]+$").arg(vx8::VersionMajor).arg(vx8::VersionMinor).arg(vx8::VersionRelease))
                 .match(m_version)
                 .hasMatch(),
             qPrintable(v.out));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the script at this build tree so that, with --no-build, it packages the programs
    // already built.
    env.insert(QStringLiteral("VX8_BUILD_DIR"), qEnvironmentVariable("VX8_TEST_BINARY_DIR"));
    // Allowed eight minutes, longer than the default, because the script assembles and compresses
    // the whole package.
    const Run p = run(qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + QStringLiteral("/scripts/package"),
                      {QStringLiteral("--no-deps"), QStringLiteral("--no-build"), QStringLiteral("--no-lintian"),
                       QStringLiteral("--output"), m_dir.path()},
                      env, {}, 480000);
    QVERIFY2(p.code == 0, qPrintable(p.out + p.err));
    // The expected name is vx8_<version>_amd64.deb. On failure, the message lists what the output
    // folder does hold.
    m_deb = m_dir.path() + QStringLiteral("/vx8_") + m_version + QStringLiteral("_amd64.deb");
    QVERIFY2(QFileInfo::exists(m_deb), qPrintable(p.out + QDir(m_dir.path()).entryList().join(u' ')));

    m_root = m_dir.path() + QStringLiteral("/root");
    // dpkg-deb -x only extracts the files; no maintainer script runs, so nothing outside m_root
    // changes.
    const Run x = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
    QVERIFY2(x.code == 0, qPrintable(x.err));
}

void TstPackage::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected"); // a regular expression the field's value matches
    QTest::newRow("Package") << "Package" << "^vx8$";
    QTest::newRow("Architecture") << "Architecture" << "^amd64$";
    // A name, one space, then an address in angle brackets with exactly one @ and no spaces.
    QTest::newRow("Maintainer") << "Maintainer" << "^[^<>]+ <[^@ ]+@[^@ ]+>$";
    QTest::newRow("Section") << "Section" << "^science$";
    // A summary line and an extended description.
    QTest::newRow("Description") << "Description" << "^test station for Kor7 gas detectors.*\\n .*Kor7 gas detector placed";
    // From dpkg-shlibdeps: the libraries the programs link.
    QTest::newRow("Depends Qt") << "Depends" << "\\blibqt6core6 \\(>= 6\\.";
    // Several rows test Depends. Each one looks for one package anywhere in the field's value.
    QTest::newRow("Depends Qt widgets") << "Depends" << "\\blibqt6widgets6\\b";
    QTest::newRow("Depends libpqxx") << "Depends" << "\\blibpqxx-[0-9.]+\\b";
    QTest::newRow("Depends libusb") << "Depends" << "\\blibusb-1\\.0-0 \\(>=";
    QTest::newRow("Depends libc") << "Depends" << "\\blibc6 \\(>= 2\\.";
    // What the programs load at run time.
    QTest::newRow("Depends platform plugin") << "Depends" << "\\bqt6-qpa-plugins\\b";
    QTest::newRow("Depends SQLite driver") << "Depends" << "\\blibqt6sql6-sqlite\\b";
    QTest::newRow("Depends adduser") << "Depends" << "\\badduser\\b";
}

void TstPackage::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // dpkg-deb -f prints the field's value. A multi-line Description continues on lines that begin
    // with a space, which is why its pattern has "\n ". DotMatchesEverythingOption lets .* run
    // across those lines.
    const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, field});
    QCOMPARE(r.code, 0);
    const QString value = r.out.trimmed();
    QVERIFY2(QRegularExpression(expected, QRegularExpression::DotMatchesEverythingOption).match(value).hasMatch(),
             qPrintable(field + QStringLiteral(": ") + value));
}

void TstPackage::installsItsFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sameAs"); // the source file it is a copy of, or empty
    const QString src = qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + u'/';
    QTest::newRow("gas setup file") << "usr/share/vx8/VX8GasSetup.ini" << src + "gasconfig/VX8GasSetup.ini";
    QTest::newRow("certificate picture") << "usr/share/vx8/company.png" << src + "records/resources/company.png";
    QTest::newRow("fault sound") << "usr/share/vx8/Sounds/Fault.wav" << src + "packaging/sounds/Fault.wav";
    QTest::newRow("schema") << "usr/share/vx8/db/schema.sql" << src + "db/schema.sql";
    QTest::newRow("scenario") << "usr/share/vx8/scenarios/test-cycle.json" << src + "sim/scenarios/test-cycle.json";
    QTest::newRow("desktop entry") << "usr/share/applications/vx8.desktop" << src + "packaging/vx8.desktop";
    QTest::newRow("scalable icon") << "usr/share/icons/hicolor/scalable/apps/vx8.svg" << src + "packaging/icons/vx8.svg";
    // One row per size. For example, "16" checks usr/share/icons/hicolor/16x16/apps/vx8.png
    // against packaging/icons/vx8-16.png.
    for (const char* size : {"16", "22", "24", "32", "48", "64", "128", "256"}) {
        const QString s = QString::fromLatin1(size);
        QTest::newRow(qPrintable(QStringLiteral("icon ") + s))
            << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/vx8.png").arg(s) << src + QStringLiteral("packaging/icons/vx8-%1.png").arg(s);
    }
    QTest::newRow("copyright") << "usr/share/doc/vx8/copyright" << src + "packaging/debian/copyright";
    // Compressed when the package is made, so only its presence and mode are checked here.
    // changelogNamesThisVersion checks its text.
    QTest::newRow("changelog") << "usr/share/doc/vx8/changelog.gz" << QString();
}

void TstPackage::installsItsFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, sameAs);
    const QString file = m_root + u'/' + path;
    // Checked before the byte comparison, since two unreadable files would both read as empty and
    // compare equal.
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    if (!sameAs.isEmpty()) {
        QVERIFY2(readFile(file) == readFile(sameAs), qPrintable(path + QStringLiteral(" differs from ") + sameAs));
    }
    // Everything belongs to root in the archive and can be read by anyone.
    QVERIFY(QFileInfo(file).permissions() & QFileDevice::ReadOther);
}

void TstPackage::changelogNamesThisVersion()
{
    // Decompresses to standard output, leaving the unpacked file untouched.
    const Run r = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), m_root + QStringLiteral("/usr/share/doc/vx8/changelog.gz")});
    QCOMPARE(r.code, 0);
    // The first entry must name exactly the version the built program reports.
    QVERIFY2(r.out.startsWith(QStringLiteral("vx8 (") + m_version + QStringLiteral(") unstable; urgency=medium\n")), qPrintable(r.out));
    // The file must end with the trailer line: " -- name <address>", two spaces, then a date such
    // as "Mon, 3 Feb 2025 10:00:00 +0000", then a final newline.
    QVERIFY2(QRegularExpression(QStringLiteral("\\n -- [^<]+ <[^>]+>  \\w{3}, \\d{1,2} \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\n$"))
                 .match(r.out)
                 .hasMatch(),
             qPrintable(r.out));
}

void TstPackage::desktopEntryIsValid()
{
    const QString entry = m_root + QStringLiteral("/usr/share/applications/vx8.desktop");
    const Run r = run(QStringLiteral("desktop-file-validate"), {entry});
    // Any output fails the test as well as a non-zero exit, so warnings count too.
    QVERIFY2(r.code == 0 && r.out.isEmpty(), qPrintable(r.out + r.err));
    const QString text = QString::fromUtf8(readFile(entry));
    // The program and the icon it names are in the package.
    QVERIFY(text.contains(QStringLiteral("\nExec=vx8\n")));
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/usr/bin/vx8")));
    QVERIFY(text.contains(QStringLiteral("\nIcon=vx8\n")));
}

void TstPackage::everyProgramIsInThePackage()
{
    const QStringList built = builtPrograms();
    QVERIFY(built.contains(QStringLiteral("vx8")));
    // Sorted by name. QCOMPARE on lists is order-sensitive, so both the set of names and their
    // order must agree.
    const QStringList packaged = QDir(m_root + QStringLiteral("/usr/bin")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(packaged, built);
}

void TstPackage::programsRunFromThePackage_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    // Rows come from the unpacked package, which exists because initTestCase runs before any _data
    // function.
    for (const QString& name : QDir(m_root + QStringLiteral("/usr/bin")).entryList(QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(name + QStringLiteral(" --version"))) << name << "--version";
        QTest::newRow(qPrintable(name + QStringLiteral(" --help"))) << name << "--help";
    }
}

void TstPackage::programsRunFromThePackage()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    // A fresh empty folder per row serves as the working folder and holds HOME and
    // XDG_RUNTIME_DIR. The final check requires it to still be empty, so neither option may write
    // any file.
    QTemporaryDir cwd;
    const QString file = m_root + QStringLiteral("/usr/bin/") + program;
    QVERIFY(QFileInfo(file).isExecutable());
    const Run r = run(file, {option}, userEnvironment(cwd.path()), cwd.path());
    QVERIFY2(r.code == 0, qPrintable(QString::number(r.code) + u' ' + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    if (option == QLatin1String("--version")) {
        QCOMPARE(r.out, program + u' ' + m_version + u'\n');
    } else {
        // The name may follow a path, so both "Usage: vx8 [options]" and "Usage:
        // /tmp/x/usr/bin/vx8 [options]" match. The name is escaped in case it holds regex
        // characters.
        QVERIFY2(QRegularExpression(QStringLiteral("^Usage: (\\S*/)?") + QRegularExpression::escape(program) + QStringLiteral("\\b"))
                     .match(r.out)
                     .hasMatch(),
                 qPrintable(r.out));
    }
    // Stripped: no debugging sections in the installed program.
    const Run sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), file});
    // When readelf is absent or fails, the stripping check is skipped rather than failed.
    if (sections.code == 0) {
        QVERIFY2(!sections.out.contains(QStringLiteral(".debug_info")), qPrintable(program));
    }
    QVERIFY2(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), qPrintable(program));
}

void TstPackage::manualPageForEveryProgram_data()
{
    QTest::addColumn<QString>("program");
    for (const QString& name : QDir(m_root + QStringLiteral("/usr/bin")).entryList(QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void TstPackage::manualPageForEveryProgram()
{
    QFETCH(QString, program);
    const QString page = m_root + QStringLiteral("/usr/share/man/man1/") + program + QStringLiteral(".1.gz");
    QVERIFY2(QFileInfo::exists(page), qPrintable(page + QStringLiteral(" missing: write packaging/man/") + program + QStringLiteral(".1")));
    const Run r = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), page});
    QCOMPARE(r.code, 0);
    QString escaped = program;
    // Manual pages write a hyphen as \-. For example, vx8-dbsettings must appear as
    // "vx8\-dbsettings \- " under .SH NAME.
    escaped.replace(u'-', QStringLiteral("\\-"));
    QVERIFY2(r.out.contains(QStringLiteral(".SH NAME\n") + escaped + QStringLiteral(" \\- ")), qPrintable(r.out.left(300)));
    QVERIFY2(r.out.contains(QStringLiteral(".SH SYNOPSIS\n")), qPrintable(program));
    // Every option the program's help names is in its page.
    const Run help = run(m_root + QStringLiteral("/usr/bin/") + program, {QStringLiteral("--help")},
                         userEnvironment(m_dir.path()));
    // Takes the long option at the start of each indented help line, with an optional short form
    // before it. For example, "  -p, --port <n>" yields "--port".
    const QRegularExpression option(QStringLiteral("(?m)^\\s+(?:-\\w, )?(--[a-z][a-z-]*)"));
    for (auto it = option.globalMatch(help.out); it.hasNext();) {
        QString name = it.next().captured(1);
        if (name == QLatin1String("--help-all")) {
            continue; // Qt's own
        }
        // Each hyphen is escaped the way the page writes it. For example, "--port" becomes
        // "\-\-port".
        name.replace(u'-', QStringLiteral("\\-"));
        QVERIFY2(r.out.contains(name), qPrintable(program + QStringLiteral(": ") + name + QStringLiteral(" not in the manual page")));
    }
}

void TstPackage::installedProgramFindsTheMachineFolder()
{
    // Run from the unpacked root, the program is an installed one: the machine's folder and the
    // package's shared data beside it (its --help says so, touching neither).
    const Run r = run(m_root + QStringLiteral("/usr/bin/vx8"), {QStringLiteral("--help")}, userEnvironment(m_dir.path()));
    QCOMPARE(r.code, 0);
    // Each expected line includes its padding and newline, so the label and value must match
    // exactly.
    QVERIFY2(r.out.contains(QStringLiteral("program folder  /var/lib/vx8/\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("settings file   /var/lib/vx8/registry.reg\n")), qPrintable(r.out));
    // Compared with the canonical form of the root, so a temporary folder reached through a
    // symbolic link still matches.
    QVERIFY2(r.out.contains(QStringLiteral("shared data     ") + QDir(m_root).canonicalPath() + QStringLiteral("/usr/share/vx8/\n")),
             qPrintable(r.out));
}

void TstPackage::firstStartFromThePackage()
{
    // A new program folder named by VX8_HOME; its settings file follows it.
    const QString home = m_dir.path() + QStringLiteral("/site/vx8");
    QProcessEnvironment env = userEnvironment(m_dir.path());
    env.insert(QStringLiteral("VX8_HOME"), home);
    QProcess p;
    p.setProcessEnvironment(env);
    const QString vx8 = m_root + QStringLiteral("/usr/bin/vx8");
    // An operator whose files are shared with the group (umask 002).
    const QStringList shell{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("umask 002 && exec \"$0\" \"$@\""), vx8,
                            QStringLiteral("--unattended")};
    // The outer shell gets "sh" as $0 and the whole inner command line in $@. The program then
    // runs with only the loopback link, and no outside host can be reached.
    if (privateNetworkAvailable()) {
        p.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                      QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"")} +
                                               shell);
    } else {
        // Without a private network, the umask shell runs directly: program sh, then the rest of
        // the list as arguments.
        p.start(shell.first(), shell.mid(1));
    }
    // Sixty seconds. The program is expected to stop on its own after printing what it lacks.
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Without database settings the start-up cannot go on.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(out.contains(QStringLiteral("VX8 starts for the first time with the program folder ") + home + u'/'), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("- The results database settings:")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("they go into ") + home + QStringLiteral("/registry.reg.")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("- Network docks: none are defined yet.")), qPrintable(out));
    // What it made: the dock definitions, copies of the package's gas setup file and sound.
    QVERIFY(QFileInfo(home + QStringLiteral("/DockSetup/DockSetup.db")).size() > 0);
    QCOMPARE(readFile(home + QStringLiteral("/VX8GasSetup.ini")), readFile(m_root + QStringLiteral("/usr/share/vx8/VX8GasSetup.ini")));
    QCOMPARE(readFile(home + QStringLiteral("/Sounds/Fault.wav")), readFile(m_root + QStringLiteral("/usr/share/vx8/Sounds/Fault.wav")));
    // The copies are the site's to edit, with the mode of a new file (not the package file's 0644).
    const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther;
    QCOMPARE(QFile::permissions(home + QStringLiteral("/VX8GasSetup.ini")), shared);
    QCOMPARE(QFile::permissions(home + QStringLiteral("/Sounds/Fault.wav")), shared);

    // The administrator's tool from the package writes the settings into that folder's file.
    const Run s = run(m_root + QStringLiteral("/usr/bin/vx8-dbsettings"),
                      {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("1"),
                       QStringLiteral("--database"), QStringLiteral("vx8"), QStringLiteral("--user"), QStringLiteral("vx8")},
                      env);
    QVERIFY2(s.code == 0, qPrintable(s.err));
    QVERIFY2(s.out.contains(home + QStringLiteral("/registry.reg")), qPrintable(s.out));
    QVERIFY(QString::fromUtf8(readFile(home + QStringLiteral("/registry.reg"))).contains(QStringLiteral("\"ServerName\"=\"127.0.0.1\"")));
}

// Runs with a QCoreApplication, so no display is needed, matching the environment the programs are
// given.
QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
