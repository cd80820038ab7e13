/*
 * Pairs a game's contents with the exact text expected when they are listed: Populate() loads
 * players, bans and map rotation, and the constants spell out the lines. Roster() and the kPlayer
 * constants have to change together, as do Bans() and kBanList. The rotation comes from
 * Sim::DefaultRotation(), so kMapList has to follow that list.
 */
#pragma once

#include "gamestate.h"

#include <QByteArray>
#include <QList>

#include <vector>

// A small fixed world whose listings the tests know byte for byte; tests/data/sim/players.txt
// holds the same roster.
namespace simfixture {

inline const QByteArray kSeed = "PXYHKqLrFfENvONV";

// A player who joins from 203.0.113.(id + 1), with a key.
inline Sim::TSimPlayer Player(int id, const QByteArray& name, const QByteArray& key) {
  return {id, "", name, "203.0.113." + QByteArray::number(id + 1) + ":1024", key, false};
}
// MD5 of kSeed followed by "password".
inline const QByteArray kDigest = "bc3d874909af1404eec2765ef3613b19";

// The ids have gaps, so a list index cannot pass for an id: index 1 holds id 7.
inline QList<Sim::TSimPlayer> Roster() {
  return {
      {0, "[KRV]", "Sgt Pepper", "203.0.113.5:56036", "0ceccae0be0de2e33147d89b5c0f2233", false},
      {7, "", "Viper-1", "198.51.100.7:49152", "2a2b2c2d2e2f30313233343536373839", false},
      {12, "", "Hawk", "", "", true},
      {23, "=DOG=", "Ghost Rider", "203.0.113.9:1024", "", false},
  };
}

inline const QByteArray kPlayer0 =
    "Id:  0 - [KRV] Sgt Pepper is remote ip: 203.0.113.5:56036 ->\n"
    "         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 \n";
// The empty second field still leaves its space, hence two before the name.
inline const QByteArray kPlayer7 =
    "Id:  7 -  Viper-1 is remote ip: 198.51.100.7:49152 ->\n"
    "         CD-key hash: 2a2b2c2d2e2f30313233343536373839 \n";
inline const QByteArray kPlayer12 = "Id: 12 -  Hawk is local. is an AI bot.\n";
inline const QByteArray kPlayer23 = "Id: 23 - =DOG= Ghost Rider is remote ip: 203.0.113.9:1024\n";
// Joined during initialization, so the four parts have to be defined above it.
inline const QByteArray kPlayerList = kPlayer0 + kPlayer7 + kPlayer12 + kPlayer23;

inline const QByteArray kKeyA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline const QByteArray kKeyB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
inline const QByteArray kKeyC = "cccccccccccccccccccccccccccccccc";

inline std::vector<Sim::TSimBan> Bans() {
  using Sim::TBanKind;
  return {{kKeyA, TBanKind::Perm, 0}, {kKeyB, TBanKind::Round, 0}, {kKeyC, TBanKind::Timed, 3600}};
}

inline const QByteArray kBanList =
    "Key: " + kKeyA + " Perm\nKey: " + kKeyB + " Round\nKey: " + kKeyC + " Time Left: 3600\n";

inline const QByteArray kMapList =
    "0: \"strike_at_karkand\" gpm_cq 64\n"
    "1: \"dalian_plant\" gpm_cq 64\n"
    "2: \"gulf_of_oman\" gpm_cq 32\n";

inline void Populate(Sim::TGameState& game) {
  game.SetPlayers(Roster());
  game.SetBans(Bans());
  game.SetRotation(Sim::DefaultRotation(), 0);
}

}  // namespace simfixture
