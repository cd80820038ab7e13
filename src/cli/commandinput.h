#pragma once

#include "cli/namedcommand.h"
#include "cli/options.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The lines of a script file ("-": standard input), one command a line; a CR before the line
// feed is no part of it.
std::optional<QStringList> ReadScript(const QString& path, QString* error);

// A blank line or a # comment: nothing to run.
bool IsSkipped(const QString& line);

// No commands and no script: commands are read at a prompt.
bool IsInteractive(const TOptions& options);

// The commands of the arguments (each argument one whole command) or the script, all checked
// before anything connects; empty for the prompt. A prompt needs a terminal on standard input
// (stdinIsTerminal). An empty optional and *error set on bad usage: "<script> line N: ..." for
// a script line, a hint to quote a named word given apart from its arguments.
std::optional<QList<TNamedCommand>> ReadCommands(const TOptions& options, bool stdinIsTerminal,
                                                 QString* error);
