#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace Sim {

struct TSimPlayer {
  int id = 0;
  QByteArray clanTag;  // may be empty; the listing then shows a leading blank
  QByteArray name;
  QByteArray address;  // "ip:port"; unused for bots
  QByteArray keyHash;  // empty: listed without the hash line
  bool bot = false;
};

enum class TBanKind { Perm, Round, Timed };

struct TSimBan {
  QByteArray key;
  TBanKind kind = TBanKind::Perm;
  qint64 secondsLeft = 0;  // for Timed
};

struct TSimMap {
  QByteArray name;
  QByteArray mode;
  int size = 0;  // 0: not shown
};

// Generated worlds: the same on every run, so tests and benchmarks can rely on them. World 0
// is the one server's; the servers of one process (--servers) have worlds 0, 1, 2, ..., whose
// players' key hashes, addresses and bans differ, so no two share a player by accident.
QList<TSimPlayer> GenerateRoster(int count, int world = 0);
inline QList<TSimPlayer> DefaultRoster() {
  return GenerateRoster(4);
}
std::vector<TSimBan> GenerateBans(int count, int world = 0);
QList<TSimMap> GenerateRotation(int count);
QList<TSimMap> DefaultRotation();
// Every map the stock server accepts in its rotation.
const QList<QByteArray>& KnownMaps();
// The 32-digit key hash of generated player n and the key of generated ban n.
QByteArray GeneratedPlayerKey(qint64 n);
QByteArray GeneratedBanKey(qint64 n);

// Reads a players file (see README.md); false with a reason in *error.
bool ReadPlayersFile(const QString& path, QList<TSimPlayer>* players, QString* error);

}  // namespace Sim
