#pragma once

#include "rcon/listreply.h"
#include "rcon/rconconnection.h"

#include <QObject>
#include <QSet>

#include <deque>
#include <memory>
#include <optional>

// Decides what each whole reply means: the login outcome or a list to show. Features act on
// the replies to their own tickets through Routed.
class TReplyRouter : public QObject {
  Q_OBJECT

 public:
  explicit TReplyRouter(QObject* parent = nullptr);
  ~TReplyRouter() override;

  // Wires the router to the connection's replies and its disconnect.
  void Attach(TRconConnection* connection);

  bool ListArriving(TListKind kind) const { return m_arriving[int(kind)]; }
  // The reply to this ticket is read by its sender alone (a background poll): a list in it
  // is not shown, started or replaced; it comes through Routed like any reply.
  void ReadQuietly(TTicket ticket) { m_quiet.insert(ticket); }
  // A long list's last lines are still being split in the background; the replies and the
  // disconnect that came after it wait (in order) until it is shown.
  bool Waiting() const { return m_waiting.has_value(); }

  // Past this many bytes a list's lines are split on the background thread.
  static constexpr qsizetype kBackgroundSplitBytes = 256 * 1024;

  // The reply being received so far: a list's lines are read as they arrive, so the work of
  // each read stays small however long the list.
  void OnReplyArriving(QByteArrayView partial);
  void Route(const TReply& reply);
  void OnDisconnected();

 Q_SIGNALS:
  void LoginFailed();
  void LoginSucceeded();
  void UnknownCommand();
  // A listing begins: log its start line, hold its refresh button.
  void ListStarted(TListKind kind);
  // The reply's lines, without empty ones; the list's page arranges them into rows.
  void ListReplaced(TListKind kind, const QStringList& lines);
  // The listing is over (complete or cut off): its refresh button is free again.
  void ListFinished(TListKind kind);
  // Every reply, after the router has acted on it.
  void Routed(const TReply& reply);
  // The connection is gone; replies to earlier tickets will never come.
  void ConnectionLost();

 private:
  struct TSplit;

  void Process(const TReply& reply);
  void ProcessDisconnect();
  void Replace(TListKind kind, const QStringList& lines);
  void SplitInBackground(QByteArray bytes, bool toEnd);
  void OnSplitDone(const std::shared_ptr<TSplit>& split, QStringList lines);
  void StartList(TListKind kind);
  void FinishList(TListKind kind);

  void DropArrivingLines();

  TRconConnection* m_connection = nullptr;
  QSet<TTicket> m_quiet;
  bool m_arriving[3] = {false, false, false};
  // The lines read so far of the list reply now arriving (always the next reply routed).
  bool m_reading = false;
  TListKind m_readingKind = TListKind::Maps;
  QStringList m_readLines;
  qsizetype m_readUpTo = 0;
  // The arriving list's lines, once it is long: split on the background thread.
  std::shared_ptr<TSplit> m_split;
  // The reply whose lines are being finished, and what came after it.
  std::optional<TReply> m_waiting;
  std::deque<std::optional<TReply>> m_queue;  // empty: the disconnect
};
