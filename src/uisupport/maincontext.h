#pragma once

#include "rcon/commandsequence.h"

#include <QString>

using namespace Qt::StringLiterals;

class TAppSettings;
class TDialogs;
class TPlayerStore;
class TReplyRouter;
struct TCommandNote;

// What the pages and dialogs may use of the main window.
class TMainContext : public TCommandSender {
 public:
  // What the log says when a command cannot go out: not connected, or a line break in the
  // user's text, named by what ("Message", "Demo name").
  static inline const QString kNotConnected = u"Error not connected..."_s;
  static QString LineBreakRefusal(const QString& what) {
    return what + u" contains a line break, nothing sent..."_s;
  }

  // Sends one command; 0 (and "Error not connected..." logged) when not connected.
  TTicket SendCommand(const QString& command) override = 0;
  // The same for a command built from the user's text, named by what: a line break in it is
  // logged as LineBreakRefusal(what).
  virtual TTicket SendCommandOf(const QString& what, const QString& command) = 0;
  virtual void AppendLog(const QString& line) = 0;
  virtual bool ConnectionActive() const = 0;
  // True while connected; otherwise logs kNotConnected, as a refused send does.
  bool RequireConnection() {
    if (ConnectionActive()) return true;
    AppendLog(kNotConnected);
    return false;
  }
  // Starts a connection attempt; the password answers the server's login seed.
  virtual void OpenConnection(const QString& host, int port, const QString& password) = 0;
  virtual TDialogs& Dialogs() = 0;
  virtual TReplyRouter& Router() = 0;
  virtual TAppSettings& Settings() = 0;
  // The executable's folder: settings.ini, menu.xml, and where profile dialogs open.
  virtual QString ProgramFolder() const = 0;
  // The folder the program was started in: maps.dat and servermessages.dat.
  virtual QString WorkingFolder() const = 0;
  // The player store; null when none could be opened.
  virtual TPlayerStore* PlayerStore() const = 0;
  // What the audit log and the ban ledger should know of a command just sent that its text
  // does not say (the player, a ban's reason).
  virtual void DescribeCommand(TTicket ticket, const TCommandNote& note) = 0;
};
