#pragma once

#include "config/programfolders.h"
#include "rcon/commandsequence.h"
#include "session/commandrecorder.h"

#include <QString>

using namespace Qt::StringLiterals;

class TAppSettings;
class TDialogs;
class TPlayerStore;
class TReplyRouter;

// What the pages and dialogs may use of the main window.
class TMainContext : public TCommandSender {
 public:
  // What the log says when a command cannot go out: not connected, or a line break in the
  // user's text, named by what ("Message", "Demo name").
  static inline const QString kNotConnected = u"Error not connected..."_s;
  static QString LineBreakRefusal(const QString& what) {
    return what + u" contains a line break, nothing sent..."_s;
  }

  // Sends a command built from the user's text, named by what; 0 when nothing went out, and
  // the log says why: kNotConnected, or LineBreakRefusal(what) for a line break in it. The
  // note tells the audit log and the ban ledger what the text does not say (the player it
  // aims at, a ban's reason).
  virtual TTicket SendCommandOf(const QString& what, const QString& command,
                                const TCommandNote& note = {}) = 0;
  // The same for any other command ("Command").
  TTicket SendCommand(const QString& command) final { return SendCommandOf(u"Command"_s, command); }
  virtual void AppendLog(const QString& line) = 0;
  virtual bool ConnectionActive() const = 0;
  // True while connected; otherwise logs kNotConnected, as a refused send does.
  bool RequireConnection() {
    if (ConnectionActive()) return true;
    AppendLog(kNotConnected);
    return false;
  }
  virtual TDialogs& Dialogs() = 0;
  virtual TReplyRouter& Router() = 0;
  virtual TAppSettings& Settings() = 0;
  // The program folder (settings.ini, menu.xml, where profile dialogs open) and the working
  // folder (maps.dat, servermessages.dat).
  virtual const TProgramFolders& Folders() const = 0;
  // "host:port" of the server connected to (or last tried); empty before any.
  virtual QString ServerAddress() const = 0;
  // A server as the user knows it, from the "host:port" the store keeps: with several servers
  // its saved name when one is saved there, else the address as it is.
  virtual QString ServerNameOf(const QString& address) const { return address; }
  // The player store; null when none could be opened.
  virtual TPlayerStore* PlayerStore() const = 0;
};
