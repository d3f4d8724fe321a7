// Where a program keeps its files: the layout found from the executable's folder (a build tree, or
// <prefix>/bin beside <prefix>/share/vx8 of an installed program) and VX8_HOME / VX8_REGISTRY,
// with real folders in a temporary root; and a site's file found before the package's.
#include "common/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx8;

class TstProgramFolder : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void siteFileBeforeThePackages_data();
    void siteFileBeforeThePackages();
    void thisProcessRunsFromTheBuildTree();
};

void TstProgramFolder::layout_data()
{
    QTest::addColumn<QString>("executable"); // folder below the root
    QTest::addColumn<bool>("packageData");   // root/usr/share/vx8 exists
    QTest::addColumn<QString>("home");       // VX8_HOME ("" unset; "@" the root)
    QTest::addColumn<QString>("registry");   // VX8_REGISTRY
    QTest::addColumn<QString>("folder");     // expected; "@" the root, "=" the executable's folder
    QTest::addColumn<QString>("registryPath");
    QTest::addColumn<QString>("shared");
    QTest::addColumn<bool>("machine");

    // Without VX8_HOME the program folder is the executable's own folder with a slash appended,
    // the registry is the fixed /etc/vx8/registry.reg, and there is no shared data folder.
    QTest::newRow("build tree") << "build/app" << false << "" << "" << "=" << "/etc/vx8/registry.reg" << "" << false;
    // VX8_HOME moves the program folder and adds a trailing slash ("@/demo" becomes root +
    // "/demo/"), but in a build tree it leaves the registry at /etc.
    QTest::newRow("build tree, VX8_HOME") << "build/app" << false << "@/demo" << "" << "@/demo/"
                                          << "/etc/vx8/registry.reg" << "" << false;
    QTest::newRow("build tree, both") << "build/app" << false << "@/demo" << "@/demo/registry.reg" << "@/demo/"
                                      << "@/demo/registry.reg" << "" << false;
    // A bin folder without the package's data beside it is no installation.
    QTest::newRow("bin without share") << "usr/bin" << false << "" << "" << "=" << "/etc/vx8/registry.reg" << "" << false;
    // A usr/bin with usr/share/vx8 beside it counts as installed: files go to /var/lib/vx8/,
    // shared data comes from the package's share folder, and machineFolder is true.
    QTest::newRow("installed") << "usr/bin" << true << "" << "" << "/var/lib/vx8/" << "/var/lib/vx8/registry.reg"
                               << "@/usr/share/vx8/" << true;
    // On an installed program VX8_HOME takes the registry into the home folder and clears
    // machineFolder.
    QTest::newRow("installed, VX8_HOME") << "usr/bin" << true << "@/site" << "" << "@/site/" << "@/site/registry.reg"
                                         << "@/usr/share/vx8/" << false;
    // VX8_REGISTRY on its own moves only the registry; the folder stays /var/lib/vx8/ and
    // machineFolder stays true.
    QTest::newRow("installed, VX8_REGISTRY") << "usr/bin" << true << "" << "@/settings.reg" << "/var/lib/vx8/"
                                             << "@/settings.reg" << "@/usr/share/vx8/" << true;
    // A home given with its trailing slash gives "@/site/", so the slash is not doubled.
    QTest::newRow("installed, both") << "usr/bin" << true << "@/site/" << "@/settings.reg" << "@/site/"
                                     << "@/settings.reg" << "@/usr/share/vx8/" << false;
}

void TstProgramFolder::layout()
{
    QFETCH(QString, executable);
    QFETCH(bool, packageData);
    QFETCH(QString, home);
    QFETCH(QString, registry);
    QFETCH(QString, folder);
    QFETCH(QString, registryPath);
    QFETCH(QString, shared);
    QFETCH(bool, machine);
    // Every folder is made under this root, which is removed when the test ends.
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString exe = root + u'/' + executable;
    QVERIFY(QDir().mkpath(exe));
    if (packageData) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/usr/share/vx8")));
    }
    // Puts the root in place of '@'; an empty string stays empty, which stands for an unset
    // variable.
    auto at = [&](QString s) { return s.replace(u'@', root); };
    // The variables are passed as arguments, so the process environment is never touched.
    const ProgramLayout l = programLayout(exe, at(home), at(registry));
    QCOMPARE(l.programFolder, folder == QLatin1String("=") ? exe + u'/' : at(folder));
    QCOMPARE(l.registryPath, at(registryPath));
    QCOMPARE(l.sharedDataFolder, at(shared));
    // installed follows exactly whether usr/share/vx8 exists.
    QCOMPARE(l.installed, packageData);
    QCOMPARE(l.machineFolder, machine);
}

void TstProgramFolder::siteFileBeforeThePackages_data()
{
    QTest::addColumn<bool>("site");
    QTest::addColumn<bool>("package");
    QTest::addColumn<QString>("expected"); // "site", "package"
    QTest::newRow("both") << true << true << "site";
    QTest::newRow("package only") << false << true << "package";
    QTest::newRow("site only") << true << false << "site";
    // Neither: the program folder's path, which names where a site would put it.
    QTest::newRow("neither") << false << false << "site";
}

void TstProgramFolder::siteFileBeforeThePackages()
{
    QFETCH(bool, site);
    QFETCH(bool, package);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/usr/bin")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/usr/share/vx8")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/site")));
    const QString sitePath = root + QStringLiteral("/site/company.png");
    const QString packagePath = root + QStringLiteral("/usr/share/vx8/company.png");
    // The files are created empty, since only their existence matters to the lookup.
    for (const auto& [make, path] : {std::pair{site, sitePath}, std::pair{package, packagePath}}) {
        if (make) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    // VX8_HOME points at root/site and VX8_REGISTRY is empty, so the site folder is the program
    // folder.
    const ProgramLayout l = programLayout(root + QStringLiteral("/usr/bin"), root + QStringLiteral("/site"), {});
    QCOMPARE(programOrSharedPath(l, QStringLiteral("company.png")), expected == QLatin1String("site") ? sitePath : packagePath);
}

void TstProgramFolder::thisProcessRunsFromTheBuildTree()
{
    // The test itself is an executable of the build tree: its own layout, found without an
    // application object, is the build tree's.
    const QByteArray home = qgetenv("VX8_HOME");
    const QByteArray registry = qgetenv("VX8_REGISTRY");
    // Unsets both variables so that whatever environment runs the test cannot move the layout away
    // from the build tree's.
    qunsetenv("VX8_HOME");
    qunsetenv("VX8_REGISTRY");
    const ProgramLayout l = programLayout();
    const QString folder = programFolder();
    // qgetenv returns the same empty value for an unset and an empty variable, so an empty value
    // is restored as unset.
    qputenv("VX8_HOME", home);
    qputenv("VX8_REGISTRY", registry);
    if (home.isEmpty()) {
        qunsetenv("VX8_HOME");
    }
    if (registry.isEmpty()) {
        qunsetenv("VX8_REGISTRY");
    }
    // The canonical path of /proc/self/exe resolves links to the running executable, which gives
    // the folder the layout must match.
    const QString exeFolder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() + u'/';
    QCOMPARE(l.programFolder, exeFolder);
    QCOMPARE(folder, exeFolder);
    QCOMPARE(l.registryPath, QStringLiteral("/etc/vx8/registry.reg"));
    QVERIFY(l.sharedDataFolder.isEmpty());
    QVERIFY(!l.machineFolder);
}

QTEST_GUILESS_MAIN(TstProgramFolder)
#include "tst_programfolder.moc"
