#pragma once

#include "cli/options.h"
#include "cli/serverrun.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Asks for the password on the terminal; empty when there is none to ask on.
using TPasswordPrompt = std::function<std::optional<QString>()>;

// Gives every target without a saved password one: the first line of --password-file, else
// the environment variable KORVANE_PASSWORD, else what `ask` gets. Nothing is read or asked
// when every target has a password or cannot be tried anyway. False and *error set when no
// password could be had.
bool ResolvePassword(const TOptions& options, std::vector<TServerTarget>* targets,
                     const TPasswordPrompt& ask, QString* error);
