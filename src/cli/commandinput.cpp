#include "cli/commandinput.h"

#include <QFile>

using namespace Qt::StringLiterals;

QStringList CommandLinesOfArgs(const QStringList& args) {
  QStringList lines;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString line = args[i];
    if (!line.contains(u' ')) {
      for (const TNamedWord& word : NamedWords()) {
        if (word.word.compare(line, Qt::CaseInsensitive) != 0) continue;
        const int take = word.arguments < 0 ? 1 : word.arguments;
        for (int k = 0; k < take && i + 1 < args.size(); ++k) line += u' ' + args[++i];
        break;
      }
    }
    lines.append(line);
  }
  return lines;
}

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
  for (const QByteArray& raw : bytes.split('\n')) lines.append(QString::fromUtf8(raw));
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
    lines = CommandLinesOfArgs(options.commandArgs);
  }
  if (IsInteractive(options) && !stdinIsTerminal) {
    *error = u"no command given (standard input is no terminal: use --script -)"_s;
    return std::nullopt;
  }
  QList<TNamedCommand> commands;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (options.hasScript && IsSkipped(lines[i])) continue;
    TNamedCommand command = ParseNamedCommand(lines[i]);
    if (!command.Valid()) {
      const QString where =
          options.hasScript ? u"line "_s + QString::number(i + 1) + u": "_s : QString();
      *error = where + command.error;
      return std::nullopt;
    }
    commands.append(command);
  }
  return commands;
}
