#pragma once

#include "rcon/commandsequence.h"
#include "rcon/rconconnection.h"
#include "rcon/replyrouter.h"

#include <QObject>
#include <QString>

class TRconTranscript;

// A logged-in remote console: the connection, its router and the seed login, for any front
// end. The greeting's seed is answered with "login " + MD5Hex(seed + password); the password
// is kept only for that and never leaves this class in any other form.
class TRconClient : public QObject, public TCommandSender {
  Q_OBJECT

 public:
  explicit TRconClient(QObject* parent = nullptr);

  TRconConnection& Connection() { return m_connection; }
  const TRconConnection& Connection() const { return m_connection; }
  TReplyRouter& Router() { return m_router; }

  // Starts an attempt; a running one is dropped. The outcome arrives as LoggedIn,
  // LoginRefused, Error or Disconnected.
  void Open(const QString& host, int port, const QString& password);
  // A new attempt at the last host and port with the last password (kept in memory only).
  // False when there was no attempt before.
  bool Reopen();
  // The password the next seed is answered with (the window reads its field then).
  void SetPassword(const QString& password) { m_password = password; }
  // Closes at once; Disconnected is emitted before this returns when the connection was up.
  void Close();

  bool Active() const { return m_connection.Active(); }
  bool IsLoggedIn() const { return m_loggedIn; }

  // Frames and sends one command; its ticket, or 0 when the connection is not active or the
  // command holds a line break (LastRefusal() says which).
  TTicket SendCommand(const QString& command) override {
    return SendCommand(command, TSendPriority::User);
  }
  // A background read goes behind every command of the user's waiting (a status poll).
  TTicket SendCommand(const QString& command, TSendPriority priority);
  TSendRefusal LastRefusal() const { return m_connection.LastRefusal(); }

  // Where every command sent, every reply received and the connection's events are written,
  // each line naming the server by `name` (empty: its "host:port"); nullptr for none. The login
  // is never written.
  void SetTranscript(TRconTranscript* transcript, const QString& name = {}) {
    m_transcript = transcript;
    m_transcriptName = name;
  }
  // An event of the session's own for the transcript ("* what"), when there is one.
  void NoteEvent(const QString& event);

 Q_SIGNALS:
  void Connecting();
  void Connected();
  // The greeting's seed, just before it is answered.
  void SeedReceived(const QString& seed);
  // The login command went out (the seed was answered).
  void LoginSent();
  // The seed could not be answered: the connection was no longer up.
  void LoginNotSent();
  void LoggedIn();
  // The server refused the password; the connection is closed right after.
  void LoginRefused();
  void Disconnected();
  void Error(int wsaNumber);

 private:
  void OnSeed(const QString& seed);
  QString ServerName() const;

  TRconConnection m_connection;
  TReplyRouter m_router;
  QString m_password;
  bool m_loggedIn = false;
  TRconTranscript* m_transcript = nullptr;
  QString m_transcriptName;
};
