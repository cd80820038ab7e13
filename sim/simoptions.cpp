/*
 * Turns the command line into a TSimOptions. Three tables, for texts, numbers and flags, drive
 * both the declaration of options to QCommandLineParser and the reading of their values, so an
 * entry added to a table is declared and read with no further code. ParseSimArguments parses
 * first, then ReadValues checks and stores into a local result, which reaches the caller only when
 * everything has passed. The usage text stands apart from the tables and has to be kept in step by
 * hand.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace Sim {

namespace {

// A switch that only turns something on.
struct TFlagOption {
  const char* name;
  // A pointer to member lets one loop set different fields of the same type through
  // options->*option.member.
  bool TSimOptions::*member;
};

constexpr TFlagOption kFlagOptions[] = {
    {"coalesce", &TSimOptions::coalesce},
    {"garbage", &TSimOptions::garbage},
    {"endless-list", &TSimOptions::endlessLists},
    {"modmanager", &TSimOptions::modManager},
    {"whole-greeting", &TSimOptions::wholeGreeting},
    {"control", &TSimOptions::control},
};

// A whole number within bounds.
struct TNumberOption {
  const char* name;
  qint64 min;
  qint64 max;
  // Casts to the field's narrower type without a check of its own, so it may run only after
  // ReadNumber has compared the value with min and max.
  void (*store)(TSimOptions* options, qint64 value);
};

// 2 to the power 40, or 1 TiB. The constant has to be 64 bits wide before the shift, as shifting a
// 32-bit int by 40 is undefined.
constexpr qint64 kMaxBytes = Q_INT64_C(1) << 40;

// The defaults that stand for "never" or "as usual" lie below min: -1 for drop-after, stall-after,
// players and maps, 0 for chunk. They can therefore be had only by leaving the option out, and a
// new entry with such a default should keep its min above it.
constexpr TNumberOption kNumberOptions[] = {
    {"port", 0, 65535, [](TSimOptions* o, qint64 v) { o->port = quint16(v); }},
    {"chunk", 1, 1 << 20, [](TSimOptions* o, qint64 v) { o->chunk = int(v); }},
    {"delay", 0, 600000, [](TSimOptions* o, qint64 v) { o->delayMs = int(v); }},
    {"drop-after", 0, kMaxBytes, [](TSimOptions* o, qint64 v) { o->dropAfter = v; }},
    {"stall-after", 0, kMaxBytes, [](TSimOptions* o, qint64 v) { o->stallAfter = v; }},
    {"players", 0, kMaxPlayers, [](TSimOptions* o, qint64 v) { o->players = int(v); }},
    {"bans", 0, kMaxBans, [](TSimOptions* o, qint64 v) { o->bans = int(v); }},
    {"maps", 0, kMaxMaps, [](TSimOptions* o, qint64 v) { o->maps = int(v); }},
    {"servers", 1, kMaxServers, [](TSimOptions* o, qint64 v) { o->servers = int(v); }},
};

// A seed goes into the greeting line, so it must not break it.
bool IsUsableSeed(const QString& seed) {
  if (seed.isEmpty() || seed.size() > 64) return false;
  for (const QChar c : seed) {
    // 0x21 to 0x7E is printable ASCII without the blank, so the later toLatin1 in the seed entry
    // loses no character.
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  }
  return true;
}

// A text; store says what is wrong with a value in *error and returns false.
struct TTextOption {
  const char* name;
  bool (*store)(TSimOptions* options, const QString& value, QString* error);
};

// Refuses an empty name because an empty transcriptPath means "no transcript" to TSimServer and
// TSimFleet: accepting it would silently drop what the user asked for. The option name is passed
// in only for the message.
bool StoreFileName(QString* member, const char* option, const QString& value, QString* error) {
  if (value.isEmpty()) {
    *error = u"--%1 wants a file name"_s.arg(QLatin1StringView(option));
    return false;
  }
  *member = value;
  return true;
}

const TTextOption kTextOptions[] = {
    {"host",
     [](TSimOptions* o, const QString& v, QString* error) {
       if (QHostAddress(v).isNull()) {
         *error = u"--host wants an IP address, not \"%1\""_s.arg(v);
         return false;
       }
       o->host = v;
       return true;
     }},
    {"password",
     [](TSimOptions* o, const QString& v, QString*) {
       // An empty value is stored as it is, unlike an empty file name, since the usage text gives
       // it a meaning of its own.
       o->password = v;
       return true;
     }},
    {"seed",
     [](TSimOptions* o, const QString& v, QString* error) {
       if (!IsUsableSeed(v)) {
         *error = u"--seed wants 1 to 64 printable characters without blanks"_s;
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
    {"later-password",
     [](TSimOptions* o, const QString& v, QString*) {
       // Assigning fills the optional even when the value is empty, which keeps "an empty later
       // password" apart from "none given".
       o->laterPassword = v;
       return true;
     }},
    {"pace",
     [](TSimOptions* o, const QString& v, QString* error) {
       if (v == u"stock"_s) {
         o->pace = TPace::Stock;
       } else if (v == u"drain"_s) {
         o->pace = TPace::Drain;
       } else {
         *error = u"--pace wants stock or drain, not \"%1\""_s.arg(v);
         return false;
       }
       return true;
     }},
};

QString Name(const char* name) {
  return QString::fromLatin1(name);
}

void DeclareOptions(QCommandLineParser* parser) {
  // Makes -port 4711 mean the same as --port 4711; by default the parser would read it as the
  // short options p, o, r and t.
  parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // The non-empty value name is what tells QCommandLineParser that an option takes a value. The
  // flags below are declared without one and so take none.
  for (const TTextOption& option : kTextOptions)
    parser->addOption(QCommandLineOption(Name(option.name), QString(), u"value"_s));
  for (const TNumberOption& option : kNumberOptions)
    parser->addOption(QCommandLineOption(Name(option.name), QString(), u"value"_s));
  for (const TFlagOption& option : kFlagOptions)
    parser->addOption(QCommandLineOption(Name(option.name)));
  parser->addOption(QCommandLineOption(QStringList{u"help"_s, u"h"_s}));
}

// Text that is no number, or one too large for 64 bits, clears ok; a number out of bounds fails
// the comparison. For --port 70000 the parse succeeds but 70000 exceeds 65535, so the message
// names 0 to 65535. The user's text is filled in last, so a "%2" typed there is not mistaken for a
// place marker. An option given more than once counts with its last value.
bool ReadNumber(const QCommandLineParser& parser, const TNumberOption& option, TSimOptions* options,
                QString* error) {
  const QString name = Name(option.name);
  bool ok = false;
  const qint64 number = parser.value(name).toLongLong(&ok);
  if (!ok || number < option.min || number > option.max) {
    *error = u"--%1 wants a whole number from %2 to %3, not \"%4\""_s.arg(name)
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
  // A conflict between two options shows only from isSet: once stored, neither field tells whether
  // the other was given as well.
  if (parser.isSet(u"players"_s) && parser.isSet(u"players-file"_s)) {
    *error = u"give either --players or --players-file, not both"_s;
    return false;
  }
  // Reading goes table by table, so with several bad options the one reported is the first in
  // table order, not the first one typed.
  for (const TTextOption& option : kTextOptions) {
    const QString name = Name(option.name);
    if (parser.isSet(name) && !option.store(options, parser.value(name), error)) return false;
  }
  for (const TNumberOption& option : kNumberOptions) {
    if (parser.isSet(Name(option.name)) && !ReadNumber(parser, option, options, error))
      return false;
  }
  // Stored without asking whether the flag was given, because isSet is itself the value: an absent
  // flag becomes false.
  for (const TFlagOption& option : kFlagOptions)
    options->*option.member = parser.isSet(Name(option.name));
  // Needs port and servers both stored, hence its place after the number loop. The sum is worked
  // out as int, so it cannot wrap at 16 bits: port 65530 with 6 servers ends at 65535 and passes,
  // with 7 it fails. Port 0 has no range to check yet; TSimFleet::Start looks for one later.
  if (options->port != 0 && options->port + options->servers - 1 > 65535) {
    *error = u"--servers %1 from port %2 runs past port 65535"_s.arg(options->servers)
                 .arg(options->port);
    return false;
  }
  return true;
}

}  // namespace

bool ParseSimArguments(const QStringList& arguments, TSimOptions* options, QString* error) {
  QCommandLineParser parser;
  DeclareOptions(&parser);
  // parse only reports a failure, whereas process would print the error and end the program; the
  // caller decides what to do with *error.
  if (!parser.parse(arguments)) {
    *error = parser.errorText();
    return false;
  }
  if (!parser.positionalArguments().isEmpty()) {
    *error = u"unexpected argument \"%1\""_s.arg(parser.positionalArguments().first());
    return false;
  }
  // Starts from the defaults, not from what *options held. Each failure returns before the copy at
  // the end, so the caller's object is then unchanged.
  TSimOptions result;
  // Help ignores everything else, so it works whatever else the line holds.
  result.showHelp = parser.isSet(u"help"_s);
  // The order of the test matters: with help asked for, ReadValues is not run, and the other
  // fields of the result keep their defaults.
  if (!result.showHelp && !ReadValues(parser, &result, error)) return false;
  *options = result;
  return true;
}

QString SimUsage() {
  return u"Usage: korvane-sim [options]\n"
         u"A simulated game server remote console for tests and demonstrations.\n"
         u"\n"
         u"  --host ADDR          address to listen on (default 127.0.0.1)\n"
         u"  --port P             port (default 4711; 0 picks a free one)\n"
         u"  --password PW        rcon password (default \"password\"; empty: no login succeeds)\n"
         u"  --later-password PW  the password of every connection after the first\n"
         u"  --seed S             fixed login seed instead of a random one per connection\n"
         u"  --transcript FILE    write every received command line to FILE, escaped\n"
         u"  --chunk N            write replies and greeting pieces N bytes at a time\n"
         u"  --coalesce           hold replies and write several in one write\n"
         u"  --delay MS           delay every reply by MS milliseconds\n"
         u"  --drop-after BYTES   abort a connection once BYTES bytes were written on it\n"
         u"  --stall-after BYTES  write nothing more on a connection once BYTES bytes were\n"
         u"                       written on it, but keep it open and keep obeying commands\n"
         u"  --garbage            every reply's bytes replaced by the same number of\n"
         u"                       pseudo-random bytes, never 0x04 (framed replies keep\n"
         u"                       their final 0x04); the same on every connection\n"
         u"  --endless-list       exec admin.listPlayers, admin.listBannedKeys and\n"
         u"                       maplist.list answered by rows without end, written as the\n"
         u"                       connection drains; later commands get no reply\n"
         u"  --players N          N generated players (0..64)\n"
         u"  --players-file FILE  players read from FILE (format below)\n"
         u"  --bans N             N generated bans\n"
         u"  --maps N             a rotation of N generated maps (default: three maps)\n"
         u"  --modmanager         answer like the mod manager instead of the stock server\n"
         u"  --whole-greeting     write the greeting in one piece instead of three\n"
         u"  --pace stock|drain   stock (default, as the stock server): one line handled\n"
         u"                       per read, a second line of the same read waits until more\n"
         u"                       arrives; drain (as the mod manager): every line that\n"
         u"                       arrived, one per turn\n"
         u"  --control            read control lines from standard input (below)\n"
         u"  --servers N          N independent servers (1..2000) on consecutive ports from\n"
         u"                       --port (with port 0, from a free one), each with its own\n"
         u"                       players, bans, maps and password; a transcript FILE\n"
         u"                       becomes FILE.0, FILE.1, ...\n"
         u"  --help               show this text\n"
         u"\n"
         u"On start it prints \"korvane-sim listening on HOST:PORT\" (a line per server, in\n"
         u"port order) and \"password: PW\".\n"
         u"\n"
         u"Control lines (with --control), one per line on standard input:\n"
         u"  restart [MS]         close every connection, stop listening and listen again\n"
         u"                       on the same port MS milliseconds later (default 0)\n"
         u"  stop                 close every connection and stop listening\n"
         u"  listen               listen again on the same port\n"
         u"  password [PW]        connections from now on check PW (none: no login succeeds)\n"
         u"  silent on|off        on: stop answering, greeting and carrying out commands on\n"
         u"                       every connection, without closing any; off: connections\n"
         u"                       made from then on are served, the silenced ones stay silent\n"
         u"  stall, resume        the same as silent on and silent off\n"
         u"  swap A B             the players with ids A and B trade ids (B may be free)\n"
         u"  join ID KEY NAME     a player joins under the free ID with that key hash\n"
         u"  server N LINE        LINE for server N alone (0 is the first); without it a\n"
         u"                       line is for every server\n"
         u"Each time it listens again it prints the listening line again; a bad control\n"
         u"line is reported on stderr and changes nothing.\n"
         u"\n"
         u"Players file: one player per line, five fields separated by '|':\n"
         u"  id|clan tag|name|ip:port or bot|CD-key hash\n"
         u"The id is 0..255, the tag may be empty, the name is taken as written (blanks\n"
         u"included), \"bot\" makes an AI bot, an empty hash lists the player without one.\n"
         u"Blank lines and lines starting with '#' are skipped. For example:\n"
         u"  0|[KRV]|Sgt Pepper|203.0.113.5:56036|0ceccae0be0de2e33147d89b5c0f2233\n"
         u"  1||Viper-1|203.0.113.9:49152|\n"
         u"  17||Hawk|bot|\n"
         u"\n"
         u"Transcript lines: printable ASCII as is, backslash as \\\\, any other byte as\n"
         u"\\xHH; the final line feed is left out.\n"_s;
}

}  // namespace Sim
