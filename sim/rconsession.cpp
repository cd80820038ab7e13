/*
 * Answers the lines of one remote-console connection without touching the socket. Handle strips
 * the line ending and the optional framing byte, Answer chooses the reply, and Handle then adds
 * the closing frame byte. Until a login matches the digest made from the seed and the password,
 * every other word is refused. After that, exec lines go to the shared game state, so a change
 * made here is seen by other sessions on the same game.
 */
#include "rconsession.h"

#include "gamestate.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace Sim {

TRconSession::TRconSession(TGameState* game, QByteArray seed, const QString& password,
                           bool modManager)
    : m_game(game), m_seed(std::move(seed)), m_modManager(modManager) {
  // With an empty password the digest stays empty, which Answer takes as a reason to refuse every
  // login.
  if (!password.isEmpty()) m_digest = Digest(m_seed, password);
}

QByteArray TRconSession::RandomSeed() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QByteArray seed(16, Qt::Uninitialized);
  // The bound is the 26 + 26 letters, so the index runs from 0 to 51 and never reaches the
  // terminating null.
  for (char& c : seed) c = kLetters[QRandomGenerator::global()->bounded(52)];
  return seed;
}

QByteArray TRconSession::Greeting(QByteArrayView seed, bool modManager) {
  QByteArray greeting = modManager ? "### Battlefield 2 ModManager Rcon v8.5.\n"
                                   : "### Battlefield 2 default RCON/admin ready.\n";
  greeting.append("### Digest seed: ").append(seed).append("\n\n");
  return greeting;
}

QByteArray TRconSession::Digest(QByteArrayView seed, const QString& password) {
  QCryptographicHash md5(QCryptographicHash::Md5);
  // The order matters: the client must also hash the seed first and the password second to get the
  // same digest.
  md5.addData(seed);
  // The wire is Latin-1, so an 8-bit password is hashed as its Latin-1 bytes.
  md5.addData(password.toLatin1());
  return md5.result().toHex();
}

TRconAnswer TRconSession::Handle(QByteArrayView line) {
  // The carriage return goes first, so that a line from a client sending CR LF compares like any
  // other.
  if (line.endsWith('\r')) line.chop(1);
  const bool framed = line.startsWith('\x02');
  if (framed) line = line.sliced(1);
  TRconAnswer answer;
  answer.bytes = Answer(line, &answer.close, &answer.list);
  answer.framed = framed;
  // The end mark is added even to an empty reply, so a client that asked for framing always gets
  // at least this byte.
  if (framed) answer.bytes.append('\x04');
  return answer;
}

QByteArray TRconSession::Answer(QByteArrayView line, bool* close, TListKind* list) {
  // Only the first blank splits the line. Further blanks stay in the rest and reach the login
  // compare or the console unchanged.
  const qsizetype blank = line.indexOf(' ');
  const QByteArrayView word = blank < 0 ? line : line.first(blank);
  const QByteArrayView rest = blank < 0 ? QByteArrayView() : line.sliced(blank + 1);

  if (word == "login") {
    // Exact compare: upper-case hex or an extra blank fails, as on the real server.
    if (!m_digest.isEmpty() && rest == m_digest) {
      m_authenticated = true;
      return "Authentication successful, rcon ready.\n";
    }
    *close = m_modManager;
    return "Authentication failed.\n";
  }
  if (!m_authenticated) {
    *close = m_modManager;
    return "error: not authenticated: you can only invoke 'login'\n";
  }
  if (word == "exec") {
    *list = ListKindOf(rest);
    const TConsoleReply reply = m_game->RunConsole(rest);
    QByteArray out = reply.output;
    // A reply that is empty and not verbatim becomes a single line feed, while a verbatim one may
    // stay empty.
    if (!reply.verbatim && !out.endsWith('\n')) out.append('\n');
    return out;
  }
  QByteArray out = m_modManager ? "rcon: unknown command: '" : "unknown command: '";
  return out.append(word).append("'\n");
}

}  // namespace Sim
