#pragma once

#include "rcon/rconconnection.h"
#include "store/playerrecords.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

using namespace Qt::StringLiterals;

class TPlayerStore;

// What the text of a command does not say: the player it is aimed at and, for a ban from the
// message menu, the menu entry's caption.
struct TCommandNote {
  QString targetHash;
  QString targetName;
  QString banReason;
};

// What a command does to the ban list, as the ledger keeps it.
enum class TBanEffect { None, BanById, BanByHash, Unban, Clear };

struct TCommandMeaning {
  TBanEffect ban = TBanEffect::None;
  QString argument;   // the player's ID (BanById, and a kick's) or the key hash
  QString banKind;    // "round", "permanent", "key hash", or the period as given
  int playerId = -1;  // the player a command names by ID or anti-cheat slot; -1 for none
};

TCommandMeaning MeaningOfCommand(const QString& command);

// The result an audit entry gets when the command never left, and when its reply never came.
inline const QString kAuditNotSent = u"not sent"_s;
inline const QString kAuditNoReply = u"no reply"_s;

// The operator of audit entries: OperatorName when set, else the login name.
QString OperatorOrLoginName(const QString& operatorName);

// Turns the commands a program sends on a user's behalf into audit entries and ban ledger
// entries of the player store: an entry once the command's reply has come (its result is the
// reply), at once when it was not sent. Reads (lists, settings queries) are not audited. The
// window and korvane-cli both use it, so both record alike.
class TCommandRecorder : public QObject {
  Q_OBJECT

 public:
  // Longest reply kept as a result; a console line can bring back a whole list.
  static constexpr qsizetype kMaxResultChars = 1000;

  explicit TCommandRecorder(QObject* parent = nullptr);

  // Null: nothing is recorded.
  void SetStore(TPlayerStore* store) { m_store = store; }
  TPlayerStore* Store() const { return m_store; }
  // "host:port" of the server the commands go to.
  void SetServer(const QString& server) { m_server = server; }
  void SetOperator(const QString& name) { m_operator = name; }
  // Finds the listed player of an ID, for commands that name a player by ID.
  void SetPlayerLookup(std::function<TCommandNote(int id)> lookup) { m_lookup = std::move(lookup); }

  // A command handed to the connection; ticket 0 when it was not sent.
  void Sent(TTicket ticket, const QString& command);
  // What the sender knows beyond the command's text; before the reply comes.
  void Describe(TTicket ticket, const TCommandNote& note);
  void OnReply(const TReply& reply);
  // Commands that were waiting for a reply are recorded without one.
  void OnConnectionLost();

 private:
  struct TPending {
    TAuditEntry entry;
    TCommandMeaning meaning;
    QString banReason;
  };
  void Finish(TPending pending, const QString& result, bool done);

  TPlayerStore* m_store = nullptr;
  QString m_server;
  QString m_operator;
  std::function<TCommandNote(int)> m_lookup;
  QHash<TTicket, TPending> m_pending;
};
