#pragma once

#include "rcon/commandsequence.h"

#include <QString>

class TAppSettings;
class TDialogs;
class TReplyRouter;

// What the pages and dialogs may use of the main window.
class TMainContext : public TCommandSender {
 public:
  // Sends one command; 0 (and "Error not connected..." logged) when not connected.
  TTicket SendCommand(const QString& command) override = 0;
  virtual void AppendLog(const QString& line) = 0;
  virtual bool ConnectionActive() const = 0;
  // Starts a connection attempt; the password answers the server's login seed.
  virtual void OpenConnection(const QString& host, int port, const QString& password) = 0;
  virtual TDialogs& Dialogs() = 0;
  virtual TReplyRouter& Router() = 0;
  virtual TAppSettings& Settings() = 0;
  // The executable's folder: settings.ini, menu.xml, and where profile dialogs open.
  virtual QString ProgramFolder() const = 0;
};
