// The built program stopped by the operating system. Inside a private network namespace the test
// starts a PostgreSQL cluster of its own, the dock simulator with four network docks and the
// program against them (as scripts/run-demo does), waits until the docks are loaded and idle,
// sends SIGTERM and checks what a stop must leave behind: every dock released (pump off, master
// mode, link closed) before the program ended, and the settings saved in the registry file.
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QString binary(const QString& relative)
{
    return qEnvironmentVariable("VX8_TEST_BINARY_DIR") + u'/' + relative;
}

QString source(const QString& relative)
{
    return qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + u'/' + relative;
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs a helper program to its end; an empty result is success, else what went wrong.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int ms = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()) + p.errorString();
    }
    return {};
}

struct Entry
{
    qint64 t;
    int dock;
    QString channel, dir, text;
};

QList<Entry> transcript(const QString& path)
{
    QList<Entry> out;
    for (const QString& line : readAll(path).split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        out.append({qint64(o.value(QStringLiteral("t")).toDouble()), o.value(QStringLiteral("dock")).toInt(),
                    o.value(QStringLiteral("channel")).toString(), o.value(QStringLiteral("dir")).toString(),
                    o.value(QStringLiteral("text")).toString()});
    }
    return out;
}

} // namespace

class TstSystemStop : public QObject
{
    Q_OBJECT
private slots:
    void sigtermReleasesEveryIdleDockAndSavesTheSettings();
};

void TstSystemStop::sigtermReleasesEveryIdleDockAndSavesTheSettings()
{
    if (qEnvironmentVariable("VX8_IN_NETNS") != QLatin1String("1")) {
        QSKIP("uses the docks' fixed ports: runs as tst_systemstop_netns in a network namespace of its own");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    const QString registry = home + QStringLiteral("/registry.reg");
    const QString db = home + QStringLiteral("/db");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX8_HOME"), home);
    env.insert(QStringLiteral("VX8_REGISTRY"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // The results database (its own cluster: the shared one listens outside this namespace).
    struct ClusterStop
    {
        QString script, folder;
        ~ClusterStop() { QProcess::execute(script, {QStringLiteral("stop"), folder}); }
    } stopCluster{source(QStringLiteral("scripts/pg-cluster")), db};
    QString failed = run(source(QStringLiteral("scripts/pg-cluster")), {QStringLiteral("start"), db}, env);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = run(binary(QStringLiteral("app/database/vx8-dbsettings")),
                 {QStringLiteral("--env"), db + QStringLiteral("/connection.env")}, env);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // As the demo: firmware files found at start-up without a prompt, the login switched off.
    failed = run(binary(QStringLiteral("sim/vx8-firmware-files")), {home}, env);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = run(binary(QStringLiteral("app/database/vx8-dbsettings")),
                 {QStringLiteral("--set"), QStringLiteral("Software\\Calderwick\\Vexa:SupressLogin=YES"),
                  QStringLiteral("--set"),
                  QStringLiteral("SOFTWARE\\Calderwick\\Flash Upload Utilities:KOR7=") + home + QStringLiteral("/KOR7Flash")},
                 env);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Every value the close sequence writes is absent before the run.
    const QString before = readAll(registry);
    QVERIFY(!before.contains(QStringLiteral("\"DockTimeout\"")));

    // Four network docks, defined and served.
    QVERIFY(QDir(home).mkpath(QStringLiteral("DockSetup")));
    QVERIFY(QFile::copy(source(QStringLiteral("gasconfig/VX8GasSetup.ini")), home + QStringLiteral("/VX8GasSetup.ini")));
    failed = run(binary(QStringLiteral("app/vx8-dockdefs")),
                 {QStringLiteral("--discovery-address"), QStringLiteral("127.0.0.1"),
                  home + QStringLiteral("/DockSetup/DockSetup.db"), QStringLiteral("127.0.0.2"),
                  QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5")},
                 env);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString transcriptPath = home + QStringLiteral("/docks.jsonl");
    // Four docks whose first inlet carries a gas of the gas setup file (an inlet the program does
    // not know would be restored to its defaults, with a message).
    QJsonArray docks;
    for (int i = 0; i < 4; ++i) {
        // All ten component places filled (the dock keeps them in reverse order).
        const auto components = [](QList<std::pair<int, int>> used) {
            QJsonArray list;
            while (used.size() < 10) {
                used.append({0, 255});
            }
            for (const auto& [concentration, code] : used) {
                list.append(QJsonObject{{QStringLiteral("Concentration"), concentration},
                                        {QStringLiteral("GasCode"), code},
                                        {QStringLiteral("BumpDuration"), 30}});
            }
            return list;
        };
        const QJsonObject inlet{{QStringLiteral("GasType"), QStringLiteral("Quad Mix")},
                                {QStringLiteral("GasPriority"), 1},
                                {QStringLiteral("Components"), components({{500, 21}, {1800, 11}, {1000, 81}, {250, 101}})}};
        const QJsonObject unused{{QStringLiteral("GasType"), QStringLiteral("Zero Air")},
                                 {QStringLiteral("Components"), components({})}};
        docks.append(QJsonObject{
            {QStringLiteral("serial"), 10001 + i},
            {QStringLiteral("configuration"),
             QJsonObject{{QStringLiteral("DockDescription"), QStringLiteral("Bay %1").arg(i + 1)},
                         {QStringLiteral("SettingFlags"), QJsonArray{QStringLiteral("Sol1Installed"), QStringLiteral("Gas1Enabled")}},
                         {QStringLiteral("Inlets"), QJsonArray{inlet, unused, unused, unused}}}}});
    }
    const QString scenario = home + QStringLiteral("/docks.json");
    {
        QFile f(scenario);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("serialBase"), 10001},
                                          {QStringLiteral("dockCount"), 4},
                                          {QStringLiteral("docks"), docks}})
                    .toJson());
    }
    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(binary(QStringLiteral("sim/vx8-docksim")),
              {QStringLiteral("--scenario"), scenario, QStringLiteral("--transcript"), transcriptPath});
    QByteArray simOutput;
    QVERIFY2(vx8::test::waitPolling(
                 [&] {
                     simOutput += sim.readAll();
                     return simOutput.contains("serving") || sim.state() == QProcess::NotRunning;
                 },
                 vx8::test::scaled(20000), 50),
             simOutput.constData());
    QVERIFY2(simOutput.contains("serving 4 dock(s)"), simOutput.constData());

    // The program, until its docks are loaded and idle (the start-up ends with the database name
    // in the status bar; every dock has been put into slave mode by then).
    QProcess vx8;
    vx8.setProcessEnvironment(env);
    vx8.setProcessChannelMode(QProcess::MergedChannels);
    vx8.start(binary(QStringLiteral("app/vx8")), {QStringLiteral("--unattended")});
    QVERIFY2(vx8.waitForStarted(10000), qPrintable(vx8.errorString()));
    QByteArray output;
    const bool loaded = vx8::test::waitPolling(
        [&] {
            output += vx8.readAll();
            return output.contains("Database Name: ") || vx8.state() == QProcess::NotRunning;
        },
        vx8::test::scaled(120000), 50);
    QVERIFY2(loaded && vx8.state() == QProcess::Running, output.constData());
    const QList<int> serials{10001, 10002, 10003, 10004};
    for (int serial : serials) {
        const QList<Entry> all = transcript(transcriptPath);
        const bool slaved = std::any_of(all.begin(), all.end(), [&](const Entry& e) {
            return e.dock == serial && e.dir == QLatin1String("in") && e.text.startsWith(QLatin1String("SLV"));
        });
        QVERIFY2(slaved, qPrintable(QStringLiteral("dock %1 was never put into slave mode").arg(serial)));
    }
    QTest::qWait(500);
    const qint64 stopSentAt = transcript(transcriptPath).isEmpty() ? 0 : transcript(transcriptPath).last().t;

    ::kill(pid_t(vx8.processId()), SIGTERM);
    QVERIFY2(vx8::test::waitPolling(
                 [&] {
                     output += vx8.readAll();
                     return vx8.state() == QProcess::NotRunning;
                 },
                 vx8::test::scaled(60000), 50),
             output.constData());
    output += vx8.readAll();
    QCOMPARE(vx8.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vx8.exitCode(), 0);
    // Read at once: whatever the simulator noted up to the program's end.
    const QList<Entry> after = transcript(transcriptPath);
    sim.terminate();
    sim.waitForFinished(10000);

    for (int serial : serials) {
        qint64 pss = -1, mst = -1;
        int lastCommand = -1;
        for (int i = 0; i < after.size(); ++i) {
            const Entry& e = after[i];
            if (e.dock != serial || e.channel != QLatin1String("control") || e.dir != QLatin1String("in") ||
                e.t < stopSentAt) {
                continue;
            }
            if (e.text.startsWith(QLatin1String("PSS")) && pss < 0) {
                pss = i;
            } else if (e.text.startsWith(QLatin1String("MST")) && pss >= 0) {
                mst = i;
            }
            lastCommand = i;
        }
        QVERIFY2(pss >= 0, qPrintable(QStringLiteral("dock %1: no pump-off after the stop").arg(serial)));
        QVERIFY2(mst > pss, qPrintable(QStringLiteral("dock %1: no MST after the pump-off").arg(serial)));
        QCOMPARE(lastCommand, int(mst)); // nothing sent to the dock after it was released
        // The dock's answer to MST left before the program ended, and the link was closed.
        const bool acknowledged = std::any_of(after.begin() + mst, after.end(), [&](const Entry& e) {
            return e.dock == serial && e.channel == QLatin1String("control") && e.dir == QLatin1String("out") &&
                   e.text.startsWith(QLatin1String("ACK"));
        });
        QVERIFY2(acknowledged, qPrintable(QStringLiteral("dock %1: MST not answered before the end").arg(serial)));
        const bool closed = std::any_of(after.begin() + mst, after.end(), [&](const Entry& e) {
            return e.dock == serial && e.dir == QLatin1String("note") &&
                   e.text == QLatin1String("control closed");
        });
        QVERIFY2(closed, qPrintable(QStringLiteral("dock %1: control link not closed").arg(serial)));
    }

    // The close sequence saved the settings.
    const QString saved = readAll(registry);
    for (const char* name : {"\"SoftwareType\"", "\"DockTimeout\"", "\"InstrCommandTimeout\"", "\"CalNow\""}) {
        QVERIFY2(saved.contains(QLatin1String(name)), name);
    }
    QVERIFY2(output.contains("Stop requested by the system (SIGTERM)"), output.constData());
    // Not one prompt, from the start to the end.
    QStringList prompts;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("PROMPT ")) {
            prompts << QString::fromUtf8(line);
        }
    }
    QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(u'\n')));
}

QTEST_GUILESS_MAIN(TstSystemStop)
#include "tst_systemstop.moc"
