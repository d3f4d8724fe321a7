/*
 * Maps each software type other than Normal to its two suffix texts through one table, searched
 * linearly by textsOf. isKnown accepts Normal plus any type in the table, and both suffix
 * functions return an empty string for any type the table lacks, Normal included.
 */
#include "common/SoftwareType.h"

namespace vx8::SoftwareType {

namespace {

struct Texts
{
    int type;
    const char* caption; // the main window's
    const char* about;   // the about box's
};

// Normal has no row, so its suffixes come out empty and isKnown tests it on its own.
constexpr Texts kTexts[] = {
    {Shop, " (SHOP)", " (SHOP)"},
    {FlashOnly, " (FLASH ONLY)", " (Flash Only)"},
    {DownloadAndFlashOnly, " (DL and FLASH ONLY)", " (DL and FLASH Only)"},
    {FlashAndCalOnly, " (FLASH and CAL ONLY)", " (FLASH and CAL Only)"},
    {SerialNumberUpdate, " (Serial # Update)", " (Serial # Update)"},
    {QC, " (QC)", " (QC)"},
};

// Takes long long so isKnown can pass a value beyond int without narrowing; such a value matches
// no row.
const Texts* textsOf(long long type)
{
    for (const Texts& t : kTexts) {
        if (t.type == type) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace

bool isKnown(long long type)
{
    return type == Normal || textsOf(type) != nullptr;
}

QString captionSuffix(int type)
{
    const Texts* t = textsOf(type);
    return t ? QString::fromLatin1(t->caption) : QString();
}

QString aboutSuffix(int type)
{
    const Texts* t = textsOf(type);
    return t ? QString::fromLatin1(t->about) : QString();
}

} // namespace vx8::SoftwareType
