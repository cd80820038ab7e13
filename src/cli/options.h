#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What korvane-cli is asked to do, as its arguments say.
struct TOptions {
  QString host;
  QString port;
  QString passwordFile;
  QString serversFile;
  QStringList serverNames;
  QString group;  // --group: the saved servers whose Group= is this (any case)
  bool all = false;
  QString script;
  bool hasScript = false;
  bool json = false;
  bool raw = false;  // --raw: lists as the server sent them
  double timeoutSeconds = 20;
  QString transcript;
  QStringList commandArgs;
  bool help = false;
  bool version = false;
  bool listServers = false;
  bool stopOnError = false;
  QString store;  // --store: the player store, a file or a postgresql:// address
  QString since;  // audit --since
  // fleet-ban and fleet-unban
  QString scope;     // --scope
  QString duration;  // --for
  QString reason;    // --reason
  bool hasReason = false;
  QString note;      // alerts rule add --note
  QString format;    // alerts webhook add --format
  QString every;     // population --every
  bool csv = false;  // population --csv
};

// The options of args (args[0] is the program). Options may stand anywhere, before or after
// the commands, until "--". An empty optional and *error set on bad usage.
std::optional<TOptions> ParseOptions(const QStringList& args, QString* error);

// What --help prints.
QByteArray HelpText();
