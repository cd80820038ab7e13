#pragma once

#include "rcon/listreply.h"
#include "rcon/rconconnection.h"

#include <QObject>

// Decides what each whole reply means: the login outcome, a list to show, the current map.
// Features that chain commands act on the replies to their own commands through Routed.
class TReplyRouter : public QObject {
  Q_OBJECT

 public:
  static inline const QString kCurrentMapRequest = QStringLiteral("exec mapList.currentMap");

  explicit TReplyRouter(QObject* parent = nullptr);

  // Wires the router to the connection's replies and its disconnect.
  void Attach(TRconConnection* connection);

  bool ListArriving(TListKind kind) const { return m_arriving[int(kind)]; }
  bool CurrentMapPending() const { return m_currentMapPending; }
  void SetCurrentMapPending(bool pending) { m_currentMapPending = pending; }

  void OnReplyArriving(QByteArrayView head);
  void Route(const TReply& reply);
  void OnDisconnected();

 Q_SIGNALS:
  void LoginFailed();
  void LoginSucceeded();
  void UnknownCommand();
  // A listing begins: log its start line, hold its refresh button.
  void ListStarted(TListKind kind);
  void ListReplaced(TListKind kind, const QStringList& rows);
  // The listing is over (complete or cut off): its refresh button is free again.
  void ListFinished(TListKind kind);
  void CurrentMapReceived(const QString& text);
  // Every reply, after the router has acted on it.
  void Routed(const TReply& reply);

 private:
  void StartList(TListKind kind);
  void FinishList(TListKind kind);

  bool m_arriving[3] = {false, false, false};
  bool m_currentMapPending = false;
};
