#pragma once

#include <QString>
#include <QStringList>

namespace vx8 {

// The program folder made ready at every start of vx8, before the windows:
//
//   - a folder that is not there is made (the package makes the machine's one; VX8_HOME may name
//     a new one); one the program cannot make or write in is a plain-words error and the end;
//   - a first start (a folder that holds nothing yet but the settings file an administrator may
//     have written first, and logs) makes what the program needs: "DockSetup/" with an empty dock
//     definition file, and, for an installed program, copies of the package's gas setup file and
//     fault sounds (a site edits its own copies; the package's stay as shipped);
//   - the first start's message says what was made and what is still missing (the results
//     database settings, network docks) and how to supply it.
//
// A folder that holds anything else was set up before and is left as it is: a missing "DockSetup/"
// or definition file then keeps its meaning and message at the dock loading.
struct ProgramFolderSetup
{
    QString error;        // not empty: the program cannot use its folder (the text to show)
    bool firstStart = false;
    QString message;      // the first start's report (empty otherwise)
};

ProgramFolderSetup PrepareProgramFolder();

} // namespace vx8
