#pragma once

#include <functional>

namespace vx8 {

class TfrmMain;

// The program entry: single-instance guard, application object, the windows in order, the
// message loop. Options:
//   --unattended        no person at the screen: every prompt is answered by its default (or by
//                       the answer file), and every prompt, answer and status-bar text is also
//                       written to standard output and to "VX8_Unattended.log" in the program folder
//   --answers FILE      answers for --unattended, one per line: "Yes<TAB>text the prompt contains";
//                       for an input box the first field is the text entered
//                       ("123450777<TAB>Please enter the Serial Number"); an input box without a
//                       line gets its default text, and the log says so
int RunVx8(int argc, char** argv);

// Called with the main window once it is shown, before the message loop runs (the screenshot
// tool drives the real program through it). Not set in the program itself.
void SetMainWindowShownHook(std::function<void(TfrmMain&)> hook);

} // namespace vx8
