#pragma once

#include "app/environment.h"

#include <memory>

class TMainForm;

// The application's identity, as main() sets it before any window exists. No display name:
// the platform would add it to every window title.
void SetUpKorvaneApplication();

// Builds the four windows in order and runs the start-up loader, exactly as the program
// starts. Null when start-up ended the program. The dialogs are children of the main window.
std::unique_ptr<TMainForm> CreateKorvaneWindows(const TKorvaneEnvironment& environment);
