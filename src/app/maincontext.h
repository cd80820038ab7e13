#pragma once

#include <QString>

class TDialogs;
class TReplyRouter;

// What a tab page may use of the main window.
class TMainContext {
 public:
  virtual ~TMainContext() = default;
  // Sends one command; false (and "Error not connected..." logged) when not connected.
  virtual bool SendCommand(const QString& command) = 0;
  virtual void AppendLog(const QString& line) = 0;
  virtual bool ConnectionActive() const = 0;
  virtual TDialogs& Dialogs() = 0;
  virtual TReplyRouter& Router() = 0;
};
