#pragma once

#include "cli/namedcommand.h"
#include "cli/options.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Command-line arguments into command lines: an argument with a blank is a whole command, a
// named word takes the arguments its command needs, anything else stands alone.
QStringList CommandLinesOfArgs(const QStringList& args);

// The lines of a script file ("-": standard input), one command a line.
std::optional<QStringList> ReadScript(const QString& path, QString* error);

// A blank line or a # comment: nothing to run.
bool IsSkipped(const QString& line);

// No commands and no script: commands are read at a prompt.
bool IsInteractive(const TOptions& options);

// The commands of the arguments or the script, all checked before anything connects; empty for
// the prompt. A prompt needs a terminal on standard input (stdinIsTerminal). An empty optional
// and *error set on bad usage ("line N: ..." for a script line).
std::optional<QList<TNamedCommand>> ReadCommands(const TOptions& options, bool stdinIsTerminal,
                                                 QString* error);
