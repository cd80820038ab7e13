#pragma once

#include "app/environment.h"
#include "config/appsettings.h"
#include "config/savedpasswords.h"
#include "rcon/rcontranscript.h"
#include "rcon/replyrouter.h"
#include "serversettings/settingscatalogue.h"
#include "session/serversession.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

#include <QHash>
#include <QMainWindow>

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
class TConnectionBanner;
class TSharedStore;
class TServerFleet;
class TServersPanel;
class TAlertsPanel;
class TDesktopNotifier;
class QDockWidget;
class QAction;

// The main window: tabs, event log, status text, the server session and the program-wide state.
//
// The tabs, the status bar, the event log and the console line show one server, the current
// session: the window's own, or with two saved servers or more the fleet's session whose row is
// current in the Servers panel. The tabs listen to one relay router, fed from the current
// session's; a switch refills the lists from that session's cache and reads again only what
// is missing or older than ListFreshMs().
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

  TTicket SendCommandOf(const QString& what, const QString& command,
                        const TCommandNote& note = {}) override;
  void AppendLog(const QString& line) override;
  bool ConnectionActive() const override { return m_current->Client().Active(); }
  TDialogs& Dialogs() override { return *m_dialogs; }
  TReplyRouter& Router() override { return m_relay; }
  TAppSettings& Settings() override { return m_settings; }
  const TProgramFolders& Folders() const override { return m_folders; }
  TPlayerStore* PlayerStore() const override { return m_session.OpenedStore(); }
  QString ServerAddress() const override { return CurrentSession().Address(); }

  // The window's own session: the one server of a program with one saved server or none.
  TServerSession& Session() { return m_session; }
  // The server the tabs, the status bar, the log and the console line are about.
  TServerSession& CurrentSession() const { return *m_current; }
  // Shows this server from now on: its status, log and cached lists; reads a list again
  // only when it is missing or older than ListFreshMs().
  void SetCurrentSession(TServerSession& session);
  // How old a cached list may be and still be shown on a switch without a read.
  static constexpr int kListFreshMs = 30000;
  int ListFreshMs() const { return m_listFreshMs; }
  void SetListFreshMs(int ms) { m_listFreshMs = ms; }
  // One session per saved connection, shown in the Servers panel; made at start-up.
  TServerFleet* Fleet() const { return m_fleet.get(); }
  TServersPanel* ServersPanel() const { return m_serversPanel; }
  QDockWidget* ServersDock() const { return m_serversDock; }
  // Null without a store.
  QDockWidget* SchedulesDock() const { return m_schedulesDock; }
  // View > Servers (Ctrl+Shift+S): shows or hides the dock.
  QAction* ServersAction() const;
  // The Alerts dock, with a store only; it shows itself when the first alerts arrive.
  TAlertsPanel* AlertsPanel() const { return m_alertsPanel; }
  QDockWidget* AlertsDock() const { return m_alertsDock; }
  // View > Alerts (Ctrl+Shift+A); null without a store.
  QAction* AlertsAction() const;
  TRconConnection& ClientSocket1() { return m_session.Connection(); }
  TRconClient& Client() { return m_session.Client(); }
  TReconnector& Reconnector() { return m_session.Reconnector(); }
  // The saved connections' passwords: in settings.ini or the system keyring.
  TSavedPasswords& SavedPasswords() { return *m_passwords; }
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // What the window shows of a session's events, for whichever session is current then.
  void WireSession(TServerSession& session);
  // Feeds the relay from the current session's router.
  void LinkRelay();
  bool IsCurrent(const TServerSession& session) const { return &session == m_current; }
  // A line of this session's log, shown while it is current.
  void AppendLogOf(TServerSession& session, const QString& line);
  // A line of the program's own, in every session's log.
  void AppendNotice(const QString& line);
  void SetStatusTextOf(TServerSession& session, const QString& text);
  void ShowPlayersAge();
  // After a switch: the lists from the cache; a read of what is missing or stale.
  void ShowCachedLists();
  // The connect dialog with two saved servers or more: a saved server's session becomes the
  // current one, another server one more session of the fleet.
  void OpenFromConnectForm(const QString& name, const QString& host, int port,
                           const QString& password);
  void AddServerShortcuts();
  // The fleet's index of a session; -1 for the window's own.
  int FleetIndexOf(const TServerSession* session) const;
  // Ends a closed session the connect dialog added.
  void RemoveAddedSession(TServerSession* session);
  void ApplyTranscript();
  void OnReconnected();
  void SetStatusText(const QString& text);
  void FormClose();
  // The pages in the order their hooks run: the start-up's error boxes come in this order.
  QList<TTabPage*> Pages() const;
  void StyleTabsAsButtons();
  // The fleet of the saved connections and the dock that shows it.
  void SetUpFleet();
  void SetUpSchedules();
  // Keeps room for the tabs beside the docked panel.
  void FitServersDock();
  // The Alerts dock, when there is a store.
  void SetUpAlerts();
  // Shows the Alerts dock under the rest; the window grows by it, room permitting.
  void ShowAlertsDock();
  void NotifyDesktop(const QList<TAlert>& alerts);
  // A server alert: that server becomes the current one.
  void OpenServerOfAlert(const QString& server);

  std::unique_ptr<Ui::TMainForm> m_ui;
  TKorvaneEnvironment m_environment;
  TProgramFolders m_folders;
  std::unique_ptr<TQtDialogs> m_ownDialogs;
  TDialogs* m_dialogs = nullptr;
  TRconTranscript m_transcript;
  TAppSettings m_settings;
  std::unique_ptr<TSavedPasswords> m_passwords;
  // Made at start-up from the settings; outlives the session that records into it.
  std::unique_ptr<TSharedStore> m_store;
  TServerSession m_session;
  // What the tabs listen to: the current session's router, relayed.
  TReplyRouter m_relay;
  QList<QMetaObject::Connection> m_relayLinks;
  TServerSession* m_current = &m_session;
  // Per session: its log lines (the last kLogLines), its status text and the settings last
  // downloaded from it, with their time.
  struct TSessionView {
    QStringList log;
    QString status;
    TSettingsCatalogue::TValues settings;
    QDateTime settingsAt;
    bool playersShown = false;  // the Players tab has shown a list of this server
  };
  static constexpr int kLogLines = 1000;
  QHash<const TServerSession*, TSessionView> m_views;
  int m_listFreshMs = kListFreshMs;
  std::unique_ptr<TServerFleet> m_fleet;
  TServersPanel* m_serversPanel = nullptr;
  QDockWidget* m_serversDock = nullptr;
  QDockWidget* m_schedulesDock = nullptr;
  bool m_schedulesShownOnce = false;
  int m_baseMinimumWidth = 0;
  TAlertsPanel* m_alertsPanel = nullptr;
  QDockWidget* m_alertsDock = nullptr;
  TDesktopNotifier* m_notifier = nullptr;
  bool m_alertsShownOnce = false;
  class QLabel* m_statusPanel = nullptr;
  class QLabel* m_playersAgePanel = nullptr;
  // The current server's name, with several servers.
  class QLabel* m_serverPanel = nullptr;
  TConnectionBanner* m_banner = nullptr;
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
