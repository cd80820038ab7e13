/*
 * Sends one command to a chosen set of servers and keeps a result row for each. The factory
 * functions pack a command as checks made beforehand plus a build function that runs for one
 * server at the moment of sending. Send starts a row; a kick or ban first asks for the player
 * list, and OnReply hands that list to SendStep, which builds and sends the real command. Replies
 * find their row through the tickets in m_pending, which runs parallel to m_rows. Replies,
 * timeouts, lost connections and refused sends end in Finish, which stores the outcome and emits
 * the signals.
 */
#include "fleet/groupaction.h"

#include "fleet/serverfleet.h"
#include "rcon/listreply.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"
#include "store/playerrecords.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Longest reply a row shows; a console line can bring back a whole list.
constexpr qsizetype kMaxShownReply = 300;

const TPlayerFields* FindByKey(const QList<TPlayerFields>& players, const QString& keyHash) {
  for (const TPlayerFields& player : players)
    if (player.keyHash.compare(keyHash, Qt::CaseInsensitive) == 0) return &player;
  return nullptr;
}

QList<TPlayerFields> PlayersOf(const QByteArray& text) {
  return ParsePlayerList(ReplyLines(text));
}

QString ShownReply(const QByteArray& text) {
  // Latin-1 turns one byte into one character, so the cut at 600 bytes bounds the work. The second
  // cut follows the replacement because " / " is longer than the line break it stands for. A reply
  // of 1000 letters ends up as 300 of them and "...".
  QString shown = QString::fromLatin1(text.left(kMaxShownReply * 2)).trimmed();
  shown.replace(u'\n', u" / "_s);
  if (shown.size() > kMaxShownReply) shown = shown.left(kMaxShownReply) + u"..."_s;
  return shown;
}

QString ListedName(const TPlayerFields* player, const QString& given) {
  return player ? player->ListedName() : given;
}

// A hash with a line break gets no text here, because TGroupAction::Refusal looks for line breaks
// in the user's texts first and words that refusal itself.
QString KeyHashRefusal(const QString& keyHash) {
  if (IsKeyHash(keyHash) || Rcon::HasLineBreak(keyHash)) return {};
  return u"\"%1\" is not a key hash (32 hexadecimal digits), nothing sent..."_s.arg(keyHash);
}
}  // namespace

TGroupCommand GroupSayCommand(const QString& colourPrefix, const QString& text) {
  // Built once, as it is the same for every server, and captured by value because the build
  // function runs after this one has returned.
  const QString command = Rcon::SayAllCommand(colourPrefix, text);
  return {u"Say"_s,
          u"Message"_s,
          {text},
          false,
          text.trimmed().isEmpty() ? u"Message is empty, nothing sent..."_s : QString(),
          [command](const QList<TPlayerFields>&) {
            return TGroupStep{command, {}, {}};
          }};
}

TGroupCommand GroupKickCommand(const QString& keyHash, const QString& name) {
  return {u"Kick"_s,
          u"Key hash"_s,
          {keyHash, name},
          true,
          KeyHashRefusal(keyHash),
          [keyHash, name](const QList<TPlayerFields>& players) {
            const TPlayerFields* player = FindByKey(players, keyHash);
            // The skip text makes SendStep fail the row without sending. A retry reads a new list,
            // so a player who has joined by then is found.
            if (!player) return TGroupStep{{}, {}, kGroupNotOnServer};
            return TGroupStep{Rcon::kKickPlayer + QString::number(player->id),
                              {player->keyHash, ListedName(player, name), QString()},
                              {}};
          }};
}

// Unlike a kick, this sets no skip text: a server that does not list the player still gets a
// command.
TGroupCommand GroupBanCommand(const QString& keyHash, const QString& name, const QString& reason) {
  return {u"Ban"_s,
          u"Key hash"_s,
          {keyHash, name, reason},
          true,
          KeyHashRefusal(keyHash),
          [keyHash, name, reason](const QList<TPlayerFields>& players) {
            const TPlayerFields* player = FindByKey(players, keyHash);
            // Servers list keys in lower case; a typed one is written as they list it.
            const QString key = player ? player->keyHash : keyHash.toLower();
            // On the server: banned by ID, which also puts them out; elsewhere by key alone.
            const QString command =
                player ? Rcon::kBanPlayer + QString::number(player->id) + Rcon::kBanForGood
                       : Rcon::kAddBan + key;
            return TGroupStep{command, {key, ListedName(player, name), reason}, {}};
          }};
}

TGroupCommand GroupConsoleCommand(const QString& line) {
  return {u"Console line"_s,
          u"Console line"_s,
          {line},
          false,
          line.trimmed().isEmpty() ? u"Console line is empty, nothing sent..."_s : QString(),
          [line](const QList<TPlayerFields>&) {
            return TGroupStep{line, {}, {}};
          }};
}

struct TGroupAction::TPending {
  // By pointer, not by the fleet's index: a session that leaves the fleet moves those after
  // it, and one that is gone is null here.
  QPointer<TServerSession> session;
  // At most one of the two tickets is set at a time, as the list's is cleared before the command's
  // is given. 0 means nothing is awaited.
  TTicket listTicket = 0;
  TTicket ticket = 0;
  QTimer timer;
};

TGroupAction::TGroupAction(TServerFleet& fleet, const QList<int>& fleetIndices,
                           TGroupCommand command, int replyTimeoutMs, QObject* parent)
    : QObject(parent), m_command(std::move(command)), m_replyTimeoutMs(replyTimeoutMs) {
  QSet<TServerSession*> watched;
  for (int index : fleetIndices) {
    // An index outside the fleet gets no row, so row numbers can differ from positions in
    // fleetIndices: with three servers, the indices 0, 9 and 2 make rows 0 and 1.
    if (index < 0 || index >= fleet.Count()) continue;
    TRow row;
    row.fleetIndex = index;
    row.server = fleet.Status(index).name;
    row.address = fleet.Status(index).address;
    const int at = int(m_rows.size());
    m_rows.append(row);
    auto pending = std::make_unique<TPending>();
    TServerSession* session = &fleet.Session(index);
    pending->session = session;
    pending->timer.setSingleShot(true);
    connect(&pending->timer, &QTimer::timeout, this, [this, at] { OnTimeout(at); });
    m_pending.push_back(std::move(pending));
    // A server named twice has two rows but needs one set of connections, because the handlers go
    // through the rows themselves.
    if (watched.contains(session)) continue;
    watched.insert(session);
    connect(&session->Router(), &TReplyRouter::Routed, this,
            [this, session](const TReply& reply) { OnReply(session, reply); });
    connect(&session->Router(), &TReplyRouter::ConnectionLost, this,
            [this, session] { OnConnectionLost(session); });
    // The handler compares the captured pointer and does not dereference it, so it can run while
    // the session is being destroyed.
    connect(session, &QObject::destroyed, this, [this, session] { OnConnectionLost(session); });
  }
}

TGroupAction::~TGroupAction() = default;

QString TGroupAction::Refusal() const {
  for (const QString& text : m_command.userTexts)
    if (Rcon::HasLineBreak(text))
      return m_command.what + u" contains a line break, nothing sent..."_s;
  // Calling an empty std::function throws, so a command without a build function is stopped before
  // Send.
  if (!m_command.build) return u"Nothing to send"_s;
  return m_command.refusal;
}

// True means the rows were tried, not that anything was sent: with all servers offline, the rows
// have failed by the time this returns.
bool TGroupAction::Start() {
  if (!Refusal().isEmpty() || m_rows.isEmpty()) return false;
  for (int row = 0; row < m_rows.size(); ++row) Send(row);
  return true;
}

bool TGroupAction::RetryFailed() {
  if (!Refusal().isEmpty()) return false;
  QList<int> failed;
  for (int row = 0; row < m_rows.size(); ++row)
    if (m_rows[row].outcome == TOutcome::Failed) failed.append(row);
  for (int row : failed) Send(row);
  return !failed.isEmpty();
}

// Puts the row back to waiting, then sends at once or asks for the player list and leaves the rest
// to OnReply. Clearing both tickets cuts the row off from its earlier try, whose late reply then
// matches nothing.
void TGroupAction::Send(int row) {
  TRow& shown = m_rows[row];
  TPending& pending = *m_pending[row];
  pending.timer.stop();
  pending.listTicket = 0;
  pending.ticket = 0;
  shown.outcome = TOutcome::Waiting;
  shown.result.clear();
  ++shown.tries;
  shown.reached = false;
  Q_EMIT RowChanged(row);
  if (!pending.session) {
    Finish(row, TOutcome::Failed, kGroupNotSentGone);
    return;
  }
  if (pending.session->State() != TServerSession::TState::LoggedIn) {
    Finish(row, TOutcome::Failed, kGroupNotSentOffline);
    return;
  }
  if (!m_command.readsPlayers) {
    SendStep(row, {});
    return;
  }
  // Read quietly: the list is the session's to record, the window's to show only when asked.
  pending.listTicket = pending.session->Poll(Rcon::kListPlayers);
  if (pending.listTicket == 0) {
    Finish(row, TOutcome::Failed, kGroupNotSentOffline);
    return;
  }
  shown.reached = true;
  // With a timeout of 0 or less no timer runs, and the row waits until a reply or a lost
  // connection ends it.
  if (m_replyTimeoutMs > 0) pending.timer.start(m_replyTimeoutMs);
}

void TGroupAction::SendStep(int row, const QList<TPlayerFields>& players) {
  TRow& shown = m_rows[row];
  TPending& pending = *m_pending[row];
  const TGroupStep step = m_command.build(players);
  if (!step.skip.isEmpty()) {
    Finish(row, TOutcome::Failed, step.skip);
    return;
  }
  if (!pending.session) {
    Finish(row, TOutcome::Failed, kGroupNotSentGone);
    return;
  }
  shown.command = step.command;
  pending.ticket = pending.session->SendCommand(step.command, step.note);
  if (pending.ticket == 0) {
    Finish(row, TOutcome::Failed,
           pending.session->Client().LastRefusal() == TSendRefusal::LineBreak
               ? m_command.what + u" contains a line break, not sent"_s
               : kGroupNotSentOffline);
    return;
  }
  shown.reached = true;
  // The command gets a full timeout of its own: with 5000 ms, a kick may wait up to 5 seconds for
  // the list and 5 more for its reply.
  if (m_replyTimeoutMs > 0) pending.timer.start(m_replyTimeoutMs);
}

void TGroupAction::OnReply(const TServerSession* session, const TReply& reply) {
  // Idle rows hold 0 in both tickets, so a reply with ticket 0 would match them by accident.
  if (reply.ticket == 0) return;
  for (int row = 0; row < m_rows.size(); ++row) {
    TPending& pending = *m_pending[row];
    if (pending.session != session) continue;
    if (reply.ticket == pending.listTicket) {
      pending.listTicket = 0;
      pending.timer.stop();
      TListKind kind;
      // The server may answer with something other than a player list. The row then fails with
      // that text, and no command is built.
      if (!ListOfReply(reply.command, reply.text, &kind) || kind != TListKind::Players) {
        Finish(row, TOutcome::Failed, ShownReply(reply.text));
        return;
      }
      // A list that came after the row gave up is not acted on: the user has seen "no reply".
      if (m_rows[row].outcome == TOutcome::Waiting) SendStep(row, PlayersOf(reply.text));
      return;
    }
    if (reply.ticket != pending.ticket) continue;
    pending.ticket = 0;
    pending.timer.stop();
    // A reply counts as success unless it reports an unknown command or a player not found. An
    // empty one that counts as success is shown as "done".
    const bool done = Rcon::UnknownCommandOfReply(reply.text) == Rcon::TUnknownCommand::No &&
                      !Rcon::IsPlayerNotFound(reply.text);
    const QString text = ShownReply(reply.text);
    // A late reply still tells what the server did.
    Finish(row, done ? TOutcome::Done : TOutcome::Failed,
           text.isEmpty() ? (done ? kGroupDone : kGroupNoReply) : text);
    return;
  }
}

// Fails the rows still waiting on this session. Their tickets are dropped, so, unlike after a
// timeout, no later reply can change them. A row that had already timed out loses its tickets too
// but keeps its result.
void TGroupAction::OnConnectionLost(const TServerSession* session) {
  for (int row = 0; row < m_rows.size(); ++row) {
    TPending& pending = *m_pending[row];
    // A session being destroyed is already null in its QPointer.
    if ((pending.session && pending.session != session) ||
        (pending.ticket == 0 && pending.listTicket == 0))
      continue;
    pending.ticket = 0;
    pending.listTicket = 0;
    pending.timer.stop();
    if (m_rows[row].outcome == TOutcome::Waiting) Finish(row, TOutcome::Failed, kGroupNoReply);
  }
}

void TGroupAction::OnTimeout(int row) {
  // The tickets stay: a reply that still comes replaces "no reply".
  if (m_rows[row].outcome == TOutcome::Waiting) Finish(row, TOutcome::Failed, kGroupNoReply);
}

// RowChanged goes out before AllAnswered, so a listener has been told of the last row by then. A
// late reply to a row that timed out can bring AllAnswered once more.
void TGroupAction::Finish(int row, TOutcome outcome, const QString& result) {
  m_rows[row].outcome = outcome;
  m_rows[row].result = result;
  Q_EMIT RowChanged(row);
  if (Finished()) Q_EMIT AllAnswered();
}

int TGroupAction::DoneCount() const {
  return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                           [](const TRow& row) { return row.outcome == TOutcome::Done; }));
}

int TGroupAction::FailedCount() const {
  return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                           [](const TRow& row) { return row.outcome == TOutcome::Failed; }));
}

bool TGroupAction::Finished() const {
  return std::none_of(m_rows.cbegin(), m_rows.cend(),
                      [](const TRow& row) { return row.outcome == TOutcome::Waiting; });
}

QString TGroupAction::SummaryText() const {
  return u"%1 of %2 done"_s.arg(DoneCount()).arg(m_rows.size());
}
