#pragma once

#include "cli/options.h"
#include "cli/serverrun.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Asks for the password on the terminal; empty when there is none to ask on.
using TPasswordPrompt = std::function<std::optional<QString>()>;

// Reads from the system keyring the saved password of every saved target whose connection
// keeps it there, one job at a time, each bounded. Without a terminal the keyring is never
// made to ask a person (a locked one is passed over). A target the keyring cannot serve keeps
// an empty password, so the sources of ResolvePassword follow, and one line on stderr says
// why; no line holds a password or a secret id.
void ReadKeyringPasswords(const TOptions& options, std::vector<TServerTarget>* targets,
                          bool terminal);

// Gives every target without a saved password one: the first line of --password-file, else
// the environment variable KORVANE_PASSWORD, else what `ask` gets. Nothing is read or asked
// when every target has a password or cannot be tried anyway. False and *error set when no
// password could be had.
bool ResolvePassword(const TOptions& options, std::vector<TServerTarget>* targets,
                     const TPasswordPrompt& ask, QString* error);
