/*
 * Gathers the commands to run from the arguments or a script and checks each one before the caller
 * gets the list. ReadCommands chooses the source, has ReadScript split a script into lines, and
 * passes what is left to ParseNamedCommand. The first command that fails drops the whole list and
 * leaves its reason in *error.
 */
#include "cli/commandinput.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A named word given alone although its command takes arguments: how to quote it instead.
QString QuotingHint(const QString& arg, const QString& error) {
  static const QString kUsage = u"usage: "_s;
  for (const TNamedWord& word : NamedWords()) {
    if (word.arguments == 0 || word.word.compare(arg.trimmed(), Qt::CaseInsensitive) != 0) continue;
    // A usage error already spells out the command's form, so the hint takes what follows the
    // prefix: "usage: WORD ARG" suggests quoting "WORD ARG". With another error the argument
    // itself is quoted.
    const QString form = error.startsWith(kUsage) ? error.mid(kUsage.size()) : arg.trimmed();
    return u"; each command is one argument, so quote it whole: korvane-cli ... \""_s + form +
           u"\""_s;
  }
  return {};
}

}  // namespace

std::optional<QStringList> ReadScript(const QString& path, QString* error) {
  QFile file;
  if (path == u"-"_s) {
    if (!file.open(stdin, QIODevice::ReadOnly)) {
      *error = u"cannot read standard input"_s;
      return std::nullopt;
    }
  } else {
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
      *error = path + u": "_s + file.errorString();
      return std::nullopt;
    }
  }
  QStringList lines;
  const QByteArray bytes = file.readAll();
  // split keeps empty pieces: a file ending in a line feed gives one more, empty, line, which
  // ReadCommands skips.
  for (QByteArray raw : bytes.split('\n')) {
    // A file written on Windows: CR LF ends the line, the CR is no part of the command.
    if (raw.endsWith('\r')) raw.chop(1);
    lines.append(QString::fromUtf8(raw));
  }
  return lines;
}

bool IsSkipped(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

bool IsInteractive(const TOptions& options) {
  return options.commandArgs.isEmpty() && !options.hasScript;
}

std::optional<QList<TNamedCommand>> ReadCommands(const TOptions& options, bool stdinIsTerminal,
                                                 QString* error) {
  QStringList lines;
  if (options.hasScript) {
    if (!options.commandArgs.isEmpty()) {
      *error = u"give commands or --script, not both"_s;
      return std::nullopt;
    }
    const std::optional<QStringList> script = ReadScript(options.script, error);
    if (!script) return std::nullopt;
    lines = *script;
  } else {
    // Each argument is one whole command.
    lines = options.commandArgs;
  }
  // Having a script is enough not to be interactive, so one with nothing but comments passes and
  // yields an empty list.
  if (IsInteractive(options) && !stdinIsTerminal) {
    *error = u"no command given (standard input is no terminal: use --script -)"_s;
    return std::nullopt;
  }
  QList<TNamedCommand> commands;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Blank and # lines are dropped from a script only; an empty argument goes to the parser. The
    // index counts dropped lines too, so the number in source is the line's place in the script.
    if (options.hasScript && IsSkipped(lines[i])) continue;
    TNamedCommand command = ParseNamedCommand(lines[i]);
    if (options.hasScript)
      command.source = (options.script == u"-"_s ? u"standard input"_s : options.script) +
                       u" line "_s + QString::number(i + 1);
    if (!command.Valid()) {
      *error = options.hasScript ? command.source + u": "_s + command.error
                                 : command.error + QuotingHint(lines[i], command.error);
      return std::nullopt;
    }
    commands.append(command);
  }
  return commands;
}
