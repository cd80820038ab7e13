#pragma once

#include "app/environment.h"
#include "app/maindocks.h"
#include "config/appsettings.h"
#include "config/savedpasswords.h"
#include "fleet/currentserver.h"
#include "rcon/rcontranscript.h"
#include "session/serversession.h"
#include "uisupport/dialogs.h"
#include "uisupport/dock.h"
#include "uisupport/maincontext.h"

#include <QMainWindow>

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
class TConnectionBanner;
class TSharedStore;
class TServerFleet;
class TServersPanel;
class TAlertsPanel;
class QAction;
class QLabel;

// The main window: the tabs, the event log, the status bar, the start-up and the close, and the
// program-wide state the pages reach through TMainContext.
//
// The tabs, the status bar, the event log and the console line show one server, the current
// one (TCurrentServer): the window's own session, or with two saved servers or more the
// fleet's session whose row is current in the Servers panel. The window shows what it says.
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

  // The context: the current server's.
  TTicket SendCommandOf(const QString& what, const QString& command,
                        const TCommandNote& note = {}) override;
  void AppendLog(const QString& line) override;
  bool ConnectionActive() const override { return CurrentSession().Client().Active(); }
  TDialogs& Dialogs() override { return *m_dialogs; }
  TReplyRouter& Router() override { return m_current.Router(); }
  TAppSettings& Settings() override { return m_settings; }
  const TProgramFolders& Folders() const override { return m_folders; }
  TPlayerStore* PlayerStore() const override { return m_session.OpenedStore(); }
  QString ServerAddress() const override { return CurrentSession().Address(); }
  QString ServerNameOf(const QString& address) const override;

  // The window's own session: the one server of a program with one saved server or none.
  TServerSession& OwnSession() { return m_session; }
  // Which server the tabs, the status bar, the log and the console line are about.
  TCurrentServer& CurrentServer() { return m_current; }
  TServerSession& CurrentSession() const { return m_current.Session(); }
  // The connection the window acts on: the current server's.
  TRconConnection& ClientSocket1() { return CurrentSession().Connection(); }
  // One session per saved connection, shown in the Servers panel: made at start-up with two
  // saved servers or more, otherwise when first needed (a second saved server, the View menu's
  // Servers); null until then.
  TServerFleet* Fleet() const { return m_fleet.get(); }
  // Null until the Servers dock is made.
  TServersPanel* ServersPanel() const;
  // View > Servers (Ctrl+Shift+S): shows or hides the dock, made when first shown.
  QAction* ServersAction() const;
  // The Alerts and Schedules docks, with a store only.
  TAlertsPanel* AlertsPanel() const;
  // View > Alerts (Ctrl+Shift+A); disabled without a store.
  QAction* AlertsAction() const;
  // View > Schedules (Ctrl+Shift+J); disabled without a store.
  QAction* SchedulesAction() const;
  QDockWidget* SchedulesDock() const;
  // The saved connections' passwords: in settings.ini or the system keyring.
  TSavedPasswords& SavedPasswords() { return *m_passwords; }
  // The transcript file in the program folder, kept while the option is on.
  QString TranscriptFileName() const;
  TConnectForm* ConnectForm() const { return m_connectForm; }
  TOptionsForm* OptionsForm() const { return m_optionsForm; }
  TAboutForm* AboutForm() const { return m_aboutForm; }
  QString StatusText() const;
  QStringList LogLines() const;
  // The seed of the current server's last greeting.
  QString DigestSeed() const { return m_current.DigestSeed(); }

  // Applies the always-on-top option: the window stays on top of others while it is on.
  void SetSettings();

  void PageControlChange(int index);
  void MainConnectButtonClick();
  void PauseButtonClick();
  void OptionsButtonClick();
  void AboutButtonClick();
  void ExitButtonClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Another server is current: its log, status, connection and lists; a read of what is
  // missing or stale.
  void ShowCurrent();
  void ShowPlayersAge();
  void ShowHistoryOf(const QString& keyHash, const QString& name);
  void ApplyTranscript();
  void OnReconnected();
  void FormClose();
  // The pages in the order their hooks run: the start-up's error boxes come in this order.
  QList<TTabPage*> Pages() const;
  void StyleTabsAsButtons();
  // The View menu and the window's docks, none made yet but the store's.
  void SetUpDocks();
  // The fleet of the saved connections, made now when it was not yet.
  TServerFleet& MakeFleet();
  // Two saved servers or more: the tabs, the status bar and the log show the current row of
  // the Servers panel, and the connect dialog goes through the fleet. A server the window's own
  // session was connected to is connected again by the fleet's session of it.
  void FollowFleet();
  // A connection saved by the connect dialog: a second one brings the fleet.
  void OnConnectionSaved();
  void ShowTeamStore(TPlayerStore& store);

  std::unique_ptr<Ui::TMainForm> m_ui;
  TKorvaneEnvironment m_environment;
  TProgramFolders m_folders;
  std::unique_ptr<TQtDialogs> m_ownDialogs;
  TDialogs* m_dialogs = nullptr;
  TRconTranscript m_transcript;
  TAppSettings m_settings;
  std::unique_ptr<TSavedPasswords> m_passwords;
  // Made at start-up from the settings; outlives the sessions that record into it.
  std::unique_ptr<TSharedStore> m_store;
  TServerSession m_session;
  TCurrentServer m_current;
  std::unique_ptr<TServerFleet> m_fleet;
  std::unique_ptr<TMainDocks> m_docks;
  QLabel* m_statusPanel = nullptr;
  QLabel* m_playersAgePanel = nullptr;
  // The current server's name, with several servers.
  QLabel* m_serverPanel = nullptr;
  TConnectionBanner* m_banner = nullptr;
  TConnectForm* m_connectForm = nullptr;
  TOptionsForm* m_optionsForm = nullptr;
  TAboutForm* m_aboutForm = nullptr;
  bool m_centred = false;

  TPlayersTab* PlayerTabSheet = nullptr;
  TBansTab* BansTabSheet = nullptr;
  TMapsTab* MapsTabSheet = nullptr;
  TMessagesTab* ServerTabSheet = nullptr;
  TSettingsTab* SettingsTabSheet = nullptr;
  TOtherTab* OtherTabSheet = nullptr;
  THistoryTab* HistoryTabSheet = nullptr;
};
