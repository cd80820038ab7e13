#pragma once

#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The program as a user starts it, in folders of its own, with scripted modal boxes.
struct TAppFixture {
  QTemporaryDir programDir;
  QTemporaryDir workingDir;
  // The player store's default folder: a folder of its own, so tests of the program folder
  // (read-only, full) see only the files they are about.
  QTemporaryDir storeDir;
  TScriptedDialogs dialogs;
  // How the Alerts dock hears of new alerts; set before Start().
  TAlertFeedOptions alertFeed;
  std::unique_ptr<TMainForm> mainForm;

  // Copies the shipped data files into the working folder unless told otherwise. The program
  // does not start without menu.xml, so the shipped one is always copied into the program
  // folder; a test of its absence removes it before Start().
  explicit TAppFixture(bool withData = true) {
    QFile::copy(QString::fromUtf8(KORVANE_SHIPPED_DATA "/menu.xml"), ProgramFile(u"menu.xml"_s));
    if (!withData) return;
    QFile::copy(QString::fromUtf8(KORVANE_SHIPPED_DATA "/maps.dat"), WorkingFile(u"maps.dat"_s));
    QFile::copy(QString::fromUtf8(KORVANE_SHIPPED_DATA "/servermessages.dat"),
                WorkingFile(u"servermessages.dat"_s));
  }

  QString ProgramFile(const QString& name) const { return QDir(programDir.path()).filePath(name); }
  QString WorkingFile(const QString& name) const { return QDir(workingDir.path()).filePath(name); }

  TMainForm* Start() {
    mainForm = CreateKorvaneWindows(
        {programDir.path(), workingDir.path(), &dialogs, storeDir.path(), alertFeed});
    return mainForm.get();
  }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    // The dialogs are children of the main window, so one search finds every control.
    return mainForm->findChild<T*>(QString::fromLatin1(name));
  }

  void Click(const char* button) const {
    QPushButton* found = Find<QPushButton>(button);
    QVERIFY2(found, button);
    found->click();
  }

  // Types into the connect dialog's fields as a user does.
  void FillConnectDialog(const QString& host, const QString& port, const QString& password) {
    Find<QLineEdit>("IPEdit")->setText(host);
    Find<QLineEdit>("PortEdit")->setText(port);
    Find<QLineEdit>("PasswordEdit")->setText(password);
  }

  // Fills the connect dialog and clicks Connect; the login goes on in the event loop.
  void Connect(const QString& host, const QString& port, const QString& password) {
    FillConnectDialog(host, port, password);
    Click("ConnectButton");
  }

  // Connects and waits for the login to succeed.
  bool LogIn(quint16 port, const QString& password) {
    Connect(u"127.0.0.1"_s, QString::number(port), password);
    return QTest::qWaitFor([&] { return mainForm->StatusText() == u"Connected to 127.0.0.1"_s; },
                           10000);
  }

  QStringList Log() const { return mainForm->LogLines(); }
  // Log lines written since a mark.
  QStringList LogSince(qsizetype mark) const { return Log().mid(mark); }
};
