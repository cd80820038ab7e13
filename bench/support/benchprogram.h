#pragma once

// The program's own windows for a benchmark: built as main() builds them, in temporary folders
// that hold the shipped data files, with scripted dialogs.

#include "benchsupport.h"

#include "app/mainform.h"
#include "support/scripteddialogs.h"

#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

// The control of that objectName under root; fails the program when there is none.
template <typename T = QWidget>
T* Find(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (!found) Fail(QStringLiteral("no control ") + QString::fromLatin1(name));
  return found;
}

class TBenchProgram {
 public:
  // menu.xml beside the program, maps.dat and servermessages.dat in the working folder, as an
  // admin starts it. Fails the program when the windows do not start.
  // prepare runs on the program folder before the windows start (a settings.ini to read).
  explicit TBenchProgram(const std::function<void(const QString& programFolder)>& prepare = {});

  TMainForm* Window() const { return m_mainForm.get(); }
  TScriptedDialogs& Dialogs() { return m_dialogs; }
  QString ProgramFolder() const { return m_programDir.path(); }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    // The dialogs are children of the main window, so one search finds every control.
    return ::Find<T>(m_mainForm.get(), name);
  }

  // Shows the main window on the page of that objectName and lets it settle. Choose the page
  // before logging in: choosing one while connected already asks the server for its list.
  void Show(const char* page);

  // Logs in through the connect dialog as a user does and waits for "Connected to <host>".
  void LogIn(const QString& host, quint16 port, const QString& password);

 private:
  QTemporaryDir m_programDir;
  QTemporaryDir m_workingDir;
  TScriptedDialogs m_dialogs;
  std::unique_ptr<TMainForm> m_mainForm;
};
