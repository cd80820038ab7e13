#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The words an administrator types for the common requests, and what each sends:
//   players, bans, maps          the three lists
//   kick ID                      kick a player by ID
//   ban ID round|perm            ban a player's key for the round or for good
//   say TEXT                     a message to everybody (orange, as the window sends it)
//   settings                     read the 25 gameplay settings, one query each
//   set VARIABLE VALUE           set one of them (variable with or without "sv.", any case)
// Any other line is a console command and goes out as it is ("exec admin.listPlayers").
// A line whose commands would hold a line break (CR, LF, NUL) is an error: nothing goes out.
enum class TNamedKind { Raw, Players, Bans, Maps, Kick, Ban, Say, Settings, Set };

struct TNamedCommand {
  TNamedKind kind = TNamedKind::Raw;
  QString line;          // as given, without surrounding blanks
  QStringList commands;  // sent in order, each once the previous one is answered
  QString error;         // why the line is not a valid command; nothing goes out then
  QString source;        // where it was read, "FILE line N"; empty for an argument or the prompt

  bool Valid() const { return error.isEmpty(); }
};

TNamedCommand ParseNamedCommand(const QString& line);

// The named words and how many words follow each (-1: the rest of the line, at least one).
struct TNamedWord {
  QStringView word;
  int arguments;
};
// The words above; "exec" is listed too, taking the rest of the line.
const QList<TNamedWord>& NamedWords();

// The server refused what a command asked: "Player not found." (kick, ban), or "0" for a map
// append or remove. command is the one sent.
bool IsRefusedReply(const QString& command, QByteArrayView reply);

// Catalogue index of a settings variable named with or without "sv.", in any case; -1.
int SettingIndexOfVariable(QStringView variable);
