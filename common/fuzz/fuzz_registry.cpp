// libFuzzer target for the settings-file parser and its edits: the properties of
// RegistryProperties.h must hold for any input.

#include "common/fuzz/RegistryProperties.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString broken = vx8::fuzz::BrokenRegistryProperty(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "fuzz_registry: %s\n", broken.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
