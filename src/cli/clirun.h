#pragma once

#include <QStringList>

// korvane-cli from its arguments to its exit code: reads the options, the servers, the
// commands and the password, then runs the commands on every server at once (or prompts for
// them). Needs a QCoreApplication.
int RunKorvaneCli(const QStringList& args);
