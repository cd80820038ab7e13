#include "simoptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace Sim {

namespace {

// A switch that only turns something on.
struct TFlagOption {
  const char* name;
  bool TSimOptions::*member;
};

constexpr TFlagOption kFlagOptions[] = {
    {"coalesce", &TSimOptions::coalesce},
    {"garbage", &TSimOptions::garbage},
    {"endless-list", &TSimOptions::endlessLists},
    {"modmanager", &TSimOptions::modManager},
    {"whole-greeting", &TSimOptions::wholeGreeting},
};

// A whole number within bounds.
struct TNumberOption {
  const char* name;
  qint64 min;
  qint64 max;
  void (*store)(TSimOptions* options, qint64 value);
};

constexpr qint64 kMaxBytes = Q_INT64_C(1) << 40;

constexpr TNumberOption kNumberOptions[] = {
    {"port", 0, 65535, [](TSimOptions* o, qint64 v) { o->port = quint16(v); }},
    {"chunk", 1, 1 << 20, [](TSimOptions* o, qint64 v) { o->chunk = int(v); }},
    {"delay", 0, 600000, [](TSimOptions* o, qint64 v) { o->delayMs = int(v); }},
    {"drop-after", 0, kMaxBytes, [](TSimOptions* o, qint64 v) { o->dropAfter = v; }},
    {"stall-after", 0, kMaxBytes, [](TSimOptions* o, qint64 v) { o->stallAfter = v; }},
    {"players", 0, kMaxPlayers, [](TSimOptions* o, qint64 v) { o->players = int(v); }},
    {"bans", 0, kMaxBans, [](TSimOptions* o, qint64 v) { o->bans = int(v); }},
    {"maps", 0, kMaxMaps, [](TSimOptions* o, qint64 v) { o->maps = int(v); }},
};

// A seed goes into the greeting line, so it must not break it.
bool IsUsableSeed(const QString& seed) {
  if (seed.isEmpty() || seed.size() > 64) return false;
  for (const QChar c : seed) {
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  }
  return true;
}

// A text; store says what is wrong with a value in *error and returns false.
struct TTextOption {
  const char* name;
  bool (*store)(TSimOptions* options, const QString& value, QString* error);
};

bool StoreFileName(QString* member, const char* option, const QString& value, QString* error) {
  if (value.isEmpty()) {
    *error = QStringLiteral("--%1 wants a file name").arg(QLatin1StringView(option));
    return false;
  }
  *member = value;
  return true;
}

const TTextOption kTextOptions[] = {
    {"host",
     [](TSimOptions* o, const QString& v, QString* error) {
       if (QHostAddress(v).isNull()) {
         *error = QStringLiteral("--host wants an IP address, not \"%1\"").arg(v);
         return false;
       }
       o->host = v;
       return true;
     }},
    {"password",
     [](TSimOptions* o, const QString& v, QString*) {
       o->password = v;
       return true;
     }},
    {"seed",
     [](TSimOptions* o, const QString& v, QString* error) {
       if (!IsUsableSeed(v)) {
         *error = QStringLiteral("--seed wants 1 to 64 printable characters without blanks");
         return false;
       }
       o->seed = v.toLatin1();
       return true;
     }},
    {"transcript",
     [](TSimOptions* o, const QString& v, QString* error) {
       return StoreFileName(&o->transcriptPath, "transcript", v, error);
     }},
    {"players-file",
     [](TSimOptions* o, const QString& v, QString* error) {
       return StoreFileName(&o->playersFile, "players-file", v, error);
     }},
};

QString Name(const char* name) {
  return QString::fromLatin1(name);
}

void DeclareOptions(QCommandLineParser* parser) {
  parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const TTextOption& option : kTextOptions)
    parser->addOption(QCommandLineOption(Name(option.name), QString(), QStringLiteral("value")));
  for (const TNumberOption& option : kNumberOptions)
    parser->addOption(QCommandLineOption(Name(option.name), QString(), QStringLiteral("value")));
  for (const TFlagOption& option : kFlagOptions)
    parser->addOption(QCommandLineOption(Name(option.name)));
  parser->addOption(QCommandLineOption(QStringList{QStringLiteral("help"), QStringLiteral("h")}));
}

bool ReadNumber(const QCommandLineParser& parser, const TNumberOption& option, TSimOptions* options,
                QString* error) {
  const QString name = Name(option.name);
  bool ok = false;
  const qint64 number = parser.value(name).toLongLong(&ok);
  if (!ok || number < option.min || number > option.max) {
    *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                 .arg(name)
                 .arg(option.min)
                 .arg(option.max)
                 .arg(parser.value(name));
    return false;
  }
  option.store(options, number);
  return true;
}

// Every option given, checked and stored; false with the first problem in *error.
bool ReadValues(const QCommandLineParser& parser, TSimOptions* options, QString* error) {
  if (parser.isSet(QStringLiteral("players")) && parser.isSet(QStringLiteral("players-file"))) {
    *error = QStringLiteral("give either --players or --players-file, not both");
    return false;
  }
  for (const TTextOption& option : kTextOptions) {
    const QString name = Name(option.name);
    if (parser.isSet(name) && !option.store(options, parser.value(name), error)) return false;
  }
  for (const TNumberOption& option : kNumberOptions) {
    if (parser.isSet(Name(option.name)) && !ReadNumber(parser, option, options, error))
      return false;
  }
  for (const TFlagOption& option : kFlagOptions)
    options->*option.member = parser.isSet(Name(option.name));
  return true;
}

}  // namespace

bool ParseSimArguments(const QStringList& arguments, TSimOptions* options, QString* error) {
  QCommandLineParser parser;
  DeclareOptions(&parser);
  if (!parser.parse(arguments)) {
    *error = parser.errorText();
    return false;
  }
  if (!parser.positionalArguments().isEmpty()) {
    *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
    return false;
  }
  TSimOptions result;
  // Help ignores everything else, so it works whatever else the line holds.
  result.showHelp = parser.isSet(QStringLiteral("help"));
  if (!result.showHelp && !ReadValues(parser, &result, error)) return false;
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

}  // namespace Sim
