#include "simoptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace {

bool ReadNumber(const QCommandLineParser& parser, const QString& name, qint64 min, qint64 max,
                qint64* value, QString* error) {
  bool ok = false;
  const qint64 number = parser.value(name).toLongLong(&ok);
  if (!ok || number < min || number > max) {
    *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                 .arg(name)
                 .arg(min)
                 .arg(max)
                 .arg(parser.value(name));
    return false;
  }
  *value = number;
  return true;
}

// A seed goes into the greeting line, so it must not break it.
bool IsUsableSeed(const QString& seed) {
  if (seed.isEmpty() || seed.size() > 64) return false;
  for (const QChar c : seed) {
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  }
  return true;
}

}  // namespace

bool ParseSimArguments(const QStringList& arguments, TSimOptions* options, QString* error) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const auto valueOption = [](const QString& name) {
    return QCommandLineOption(name, QString(), QStringLiteral("value"));
  };
  parser.addOptions({
      valueOption(QStringLiteral("host")),
      valueOption(QStringLiteral("port")),
      valueOption(QStringLiteral("password")),
      valueOption(QStringLiteral("seed")),
      valueOption(QStringLiteral("transcript")),
      valueOption(QStringLiteral("chunk")),
      QCommandLineOption(QStringLiteral("coalesce")),
      valueOption(QStringLiteral("delay")),
      valueOption(QStringLiteral("drop-after")),
      valueOption(QStringLiteral("stall-after")),
      QCommandLineOption(QStringLiteral("garbage")),
      QCommandLineOption(QStringLiteral("endless-list")),
      valueOption(QStringLiteral("players")),
      valueOption(QStringLiteral("players-file")),
      valueOption(QStringLiteral("bans")),
      valueOption(QStringLiteral("maps")),
      QCommandLineOption(QStringLiteral("modmanager")),
      QCommandLineOption(QStringLiteral("whole-greeting")),
      QCommandLineOption(QStringList{QStringLiteral("help"), QStringLiteral("h")}),
  });
  if (!parser.parse(arguments)) {
    *error = parser.errorText();
    return false;
  }
  if (!parser.positionalArguments().isEmpty()) {
    *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
    return false;
  }
  TSimOptions result;
  if (parser.isSet(QStringLiteral("help"))) {
    result.showHelp = true;
    *options = result;
    return true;
  }
  qint64 number = 0;
  if (parser.isSet(QStringLiteral("host"))) {
    result.host = parser.value(QStringLiteral("host"));
    if (QHostAddress(result.host).isNull()) {
      *error = QStringLiteral("--host wants an IP address, not \"%1\"").arg(result.host);
      return false;
    }
  }
  if (parser.isSet(QStringLiteral("port"))) {
    if (!ReadNumber(parser, QStringLiteral("port"), 0, 65535, &number, error)) return false;
    result.port = static_cast<quint16>(number);
  }
  if (parser.isSet(QStringLiteral("password"))) {
    result.password = parser.value(QStringLiteral("password"));
  }
  if (parser.isSet(QStringLiteral("seed"))) {
    const QString seed = parser.value(QStringLiteral("seed"));
    if (!IsUsableSeed(seed)) {
      *error = QStringLiteral("--seed wants 1 to 64 printable characters without blanks");
      return false;
    }
    result.seed = seed.toLatin1();
  }
  result.transcriptPath = parser.value(QStringLiteral("transcript"));
  if (parser.isSet(QStringLiteral("transcript")) && result.transcriptPath.isEmpty()) {
    *error = QStringLiteral("--transcript wants a file name");
    return false;
  }
  if (parser.isSet(QStringLiteral("chunk"))) {
    if (!ReadNumber(parser, QStringLiteral("chunk"), 1, 1 << 20, &number, error)) return false;
    result.chunk = static_cast<int>(number);
  }
  result.coalesce = parser.isSet(QStringLiteral("coalesce"));
  if (parser.isSet(QStringLiteral("delay"))) {
    if (!ReadNumber(parser, QStringLiteral("delay"), 0, 600000, &number, error)) return false;
    result.delayMs = static_cast<int>(number);
  }
  if (parser.isSet(QStringLiteral("drop-after"))) {
    if (!ReadNumber(parser, QStringLiteral("drop-after"), 0, Q_INT64_C(1) << 40, &number, error)) {
      return false;
    }
    result.dropAfter = number;
  }
  if (parser.isSet(QStringLiteral("stall-after"))) {
    if (!ReadNumber(parser, QStringLiteral("stall-after"), 0, Q_INT64_C(1) << 40, &number, error)) {
      return false;
    }
    result.stallAfter = number;
  }
  result.garbage = parser.isSet(QStringLiteral("garbage"));
  result.endlessLists = parser.isSet(QStringLiteral("endless-list"));
  if (parser.isSet(QStringLiteral("players")) && parser.isSet(QStringLiteral("players-file"))) {
    *error = QStringLiteral("give either --players or --players-file, not both");
    return false;
  }
  if (parser.isSet(QStringLiteral("players"))) {
    if (!ReadNumber(parser, QStringLiteral("players"), 0, kMaxPlayers, &number, error)) {
      return false;
    }
    result.players = static_cast<int>(number);
  }
  result.playersFile = parser.value(QStringLiteral("players-file"));
  if (parser.isSet(QStringLiteral("players-file")) && result.playersFile.isEmpty()) {
    *error = QStringLiteral("--players-file wants a file name");
    return false;
  }
  if (parser.isSet(QStringLiteral("bans"))) {
    if (!ReadNumber(parser, QStringLiteral("bans"), 0, kMaxBans, &number, error)) return false;
    result.bans = static_cast<int>(number);
  }
  if (parser.isSet(QStringLiteral("maps"))) {
    if (!ReadNumber(parser, QStringLiteral("maps"), 0, kMaxMaps, &number, error)) return false;
    result.maps = static_cast<int>(number);
  }
  result.modManager = parser.isSet(QStringLiteral("modmanager"));
  result.wholeGreeting = parser.isSet(QStringLiteral("whole-greeting"));
  *options = result;
  return true;
}

QString SimUsage() {
  return QStringLiteral(
      "Usage: korvane-sim [options]\n"
      "A simulated game server remote console for tests and demonstrations.\n"
      "\n"
      "  --host ADDR          address to listen on (default 127.0.0.1)\n"
      "  --port P             port (default 4711; 0 picks a free one)\n"
      "  --password PW        rcon password (default \"password\"; empty: no login succeeds)\n"
      "  --seed S             fixed login seed instead of a random one per connection\n"
      "  --transcript FILE    write every received command line to FILE, escaped\n"
      "  --chunk N            write replies and greeting pieces N bytes at a time\n"
      "  --coalesce           hold replies and write several in one write\n"
      "  --delay MS           delay every reply by MS milliseconds\n"
      "  --drop-after BYTES   abort a connection once BYTES bytes were written on it\n"
      "  --stall-after BYTES  write nothing more on a connection once BYTES bytes were\n"
      "                       written on it, but keep it open and keep obeying commands\n"
      "  --garbage            every reply's bytes replaced by the same number of\n"
      "                       pseudo-random bytes, never 0x04 (framed replies keep\n"
      "                       their final 0x04); the same on every connection\n"
      "  --endless-list       exec admin.listPlayers, admin.listBannedKeys and\n"
      "                       maplist.list answered by rows without end, written as the\n"
      "                       connection drains; later commands get no reply\n"
      "  --players N          N generated players (0..64)\n"
      "  --players-file FILE  players read from FILE (format below)\n"
      "  --bans N             N generated bans\n"
      "  --maps N             a rotation of N generated maps (default: three maps)\n"
      "  --modmanager         answer like the mod manager instead of the stock server\n"
      "  --whole-greeting     write the greeting in one piece instead of three\n"
      "  --help               show this text\n"
      "\n"
      "On start it prints \"korvane-sim listening on HOST:PORT\" and \"password: PW\".\n"
      "\n"
      "Players file: one player per line, five fields separated by '|':\n"
      "  id|clan tag|name|ip:port or bot|CD-key hash\n"
      "The id is 0..255, the tag may be empty, the name is taken as written (blanks\n"
      "included), \"bot\" makes an AI bot, an empty hash lists the player without one.\n"
      "Blank lines and lines starting with '#' are skipped. For example:\n"
      "  0|[KRV]|Sgt Pepper|203.0.113.5:56036|0ceccae0be0de2e33147d89b5c0f2233\n"
      "  1||Viper-1|203.0.113.9:49152|\n"
      "  17||Hawk|bot|\n"
      "\n"
      "Transcript lines: printable ASCII as is, backslash as \\\\, any other byte as\n"
      "\\xHH; the final line feed is left out.\n");
}
