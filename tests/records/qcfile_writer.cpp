// Not a test: a process that appends QC lines as the program's end-of-test job does, for the
// tests that kill it at a chosen instant (tst_qcfile with tests/support/KillPoint.cpp).
//   vx8-qcfile-writer <QC folder> <spool file> (new|once):<line> ...
// "once" hands a line over again, as the results outbox does after a crash.
#include "records/QCFile.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr) << "usage: vx8-qcfile-writer <QC folder> <spool file> (new|once):<line> ...\n";
        return 2;
    }
    const vx8::records::QCFileSettings settings{args[1], false, args[2]};
    QTextStream out(stdout);
    for (const QString& a : args.mid(3)) {
        const bool once = a.startsWith(QLatin1String("once:"));
        const QString line = a.mid(a.indexOf(u':') + 1);
        const vx8::records::QCFileResult r = vx8::records::AppendQCLine(settings, line, once);
        out << (r.ok ? "ok " : "kept ") << r.written << ' ' << r.pending << '\n';
        out.flush();
    }
    return 0;
}
