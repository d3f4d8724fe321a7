/*
 * Builds the dotted version text from the major, minor, release and build numbers, and the
 * --version line from it.
 */
#include "common/ProgramVersion.h"

#include "BuildNumber.h"
#include "Version.h"

namespace vx8 {

QString FullVersionText()
{
    return QString::number(VersionMajor) + u'.' + QString::number(VersionMinor) + u'.' +
           QString::number(VersionRelease) + u'.' + QString::number(BuildNumber);
}

QString VersionMessage(const QString& program)
{
    return program + u' ' + FullVersionText() + u'\n';
}

} // namespace vx8
