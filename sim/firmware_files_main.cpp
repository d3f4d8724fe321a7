// vx8-firmware-files: writes a dock firmware file and an instrument firmware file for a demo or
// test installation into FOLDER/DockFlash and FOLDER/KOR7Flash (made-up images, valid for the
// program's header readers; by default the versions the simulator's docks and instruments run,
// so that nothing is upgraded).
//
//   vx8-firmware-files FOLDER [--dock-version 756] [--instrument-version 1.10]
#include "SimFirmwareFiles.h"
#include "common/ProgramFolder.h"
#include "common/ProgramVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vx8-firmware-files"));
    QCoreApplication::setApplicationVersion(vx8::FullVersionText());
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Writes a dock firmware file into FOLDER/DockFlash and an instrument firmware file into\n"
        "FOLDER/KOR7Flash for a demo or test installation: made-up images the program's header readers\n"
        "accept, by default of the versions the simulated docks and instruments run."));
    p.addHelpOption();
    p.addVersionOption();
    p.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("the program folder"));
    const QCommandLineOption dock(QStringLiteral("dock-version"), QStringLiteral("dock firmware version x 100"),
                                  QStringLiteral("n"), QStringLiteral("756"));
    const QCommandLineOption instrument(QStringLiteral("instrument-version"),
                                        QStringLiteral("instrument firmware version (4 characters)"),
                                        QStringLiteral("text"), QStringLiteral("1.10"));
    p.addOptions({dock, instrument});
    p.process(app);
    // In the machine's folder the files belong to the operators' group.
    vx8::ShareNewFilesWithGroup();
    QTextStream err(stderr);
    if (p.positionalArguments().size() != 1) {
        p.showHelp(2);
    }
    bool ok = false;
    const int version = p.value(dock).toInt(&ok);
    if (!ok || version <= 0 || version > 65535) {
        err << "vx8-firmware-files: --dock-version needs a number from 1 to 65535\n";
        return 2;
    }
    if (p.value(instrument).size() != 4) {
        err << "vx8-firmware-files: --instrument-version needs 4 characters, e.g. 1.10\n";
        return 2;
    }
    const QString error = vx8::sim::writeDemoFirmwareFiles(p.positionalArguments().first(), version, p.value(instrument));
    if (!error.isEmpty()) {
        err << "vx8-firmware-files: " << error << "\n";
        return 1;
    }
    return 0;
}
