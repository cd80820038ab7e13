#pragma once

#include "app/environment.h"

#include <memory>

class TMainForm;

// Builds the four windows in order and runs the start-up loader, exactly as the program
// starts. Null when start-up ended the program. The dialogs are children of the main window.
std::unique_ptr<TMainForm> CreateKorvaneWindows(const TKorvaneEnvironment& environment);
