#pragma once

#include "gamestate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Sim {

// What the server does with one received line.
struct TRconAnswer {
  QByteArray bytes;                  // what to write; may be empty
  bool close = false;                // close the connection once the bytes are out
  bool framed = false;               // the last byte is the 0x04 the client asked for
  TListKind list = TListKind::None;  // an exec asking for a listing
};

// The remote-console side of one connection, without the socket: login, the rcon words and
// the reply framing.
class TRconSession {
 public:
  TRconSession(TGameState* game, QByteArray seed, const QString& password, bool modManager);

  static QByteArray RandomSeed();
  static QByteArray Greeting(QByteArrayView seed, bool modManager);
  static QByteArray Digest(QByteArrayView seed, const QString& password);

  QByteArray Seed() const { return m_seed; }
  bool IsAuthenticated() const { return m_authenticated; }
  // One command line without its line feed.
  TRconAnswer Handle(QByteArrayView line);

 private:
  QByteArray Answer(QByteArrayView line, bool* close, TListKind* list);

  TGameState* m_game;
  QByteArray m_seed;
  QByteArray m_digest;  // empty: no login can succeed
  bool m_modManager;
  bool m_authenticated = false;
};

}  // namespace Sim
