// The program's life from the first line of main to the end of the event
// loop: the process-wide units, the application object, the language, the
// single-instance lock and the main window. main() runs it with the
// defaults; the start-up benchmark runs the very same path and watches it.
#pragma once

#include "From_Main.h"

#include <functional>

struct TProgramRun {
  // Where the window looks for its preview and notify requests.
  TForm_MainSetup Setup;
  // Called after each step of the start with the step's name (for timing).
  std::function<void(const char *AStep)> OnStep;
  // Called with the window just before it is shown.
  std::function<void(TForm_Main &AWindow)> OnWindow;
};

int RunProgram(int argc, char *argv[], const TProgramRun &ARun = TProgramRun());
