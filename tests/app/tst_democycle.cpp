// The demo as the README starts it (scripts/run-demo, with the programs already built), playing
// the simulator's test-cycle scenario at a quicker pace. Inside a private network namespace the
// script starts its database, the simulator and the program; the test reads the results database
// while the instruments go through their cycles, then stops the demo with SIGTERM. What must hold:
// the passing instruments stored as PASS, the failed bump as FAIL and never PASS, the instrument
// taken out during the dock's test never stored as a pass, the logs of the calibrated instrument
// stored, not one prompt, and the demo ended in order (its database stopped).
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The scenario's clock runs at this factor of real time (the demo's own: 0.5). Bay 1 takes its
// second instrument at 320 s of the timeline, 80 s into the run at this pace.
constexpr double kTimeFactor = 0.25;

QString source(const QString& relative)
{
    return qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + u'/' + relative;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The results database of the demo, read with psql as the README shows.
class DemoDatabase
{
public:
    explicit DemoDatabase(const QString& envFile)
    {
        for (const QString& line : QString::fromUtf8(readAll(envFile)).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0) {
                m_settings.insert(line.left(eq), line.mid(eq + 1));
            }
        }
    }
    bool valid() const { return m_settings.contains(QStringLiteral("VX8_DB_PORT")); }
    // One row per line, the columns separated by '|'; a failed query gives an empty list and the
    // reason in error.
    QStringList query(const QString& sql, QString* error = nullptr) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), m_settings.value(QStringLiteral("VX8_DB_PASSWORD")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("psql"),
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
                 QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_settings.value(QStringLiteral("VX8_DB_HOST")),
                 QStringLiteral("-p"), m_settings.value(QStringLiteral("VX8_DB_PORT")), QStringLiteral("-U"),
                 m_settings.value(QStringLiteral("VX8_DB_USER")), QStringLiteral("-d"),
                 m_settings.value(QStringLiteral("VX8_DB_NAME")), QStringLiteral("-c"), sql});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            if (error) {
                *error = QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
            }
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    int count(const QString& sql) const
    {
        const QStringList rows = query(sql);
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

private:
    QHash<QString, QString> m_settings;
};

} // namespace

class TstDemoCycle : public QObject
{
    Q_OBJECT
private slots:
    void demoRunsTheInstrumentsThroughTheCycle();
};

void TstDemoCycle::demoRunsTheInstrumentsThroughTheCycle()
{
    if (qEnvironmentVariable("VX8_IN_NETNS") != QLatin1String("1")) {
        QSKIP("uses the docks' fixed ports: runs as tst_democycle_netns in a network namespace of its own");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString demo = dir.path() + QStringLiteral("/demo");

    // The demo's scenario as it stands, at a quicker pace.
    QJsonObject scenario = QJsonDocument::fromJson(readAll(source(QStringLiteral("sim/scenarios/test-cycle.json")))).object();
    QVERIFY(!scenario.isEmpty());
    scenario[QStringLiteral("timeFactor")] = kTimeFactor;
    const QString scenarioPath = dir.path() + QStringLiteral("/test-cycle.json");
    {
        QFile f(scenarioPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(scenario).toJson());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX8_DEMO_BUILT"), QStringLiteral("1"));
    env.insert(QStringLiteral("VX8_BUILD_DIR"), qEnvironmentVariable("VX8_TEST_BINARY_DIR"));
    env.insert(QStringLiteral("VX8_DEMO_DIR"), demo);
    env.insert(QStringLiteral("VX8_DEMO_SCENARIO"), scenarioPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "VX8_HOME", "VX8_REGISTRY", "VX8_DEMO_KEEP_DB",
                             "VX8_DEMO_LOGIN", "VX8_DEMO_DOCKS", "VX8_DEMO_NEW_DOCKS", "VX8_DEMO_PROGRAM"}) {
        env.remove(QString::fromLatin1(name));
    }

    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    // Whatever fails below, the demo is stopped as a user stops it (the script passes SIGTERM to
    // the program and then stops the simulator and the database).
    struct StopDemo
    {
        QProcess& script;
        QString cluster, folder;
        ~StopDemo()
        {
            if (script.state() != QProcess::NotRunning) {
                ::kill(pid_t(script.processId()), SIGTERM);
                if (!script.waitForFinished(60000)) {
                    script.kill();
                    script.waitForFinished(5000);
                }
            }
            QProcess::execute(cluster, {QStringLiteral("stop"), folder});
        }
    } stopDemo{script, source(QStringLiteral("scripts/pg-cluster")), demo + QStringLiteral("/db")};
    script.start(QStringLiteral("bash"), {source(QStringLiteral("scripts/run-demo"))});
    QVERIFY2(script.waitForStarted(10000), qPrintable(script.errorString()));

    // The docks are loaded when the status bar names the database.
    const bool loaded = vx8::test::waitPolling(
        [&] {
            output += script.readAll();
            return output.contains("Database Name: ") || script.state() == QProcess::NotRunning;
        },
        vx8::test::scaled(120000), 200);
    QVERIFY2(loaded && script.state() == QProcess::Running, output.constData());

    const DemoDatabase db(demo + QStringLiteral("/db/connection.env"));
    QVERIFY(db.valid());
    // serial -> results stored for it, in their order.
    QMap<QString, QStringList> results;
    QString error;
    const QStringList expectedLast{QStringLiteral("000456793"), QStringLiteral("000456795")};
    const bool stored = vx8::test::waitPolling(
        [&] {
            output += script.readAll();
            results.clear();
            for (const QString& row : db.query(QStringLiteral("SELECT serial_number, result FROM results ORDER BY id"), &error)) {
                results[row.section(u'|', 0, 0)].append(row.section(u'|', 1));
            }
            return std::all_of(expectedLast.begin(), expectedLast.end(), [&](const QString& s) { return results.contains(s); }) ||
                   script.state() == QProcess::NotRunning;
        },
        vx8::test::scaled(240000), 200);
    const auto shown = [&] {
        QStringList lines;
        for (auto it = results.begin(); it != results.end(); ++it) {
            lines << it.key() + u' ' + it.value().join(u',');
        }
        return (lines.join(u'\n') + u'\n' + error + u'\n' + QString::fromUtf8(output.right(3000))).toLocal8Bit();
    };
    QVERIFY2(stored && script.state() == QProcess::Running, shown().constData());

    // Bay 1: a bump test passed, and later the charging instrument; Bay 3: a calibration passed;
    // Bay 4: the instrument placed after the removal passed.
    for (const char* serial : {"000456789", "000456795", "000456791", "000456793"}) {
        QVERIFY2(results.value(QString::fromLatin1(serial)) == QStringList{QStringLiteral("PASS")},
                 (QByteArray(serial) + " should be stored once as PASS:\n" + shown()).constData());
    }
    // Bay 2: the failed bump is stored as a failure, never as a pass.
    QVERIFY2(results.value(QStringLiteral("000456790")) == QStringList{QStringLiteral("FAIL")}, shown().constData());
    // Bay 4: the instrument taken out during the dock's test has no pass.
    QVERIFY2(!results.value(QStringLiteral("000456792")).contains(QStringLiteral("PASS")), shown().constData());

    // The demo's template stores the calibrated instrument's logs: 40 events, three sessions of
    // 400, 900 and 600 records.
    QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM eventdata WHERE instr_serial_number LIKE '%456791'")), 40);
    const QStringList sessions = db.query(QStringLiteral(
        "SELECT s.numofpts, (SELECT count(*) FROM dldata d WHERE d.sesidx = s.sesidx) FROM sesdata s "
        "WHERE s.instr_serial_number LIKE '%456791' ORDER BY s.starttime"));
    QCOMPARE(sessions, (QStringList{QStringLiteral("400|400"), QStringLiteral("900|900"), QStringLiteral("600|600")}));

    // Stopped as a logout stops it: the program releases its docks, the script stops the rest.
    ::kill(pid_t(script.processId()), SIGTERM);
    QVERIFY2(vx8::test::waitPolling(
                 [&] {
                     output += script.readAll();
                     return script.state() == QProcess::NotRunning;
                 },
                 vx8::test::scaled(60000), 200),
             output.right(3000).constData());
    output += script.readAll();
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 0);
    QVERIFY2(output.contains("Stop requested by the system (SIGTERM)"), output.right(3000).constData());
    QVERIFY(db.query(QStringLiteral("SELECT 1")).isEmpty()); // the database is stopped

    // Not one prompt from the start to the end.
    QStringList prompts;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("PROMPT ")) {
            prompts << QString::fromUtf8(line);
        }
    }
    QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(u'\n')));
}

QTEST_GUILESS_MAIN(TstDemoCycle)
#include "tst_democycle.moc"
