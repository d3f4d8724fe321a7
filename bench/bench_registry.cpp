// Figures for the settings file: a large file (default 30 MB) read the way the start-up reads it
// (some forty values), a write that changes nothing and one that changes a value.
// Prints; asserts nothing.
//   build/bench/bench_registry [megabytes]
#include "common/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vx8;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0. The loop below then adds no other keys, leaving only the
    // header and our section.
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/registry.reg");
    // The file is named before any registry call, so the reads and writes below use it.
    qputenv("VX8_REGISTRY", path.toLocal8Bit());

    // Many keys of some other program, then ours, CRLF as exported.
    QByteArray file = "Windows Registry Editor Version 5.00\r\n\r\n";
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
    // Each key adds 50 value lines. The loop stops at the first key that reaches the target, so
    // the file ends slightly larger than the target.
    for (int key = 0; file.size() < target; ++key) {
        file += "[HKEY_LOCAL_MACHINE\\Software\\Other\\Key" + QByteArray::number(key) + "]\r\n";
        for (int v = 0; v < 50; ++v) {
            file += "\"Value" + QByteArray::number(v) + "\"=\"some text of a typical length " +
                    QByteArray::number(key * 50 + v) + "\"\r\n";
        }
    }
    // Our section comes last, after all the padding, so finding DockTimeout means going through
    // the whole file.
    file += "\r\n[HKEY_LOCAL_MACHINE\\Software\\Calderwick\\VX8]\r\n\"DockTimeout\"=\"10\"\r\n";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("settings file: %.1f MB\n", file.size() / 1048576.0);

    QElapsedTimer t;
    t.start();
    // The parse counter's difference shows how often the 40 reads parsed the file. Odd i reads
    // DockTimeout, and even i reads a value that is absent.
    const quint64 parses = RegistryDocument::parseCount();
    QString last;
    for (int i = 0; i < 40; ++i) {
        last = ReadRegistryString(RegKey::Program, i % 2 ? QStringLiteral("DockTimeout") : QStringLiteral("Missing"));
    }
    std::printf("40 reads as at start-up: %lld ms, %llu parse(s)\n", qint64(t.elapsed()),
                static_cast<unsigned long long>(RegistryDocument::parseCount() - parses));

    t.restart();
    // The file already holds "10", so this write changes no value.
    WriteRegistryString(RegKey::Program, QStringLiteral("DockTimeout"), QStringLiteral("10"));
    DeleteRegistryValue(RegKey::Program, QStringLiteral("NetworkVerifyInterval"));
    std::printf("write of an unchanged value + delete of an absent one: %lld ms (file untouched)\n",
                qint64(t.elapsed()));

    t.restart();
    // "12" differs from the stored value. The read that follows is timed on its own to show its
    // cost right after a change.
    WriteRegistryString(RegKey::Program, QStringLiteral("DockTimeout"), QStringLiteral("12"));
    std::printf("write of a changed value: %lld ms\n", qint64(t.elapsed()));
    t.restart();
    last = ReadRegistryString(RegKey::Program, QStringLiteral("DockTimeout"));
    std::printf("first read after it: %lld ms (value %s)\n", qint64(t.elapsed()), qPrintable(last));
    return 0;
}
