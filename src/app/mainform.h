#pragma once

#include "app/dialogs.h"
#include "app/environment.h"
#include "app/maincontext.h"
#include "rcon/rconconnection.h"
#include "rcon/replyrouter.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui {
class TMainForm;
}
class TSettingsIni;
class TConnectForm;
class TOptionsForm;
class TAboutForm;
class TPlayersTab;
class TBansTab;
class TMapsTab;
class TMessagesTab;
class TSettingsTab;
class TOtherTab;

// The main window: tabs, event log, status text, the connection and the program-wide state.
class TMainForm : public QMainWindow, public TMainContext {
  Q_OBJECT

 public:
  static inline const QString kCaption =
      QStringLiteral("Korvane v0.3 :: https://korvane.example.org");

  explicit TMainForm(const TKorvaneEnvironment& environment, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The other three windows exist from here on.
  void AttachWindows(TConnectForm* connectForm, TOptionsForm* optionsForm, TAboutForm* aboutForm);
  // The start-up loader; false when the program must end.
  bool StartUp();

  bool SendCommand(const QString& command) override;
  void AppendLog(const QString& line) override;
  bool ConnectionActive() const override { return m_clientSocket1.Active(); }
  TDialogs& Dialogs() override { return *m_dialogs; }
  TReplyRouter& Router() override { return m_router; }

  TRconConnection& ClientSocket1() { return m_clientSocket1; }
  TSettingsIni* SettingsIni() const { return m_settingsIni.get(); }
  TConnectForm* ConnectForm() const { return m_connectForm; }
  TOptionsForm* OptionsForm() const { return m_optionsForm; }
  TAboutForm* AboutForm() const { return m_aboutForm; }
  QString StatusText() const;
  QStringList LogLines() const;

  // Program-wide options, restored at start-up and changed by the options dialog.
  bool UsePunkBusterKicks = false;
  bool StayOnTop = false;
  int MessageColour = 0;
  QString DigestSeed;

  // Connect dialog's request: opens the connection to host:port.
  void OpenConnection(const QString& host, int port);
  void SetSettings();

  void PageControlChange(int index);
  void MainConnectButtonClick();
  void OptionsButtonClick();
  void AboutButtonClick();
  void ExitButtonClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ClientSocket1Connecting();
  void ClientSocket1Connect();
  void ClientSocket1Disconnect();
  void ClientSocket1Error(int wsaNumber);
  void LoginStep(const QString& seed);
  void SetStatusText(const QString& text);
  void FormClose();
  void LoadApplicationSettings();
  void StyleTabsAsButtons();

  std::unique_ptr<Ui::TMainForm> ui;
  TKorvaneEnvironment m_environment;
  std::unique_ptr<TQtDialogs> m_ownDialogs;
  TDialogs* m_dialogs = nullptr;
  TRconConnection m_clientSocket1;
  TReplyRouter m_router;
  std::unique_ptr<TSettingsIni> m_settingsIni;
  class QLabel* m_statusPanel = nullptr;
  TConnectForm* m_connectForm = nullptr;
  TOptionsForm* m_optionsForm = nullptr;
  TAboutForm* m_aboutForm = nullptr;
  bool m_centred = false;

 public:
  TPlayersTab* PlayerTabSheet = nullptr;
  TBansTab* BansTabSheet = nullptr;
  TMapsTab* MapsTabSheet = nullptr;
  TMessagesTab* ServerTabSheet = nullptr;
  TSettingsTab* SettingsTabSheet = nullptr;
  TOtherTab* OtherTabSheet = nullptr;
};
