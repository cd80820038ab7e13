#pragma once

#include "app/environment.h"
#include "config/appsettings.h"
#include "config/savedpasswords.h"
#include "rcon/rconclient.h"
#include "rcon/reconnector.h"
#include "rcon/rcontranscript.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace Ui {
class TMainForm;
}
class TConnectForm;
class TOptionsForm;
class TAboutForm;
class TPlayersTab;
class TBansTab;
class TMapsTab;
class TMessagesTab;
class TSettingsTab;
class TOtherTab;
class THistoryTab;
class TTabPage;
class TWindowStore;

// The main window: tabs, event log, status text, the connection and the program-wide state.
class TMainForm : public QMainWindow, public TMainContext {
  Q_OBJECT

 public:
  static inline const QString kCaption = u"Korvane v0.3 :: https://korvane.example.org"_s;

  explicit TMainForm(const TKorvaneEnvironment& environment, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The other three windows exist from here on.
  void AttachWindows(TConnectForm* connectForm, TOptionsForm* optionsForm, TAboutForm* aboutForm);
  // The start-up loader; false when the program must end.
  bool StartUp();

  TTicket SendCommand(const QString& command) override;
  TTicket SendCommandOf(const QString& what, const QString& command) override;
  void AppendLog(const QString& line) override;
  bool ConnectionActive() const override { return m_client.Active(); }
  void OpenConnection(const QString& host, int port, const QString& password) override;
  TDialogs& Dialogs() override { return *m_dialogs; }
  TReplyRouter& Router() override { return m_client.Router(); }
  TAppSettings& Settings() override { return m_settings; }
  QString ProgramFolder() const override { return m_environment.programFolder; }
  QString WorkingFolder() const override { return m_environment.workingFolder; }
  TPlayerStore* PlayerStore() const override;
  void DescribeCommand(TTicket ticket, const TCommandNote& note) override;

  TRconConnection& ClientSocket1() { return m_client.Connection(); }
  TRconClient& Client() { return m_client; }
  TWindowStore& WindowStore() { return *m_store; }
  // The saved connections' passwords: in settings.ini or the system keyring.
  TSavedPasswords& SavedPasswords() { return *m_passwords; }
  TReconnector& Reconnector() { return *m_reconnector; }
  // The transcript file in the program folder, kept while the option is on.
  QString TranscriptFileName() const;
  TConnectForm* ConnectForm() const { return m_connectForm; }
  TOptionsForm* OptionsForm() const { return m_optionsForm; }
  TAboutForm* AboutForm() const { return m_aboutForm; }
  QString StatusText() const;
  QStringList LogLines() const;

  // The seed of the last greeting.
  QString DigestSeed() const { return m_digestSeed; }

  // Puts the window on top of others when the option says so.
  void SetSettings();

  void PageControlChange(int index);
  void MainConnectButtonClick();
  void PauseButtonClick();
  void OptionsButtonClick();
  void AboutButtonClick();
  void ExitButtonClick();
  void ReconnectNowButtonClick();
  void StopReconnectButtonClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ClientSocket1Connecting();
  void ClientSocket1Connect();
  void ClientSocket1Disconnect();
  void ClientSocket1Error(int wsaNumber);
  void ApplyTranscript();
  void ApplyReconnection();
  void CreateConnectionBanner();
  void UpdateConnectionBanner();
  void OnReconnected();
  void SetStatusText(const QString& text);
  void FormClose();
  // The pages in the order their hooks run: the start-up's error boxes come in this order.
  QList<TTabPage*> Pages() const;
  void StyleTabsAsButtons();

  std::unique_ptr<Ui::TMainForm> m_ui;
  TKorvaneEnvironment m_environment;
  std::unique_ptr<TQtDialogs> m_ownDialogs;
  TDialogs* m_dialogs = nullptr;
  TRconClient m_client;
  // Made after the window's own handlers of the client, so its lines follow theirs.
  std::unique_ptr<TReconnector> m_reconnector;
  TRconTranscript m_transcript;
  TAppSettings m_settings;
  std::unique_ptr<TWindowStore> m_store;
  std::unique_ptr<TSavedPasswords> m_passwords;
  class QLabel* m_statusPanel = nullptr;
  class QLabel* m_playersAgePanel = nullptr;
  class QFrame* m_banner = nullptr;
  class QLabel* m_bannerText = nullptr;
  class QPushButton* m_reconnectNowButton = nullptr;
  class QPushButton* m_stopReconnectButton = nullptr;
  QTimer* m_bannerTimer = nullptr;
  TConnectForm* m_connectForm = nullptr;
  TOptionsForm* m_optionsForm = nullptr;
  TAboutForm* m_aboutForm = nullptr;
  bool m_centred = false;
  QString m_digestSeed;

  TPlayersTab* PlayerTabSheet = nullptr;
  TBansTab* BansTabSheet = nullptr;
  TMapsTab* MapsTabSheet = nullptr;
  TMessagesTab* ServerTabSheet = nullptr;
  TSettingsTab* SettingsTabSheet = nullptr;
  TOtherTab* OtherTabSheet = nullptr;
  THistoryTab* HistoryTabSheet = nullptr;
};
