/*
 * Carries out text control lines on running servers: restarting, stopping, listening, silencing,
 * and changing the password or the players. Run decides which servers a line is meant for, and
 * RunOn interprets the word and applies it to them in turn. An empty string means success and any
 * other is the reason to show. Since servers are handled one after another, a swap or join that
 * fails on a later server leaves the earlier ones changed.
 */
#include "simcontrol.h"

#include "gamestate.h"
#include "simoptions.h"
#include "simserver.h"
#include "world.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Sim {

QString TSimControl::Run(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  const QString text = QString::fromUtf8(line);
  if (text.trimmed().isEmpty()) return {};
  // Without the prefix the line goes to all servers. A bare "server" has no blank after it, so it
  // also lands there and is reported as unknown.
  if (!text.startsWith(u"server "_s)) return RunOn(m_servers, text);
  // Seven is the length of "server " with its blank. For "server 1 stop" the rest is "1 stop", the
  // index is 1, and RunOn gets "stop".
  const QString rest = text.sliced(7);
  const qsizetype blank = rest.indexOf(u' ');
  bool ok = false;
  const int index = rest.first(blank < 0 ? rest.size() : blank).toInt(&ok);
  if (!ok || index < 0 || index >= m_servers.size()) {
    return u"\"server\" wants a server from 0 to %1 and a line, not \"%2\""_s
        .arg(m_servers.size() - 1)
        .arg(text);
  }
  if (blank < 0) return u"\"server %1\" wants a line to carry out"_s.arg(index);
  return RunOn({m_servers[index]}, rest.sliced(blank + 1));
}

QString TSimControl::RunOn(const QList<TSimServer*>& servers, const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  const QString word = blank < 0 ? text : text.first(blank);
  // The password is the rest of the line as typed, blanks included.
  const QString rest = blank < 0 ? QString() : text.sliced(blank + 1);

  if (word == u"restart"_s) {
    // A bare "restart" keeps this zero and so asks for no down time.
    int downMs = 0;
    if (!rest.isEmpty()) {
      bool ok = false;
      downMs = rest.toInt(&ok);
      if (!ok || downMs < 0 || downMs > kMaxDownMs) {
        return u"restart wants milliseconds from 0 to %1, not \"%2\""_s.arg(kMaxDownMs).arg(rest);
      }
    }
    for (TSimServer* server : servers) server->Restart(downMs);
    return {};
  }
  // Words that take no argument match only when nothing follows. "stop now" falls through to the
  // unknown-line error at the end.
  if (word == u"stop"_s && rest.isEmpty()) {
    for (TSimServer* server : servers) server->Stop();
    return {};
  }
  if (word == u"listen"_s && rest.isEmpty()) {
    // One server failing to listen does not keep the others from trying. The reasons are collected
    // and joined with "; ".
    QString errors;
    for (TSimServer* server : servers) {
      QString error;
      if (!server->Listen(&error)) errors += (errors.isEmpty() ? u""_s : u"; "_s) + error;
    }
    return errors;
  }
  if (word == u"password"_s) {
    for (TSimServer* server : servers) server->SetPassword(rest);
    return {};
  }
  if (word == u"silent"_s && (rest == u"on"_s || rest == u"off"_s)) {
    for (TSimServer* server : servers) server->SetSilent(rest == u"on"_s);
    return {};
  }
  // These are other spellings of the silent switch: "stall" equals "silent on" and "resume" equals
  // "silent off".
  if ((word == u"stall"_s || word == u"resume"_s) && rest.isEmpty()) {
    for (TSimServer* server : servers) server->SetSilent(word == u"stall"_s);
    return {};
  }
  if (word == u"swap"_s) {
    // Two players trade ids (or one takes a free id): an id reused between a client's read of
    // the list and its action.
    const QStringList ids = rest.split(u' ', Qt::SkipEmptyParts);
    // A missing id reads as an empty string, which fails to convert and leaves its flag false, so
    // it is refused along with text that is no number.
    bool okA = false;
    bool okB = false;
    const int a = ids.value(0).toInt(&okA);
    const int b = ids.value(1).toInt(&okB);
    if (ids.size() != 2 || !okA || !okB || a < 0 || a > 255 || b < 0 || b > 255 || a == b)
      return u"swap wants two different ids from 0 to 255, not \"%1\""_s.arg(rest);
    for (TSimServer* server : servers) {
      // Players() gives read-only access, so the change is made on a copy and set back as a whole.
      // Returning early on an error leaves this server's list as it was.
      QList<TSimPlayer> players = server->Game().Players();
      bool found = false;
      for (TSimPlayer& player : players) {
        // Each player is visited once and takes one branch at most. For "swap 3 7", player 3
        // becomes 7 and the else keeps the next test from turning it back. Only the first id has
        // to exist: if nobody has 7, player 3 simply moves there.
        if (player.id == a) {
          player.id = b;
          found = true;
        } else if (player.id == b) {
          player.id = a;
        }
      }
      if (!found) return u"swap: no player has id %1"_s.arg(a);
      server->Game().SetPlayers(players);
    }
    return {};
  }
  if (word == u"join"_s) {
    // A player joins under a free id: a key that appears on a server while it is watched.
    const QStringList fields = rest.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    const int id = fields.value(0).toInt(&ok);
    const QByteArray key = fields.value(1).toLatin1();
    static const QRegularExpression kKey(u"^[0-9a-f]{32}$"_s);
    // The field count is tested first, which makes the access to fields[1] at the end valid. The
    // hash must be lower case.
    if (fields.size() < 3 || !ok || id < 0 || id > 255 || !kKey.match(fields[1]).hasMatch())
      return u"join wants an id from 0 to 255, a 32-digit key hash and a name, not \"%1\""_s.arg(
          rest);
    // The name is everything after the key, so it may contain blanks, but a run of them shrinks to
    // one because empty parts were dropped.
    const QByteArray name = fields.mid(2).join(u' ').toUtf8();
    for (TSimServer* server : servers) {
      QList<TSimPlayer> players = server->Game().Players();
      for (const TSimPlayer& player : std::as_const(players))
        if (player.id == id) return u"join: id %1 is taken"_s.arg(id);
      if (players.size() >= kMaxPlayers) return u"join: the server is full"_s;
      players.append({id, {}, name, "198.51.100." + QByteArray::number(id) + ":1024", key, false});
      server->Game().SetPlayers(players);
    }
    return {};
  }
  return u"unknown control line \"%1\""_s.arg(text);
}

}  // namespace Sim
