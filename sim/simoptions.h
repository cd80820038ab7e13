#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace Sim {

// How a connection takes the lines that arrive. The stock server reads once per tick and
// handles one line per read: a second line that came in the same read waits until the client
// sends something more. Drain handles every line that came, one per event-loop turn.
enum class TPace { Stock, Drain };

// How one korvane-sim instance behaves; filled from the command line or by a test.
struct TSimOptions {
  QString host = u"127.0.0.1"_s;
  quint16 port = 4711;  // 0 picks a free port
  QString password = u"password"_s;
  // The password of every connection after the first; none: the password stays.
  std::optional<QString> laterPassword;
  QByteArray seed;  // empty: a fresh random seed per connection
  QString transcriptPath;
  int chunk = 0;              // 0: replies go out whole
  bool coalesce = false;      // hold replies and write several at once
  int delayMs = 0;            // extra delay before every reply
  qint64 dropAfter = -1;      // abort a connection after this many bytes; -1: never
  qint64 stallAfter = -1;     // write nothing more after this many bytes; -1: never
  bool garbage = false;       // reply bodies replaced by pseudo-random bytes
  bool endlessLists = false;  // list requests answered by rows that never end
  int players = -1;           // -1: the small default roster
  QString playersFile;
  int bans = 0;
  int maps = -1;  // -1: the default three-map rotation
  bool modManager = false;
  bool wholeGreeting = false;  // the greeting in one write instead of three
  std::optional<TPace> pace;   // none: the default pace
  bool control = false;        // control lines on standard input
  int servers = 1;             // servers in this process, on consecutive ports
  int world = 0;               // which generated world this server has (see world.h)
  bool showHelp = false;

  TPace Pace() const { return pace.value_or(TPace::Stock); }
};

inline constexpr int kMaxPlayers = 64;
inline constexpr int kMaxMaps = 1000;
inline constexpr int kMaxBans = 10000000;
inline constexpr int kMaxServers = 2000;

// Reads the arguments (program name first, as QCoreApplication::arguments() gives them).
// On a bad argument returns false and says why in *error.
bool ParseSimArguments(const QStringList& arguments, TSimOptions* options, QString* error);

QString SimUsage();

}  // namespace Sim
