#pragma once

#include <QString>

namespace vx8 {

// The version every program reports, with the build number as its fourth part ("2.30.0.1234"):
// the about box, the programs' --version and the installed package show the same text.
QString FullVersionText();

// "NAME 2.30.0.1234" and a line feed, as every program's --version prints it.
QString VersionMessage(const QString& program);

} // namespace vx8
