#pragma once

// The players a community's store knows after a year, the same on every run: one generator
// for every benchmark that fills a store (bench/search, bench/watch, bench/fleet), and the
// rosters of simulated servers drawn from them.

#include "store/storelocation.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

inline constexpr int kKnownNamesPerPlayer = 3;

// The year the known players were seen in: the 365 days up to the start of today (UTC).
qint64 KnownYearStartMs();

// splitmix64: the same pseudo-random values for the same inputs on every run.
quint64 BenchMix(quint64 x);

// Generated player n's key hash (32 lower-case hex digits, as servers list them), address
// (without a port) and name of that variant (a few syllables, sometimes capitalised, a clan
// tag, a number). Any n, known or not.
QString KnownPlayerKey(int player);
QString KnownPlayerAddress(int player);
QString KnownPlayerName(int player, int variant);
// The names the store holds for a known player, oldest first, each once: the last is the one
// he plays under now.
QStringList KnownPlayerNames(int player);
// The letters of one of a known player's names, as a user types them to find him; empty when
// that name is too short to tell him apart.
QString SearchFragment(int player);

// A connection of the benchmark's own to a store, under `name`; fails the program when it
// cannot open.
QSqlDatabase ConnectBenchStore(const TStoreLocation& location, const QString& name);

struct TFillTimes {
  double fillSeconds = 0;
  double indexSeconds = 0;  // the store migrating itself to the current schema
};

// Makes a new store of `players` known players: their names, addresses and sessions (on
// `servers`, "host:port" as the store keeps them, player n on server n % count), each seen
// last at some moment of a year. The rows go in as fast as the engine takes them (many an
// INSERT, one transaction) at the schema before the search indexes; then TStoreDatabase opens
// it and migrates it as it would a team's existing store, and PostgreSQL gets ANALYZE, as
// autovacuum gives a database that has been taking rows for a while.
TFillTimes FillKnownPlayers(const TStoreLocation& location, int players,
                            const QStringList& servers);

// The "host:port" of `count` servers on consecutive ports of 127.0.0.1 from `basePort`.
QStringList LoopbackServers(quint16 basePort, int count);

// The players of simulated server `server` of `servers`: `size` generated players, nine in
// ten drawn from the `known` (on their own server where there are enough), the rest new to
// the store and to every other server.
QList<int> ServerRoster(int server, int servers, int size, int known);

// korvane-sim's control lines (its --control) that fill every server, emptied by --players 0,
// with its roster: "server N join ID KEY NAME".
QStringList RosterControlLines(int servers, int size, int known);
