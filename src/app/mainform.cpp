#include "app/mainform.h"

#include "alerts/alertsmodel.h"
#include "alerts/alertspanel.h"
#include "alerts/desktopnotifier.h"
#include "app/aboutform.h"
#include "app/artwork.h"
#include "app/connectform.h"
#include "app/connectionbanner.h"
#include "app/optionsform.h"
#include "config/programfolders.h"
#include "config/savedconnections.h"
#include "console/othertab.h"
#include "fleet/groupactions.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/serverspanel.h"
#include "maps/mapstab.h"
#include "messages/messagestab.h"
#include "players/banstab.h"
#include "players/historytab.h"
#include "players/messagemenu.h"
#include "players/playerstab.h"
#include "rcon/playerlist.h"
#include "rcon/protocol.h"
#include "rcon/rconconnection.h"
#include "rcon/socketerrors.h"
#include "schedule/schedulesview.h"
#include "serversettings/settingstab.h"
#include "store/sharedstore.h"
#include "ui_mainform.h"
#include "uisupport/tabpage.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {
const QString kTranscriptFile = u"transcript.log"_s;
constexpr int kStatusPanelWidth = 50;
// The Servers dock's width when the program opens it, room on the screen permitting: state,
// name, address, players and map in view.
constexpr int kServersDockWidth = 600;
// The Alerts dock's height when it first shows: a handful of rows.
constexpr int kAlertsDockHeight = 190;
// More new alerts at once than this make one desktop notification, not one each.
constexpr int kNotificationsAtOnce = 3;
}  // namespace

TMainForm::TMainForm(const TKorvaneEnvironment& environment, QWidget* parent)
    : QMainWindow(parent),
      m_ui(std::make_unique<Ui::TMainForm>()),
      m_environment(environment),
      m_folders{environment.programFolder, environment.workingFolder, false} {
  m_ui->setupUi(this);
  setWindowTitle(kCaption);
  m_passwords = std::make_unique<TSavedPasswords>(m_settings, this);
  connect(m_passwords.get(), &TSavedPasswords::Notice, this, &TMainForm::AppendNotice);
  if (m_environment.dialogs) {
    m_dialogs = m_environment.dialogs;
  } else {
    m_ownDialogs = std::make_unique<TQtDialogs>();
    m_dialogs = m_ownDialogs.get();
  }

  // White on black, as admins know it from the server console.
  QPalette logPalette = m_ui->LogMemo->palette();
  logPalette.setColor(QPalette::Base, Qt::black);
  logPalette.setColor(QPalette::Text, Qt::white);
  m_ui->LogMemo->setPalette(logPalette);

  m_statusPanel = new QLabel(this);
  m_statusPanel->setObjectName(u"StatusPanel"_s);
  m_statusPanel->setMinimumWidth(kStatusPanelWidth);
  m_ui->StatusBar->addWidget(m_statusPanel, 1);
  // How old the player list on screen is: it stays while offline, until the next list.
  m_playersAgePanel = new QLabel(this);
  m_playersAgePanel->setObjectName(u"PlayersAgePanel"_s);
  m_ui->StatusBar->addPermanentWidget(m_playersAgePanel);

  PlayerTabSheet = new TPlayersTab(*this);
  BansTabSheet = new TBansTab(*this);
  MapsTabSheet = new TMapsTab(*this);
  ServerTabSheet = new TMessagesTab(*this);
  SettingsTabSheet = new TSettingsTab(*this);
  OtherTabSheet = new TOtherTab(*this);
  HistoryTabSheet = new THistoryTab(*this);
  m_ui->PageControl->addTab(PlayerTabSheet, u"Players "_s);
  m_ui->PageControl->addTab(BansTabSheet, u"Bans    "_s);
  m_ui->PageControl->addTab(MapsTabSheet, u"Maps    "_s);
  m_ui->PageControl->addTab(ServerTabSheet, u"Messages"_s);
  m_ui->PageControl->addTab(SettingsTabSheet, u"Settings"_s);
  m_ui->PageControl->addTab(OtherTabSheet, u"Other   "_s);
  m_ui->PageControl->addTab(HistoryTabSheet, u"History "_s);
  m_ui->PageControl->setCurrentWidget(PlayerTabSheet);
  StyleTabsAsButtons();

  connect(m_ui->PageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlChange);
  connect(m_ui->MainConnectButton, &QPushButton::clicked, this, &TMainForm::MainConnectButtonClick);
  connect(m_ui->PauseButton, &QPushButton::clicked, this, &TMainForm::PauseButtonClick);
  connect(m_ui->OptionsButton, &QPushButton::clicked, this, &TMainForm::OptionsButtonClick);
  connect(m_ui->AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
  connect(m_ui->ExitButton, &QPushButton::clicked, this, &TMainForm::ExitButtonClick);

  WireSession(m_session);
  LinkRelay();
  connect(&m_relay, &TReplyRouter::ListReplaced, this, [this](TListKind kind) {
    if (kind != TListKind::Players) return;
    m_views[m_current].playersShown = true;
    ShowPlayersAge();
  });
  connect(&m_settings, &TAppSettings::Changed, this, [this](TAppSetting setting) {
    if (setting == TAppSetting::AlwaysOnTop) SetSettings();
    if (setting == TAppSetting::Transcript) ApplyTranscript();
    // The passwords follow the choice the same careful way as at start-up.
    if (setting == TAppSetting::SavePasswordsIn) m_passwords->PlaceAll();
    if (setting == TAppSetting::AutoReconnect || setting == TAppSetting::ReconnectDelayMs ||
        setting == TAppSetting::ProbeAfterMs || setting == TAppSetting::ProbeTimeoutMs ||
        setting == TAppSetting::ReplyStallMs || setting == TAppSetting::OperatorName ||
        setting == TAppSetting::PlayerPollSeconds)
      m_session.ApplySettings(m_settings);
  });
  connect(&m_relay, &TReplyRouter::UnknownCommand, this,
          [this] { AppendLog(u"Unknown Command"_s); });
  OtherTabSheet->SetPlayerNameSource([this] { return PlayerTabSheet->PlayerNames(); });
  // A command naming an ID aims at the player the list on screen shows there.
  m_session.Recorder().SetPlayerLookup([this](int id) { return PlayerTabSheet->ListedPlayer(id); });
  connect(SettingsTabSheet, &TSettingsTab::Downloaded, this, [this] {
    TSessionView& view = m_views[m_current];
    view.settings = SettingsTabSheet->Values();
    view.settingsAt = QDateTime::currentDateTimeUtc();
  });
  connect(PlayerTabSheet, &TPlayersTab::PlayerHistoryRequested, this,
          [this](const QString& keyHash, const QString& name) {
            m_ui->PageControl->setCurrentWidget(HistoryTabSheet);
            HistoryTabSheet->ShowPlayer(keyHash, name);
          });

  // Above the tabs, where the stale lists are.
  m_banner = new TConnectionBanner(m_session.Reconnector(), m_ui->CentralWidget);
  m_ui->MainLayout->insertWidget(m_ui->MainLayout->indexOf(m_ui->PageControl), m_banner);
}

void TMainForm::WireSession(TServerSession& session) {
  TServerSession* s = &session;
  m_views[s];
  connect(s, &TServerSession::Connecting, this, [this, s] {
    const QString text = u"Connecting to "_s + s->Connection().Host();
    SetStatusTextOf(*s, text);
    AppendLogOf(*s, text);
  });
  // A fleet session's first list comes from the fleet's quiet read at login; the current
  // server shows it when its tab has shown nothing of it yet (the first server at start-up).
  // Queued, so a list the tabs asked for has passed the relay by then.
  if (s != &m_session)
    connect(
        s, &TServerSession::PlayersListed, this,
        [this, s] {
          const TServerSession::TCachedList& players = s->CachedList(TListKind::Players);
          if (IsCurrent(*s) && !m_views[s].playersShown && players.at.isValid())
            Q_EMIT m_relay.ListReplaced(TListKind::Players, players.lines);
        },
        Qt::QueuedConnection);
  connect(s, &TServerSession::Connected, this, [this, s] {
    if (!IsCurrent(*s)) return;
    m_ui->MainConnectButton->setText(u"Disconnect"_s);
    if (m_connectForm) m_connectForm->done(QDialog::Accepted);
  });
  connect(s, &TServerSession::Disconnected, this, [this, s] {
    if (IsCurrent(*s)) m_ui->MainConnectButton->setText(u"Connect"_s);
    SetStatusTextOf(*s, u"Disconnected"_s);
    AppendLogOf(*s, u"Disconnected..."_s);
  });
  connect(s, &TServerSession::Error, this, [this, s](int wsaNumber) {
    AppendLogOf(*s, u"error "_s + QString::number(wsaNumber));
    if (wsaNumber == kWsaTimedOut)
      AppendLogOf(*s,
                  u"Connection timed out. Make sure the IP address and port number are correct."_s);
  });
  connect(&s->Client(), &TRconClient::SeedReceived, this, [this, s](const QString& seed) {
    if (IsCurrent(*s)) m_digestSeed = seed;
  });
  connect(&s->Client(), &TRconClient::LoginNotSent, this,
          [this, s] { AppendLogOf(*s, kNotConnected); });
  connect(&s->Connection(), &TRconConnection::ReplyTooLong, this, [this, s](qsizetype limit) {
    AppendLogOf(*s, u"The server sent over "_s + QString::number(limit / (1024 * 1024)) +
                        u" MB without ending its reply, disconnecting..."_s);
  });
  connect(&s->Connection(), &TRconConnection::LinkDead, this,
          [this, s] { AppendLogOf(*s, u"The server stopped answering, disconnecting..."_s); });
  // The client closes a refused connection right after this line.
  connect(s, &TServerSession::LoginRefused, this,
          [this, s] { AppendLogOf(*s, u"Authentication Failed"_s); });
  connect(s, &TServerSession::LoggedIn, this, [this, s] {
    AppendLogOf(*s, u"Authentication successful"_s);
    SetStatusTextOf(*s, u"Connected to "_s + s->Connection().Host());
  });
  connect(s, &TServerSession::Notice, this,
          [this, s](const QString& line) { AppendLogOf(*s, line); });
  connect(s, &TServerSession::Reconnected, this, [this, s] {
    if (IsCurrent(*s)) OnReconnected();
  });
  // A failed try leaves "Connecting to ..." behind; between tries the program is offline.
  connect(&s->Reconnector(), &TReconnector::StateChanged, this, [this, s] {
    if (s->Reconnector().State() == TReconnector::TState::Waiting)
      SetStatusTextOf(*s, u"Disconnected"_s);
  });
}

void TMainForm::LinkRelay() {
  TReplyRouter& from = m_current->Router();
  m_relayLinks = {
      connect(&from, &TReplyRouter::LoginFailed, &m_relay, &TReplyRouter::LoginFailed),
      connect(&from, &TReplyRouter::LoginSucceeded, &m_relay, &TReplyRouter::LoginSucceeded),
      connect(&from, &TReplyRouter::UnknownCommand, &m_relay, &TReplyRouter::UnknownCommand),
      connect(&from, &TReplyRouter::ListStarted, &m_relay, &TReplyRouter::ListStarted),
      connect(&from, &TReplyRouter::ListReplaced, &m_relay, &TReplyRouter::ListReplaced),
      connect(&from, &TReplyRouter::ListFinished, &m_relay, &TReplyRouter::ListFinished),
      connect(&from, &TReplyRouter::Routed, &m_relay, &TReplyRouter::Routed),
      connect(&from, &TReplyRouter::ConnectionLost, &m_relay, &TReplyRouter::ConnectionLost),
  };
}

void TMainForm::SetCurrentSession(TServerSession& session) {
  if (IsCurrent(session)) return;
  // What the last server still owes the tabs never reaches them: its lists end, its
  // sequences stop and its typed lines are forgotten, as on a lost connection.
  for (TListKind kind : {TListKind::Players, TListKind::Bans, TListKind::Maps})
    if (m_current->Router().ListArriving(kind)) Q_EMIT m_relay.ListFinished(kind);
  Q_EMIT m_relay.ConnectionLost();
  for (const QMetaObject::Connection& link : std::as_const(m_relayLinks)) disconnect(link);
  m_current = &session;
  LinkRelay();
  const TSessionView& view = m_views[m_current];
  m_ui->LogMemo->setPlainText(view.log.join(u'\n'));
  m_ui->LogMemo->moveCursor(QTextCursor::End);
  m_ui->LogMemo->ensureCursorVisible();
  m_statusPanel->setText(view.status);
  if (m_serverPanel) m_serverPanel->setText(session.Name());
  m_ui->MainConnectButton->setText(session.Client().Active() ? u"Disconnect"_s : u"Connect"_s);
  m_banner->SetReconnector(session.Reconnector());
  ShowCachedLists();
}

void TMainForm::ShowCachedLists() {
  for (TListKind kind : {TListKind::Players, TListKind::Bans, TListKind::Maps})
    Q_EMIT m_relay.ListReplaced(kind, m_current->CachedList(kind).lines);
  m_views[m_current].playersShown = m_current->CachedList(TListKind::Players).at.isValid();
  ShowPlayersAge();
  // Settings never read from this server leave the controls as they are, as a connection to
  // another server always has.
  const TSessionView& view = m_views[m_current];
  const QDateTime settingsAt = view.settingsAt;
  if (settingsAt.isValid())
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
      SettingsTabSheet->SetValue(i, view.settings[i]);
  if (!m_current->Client().IsLoggedIn()) return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto stale = [&](const QDateTime& at) {
    return !at.isValid() || at.msecsTo(now) > m_listFreshMs;
  };
  const auto listStale = [&](TListKind kind) { return stale(m_current->CachedList(kind).at); };
  // The players always, as after a reconnection; the other lists when their tab is in view.
  if (listStale(TListKind::Players)) PlayerTabSheet->RefreshPlayerList();
  QWidget* page = m_ui->PageControl->currentWidget();
  if ((page == BansTabSheet && listStale(TListKind::Bans)) ||
      (page == MapsTabSheet && listStale(TListKind::Maps)))
    qobject_cast<TTabPage*>(page)->RefreshPage();
  if (page == SettingsTabSheet && stale(settingsAt))
    SettingsTabSheet->DownloadSettingsButtonClick();
}

void TMainForm::ShowPlayersAge() {
  const QDateTime at = m_current->CachedList(TListKind::Players).at;
  m_playersAgePanel->setText(
      at.isValid() ? u"players as of "_s + at.toLocalTime().toString(u"hh:mm:ss"_s) : QString());
}

TMainForm::~TMainForm() {
  // The panels read the fleet and the store: they go first.
  delete m_serversDock;
  delete m_alertsDock;
  delete m_schedulesDock;
}

void TMainForm::StyleTabsAsButtons() {
  // The tabs look and feel like a row of push buttons.
  m_ui->PageControl->tabBar()->setExpanding(false);
  // On the tab bar alone: a sheet on the tab widget would restyle every control of every
  // page, which costs about a quarter of the start-up.
  m_ui->PageControl->tabBar()->setStyleSheet(
      u"QTabBar::tab { background: palette(button); border: 1px solid palette(dark);"
      " border-radius: 3px; padding: 4px 16px; margin: 2px 3px 0px 0px; min-width: 70px; }"
      "QTabBar::tab:hover { background: palette(light); }"
      "QTabBar::tab:selected { background: palette(midlight); border-color: palette(shadow);"
      " font-weight: bold; }"_s);
}

void TMainForm::AttachWindows(TConnectForm* connectForm, TOptionsForm* optionsForm,
                              TAboutForm* aboutForm) {
  m_connectForm = connectForm;
  m_optionsForm = optionsForm;
  m_aboutForm = aboutForm;
}

bool TMainForm::StartUp() {
  m_settings.Open(QDir(m_environment.programFolder).absoluteFilePath(kSettingsFile));
  m_store = std::make_unique<TSharedStore>(TSharedStore::Sources({}, m_settings,
                                                                 m_environment.storeFolder.isEmpty()
                                                                     ? m_environment.programFolder
                                                                     : m_environment.storeFolder));
  connect(m_store.get(), &TSharedStore::Notice, this, &TMainForm::AppendNotice);
  // Opened now, so a bad location is said at start-up; the window runs without a store then.
  m_store->Open();
  m_session.SetStore(m_store.get());
  m_session.ApplySettings(m_settings);
  SetUpFleet();
  SetUpAlerts();
  SetUpSchedules();
  // A page whose step fails reports it and the rest of the start-up goes on; only the
  // message menu's file, without which the program does not run, ends it.
  for (TTabPage* page : Pages())
    if (!page->StartUp()) return false;
  SetSettings();
  ApplyTranscript();
  // With one saved connection or none the program starts as it always did.
  m_fleet->ConnectAtStart();
  return true;
}

void TMainForm::SetUpFleet() {
  m_fleet = std::make_unique<TServerFleet>(m_store.get());
  // A saved password may live in the keyring: each session asks for its own as it connects.
  m_fleet->SetPasswordSource([this](const TSavedConnection& connection, QObject* context,
                                    std::function<void(QString)> done) {
    const int slot =
        m_settings.IsOpen() ? TSavedConnections(m_settings.Ini()).Find(connection.name) : -1;
    if (slot < 0) return done(connection.password);
    m_passwords->Read(slot, context, [done](const TVaultResult& result) { done(result.password); });
  });
  m_fleet->Load(m_settings);
  m_serversPanel = new TServersPanel(*m_fleet);
  m_serversPanel->Model().ReadLeasesFrom(m_store.get());
  // A kick or ban across servers offers the players of the current list and the one the
  // History tab shows.
  m_serversPanel->GroupActions().SetEnvironment(
      {m_dialogs, &m_settings, QDir(Folders().programFolder).absoluteFilePath(kMenuFile.toString()),
       [this] {
         QList<TGroupPlayer> players;
         for (const QString& row :
              PairPlayerLines(CurrentSession().CachedList(TListKind::Players).lines))
           if (const std::optional<TPlayerFields> fields = ParsePlayerRow(row);
               fields && !fields->keyHash.isEmpty())
             players.append(
                 {fields->keyHash, fields->ListedName(), u"on "_s + CurrentSession().Name()});
         if (const TCommandNote shown = HistoryTabSheet->SelectedPlayer();
             !shown.targetHash.isEmpty())
           players.append({shown.targetHash, shown.targetName, u"History tab"_s});
         return players;
       },
       this});
  m_serversDock = new QDockWidget(u"Servers"_s, this);
  m_serversDock->setObjectName(u"ServersDock"_s);
  m_serversDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  m_serversDock->setWidget(m_serversPanel);
  addDockWidget(Qt::LeftDockWidgetArea, m_serversDock);
  QAction* toggle = m_serversDock->toggleViewAction();
  toggle->setText(u"Servers"_s);
  toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  // The keys work in the window whether or not a menu shows the entry.
  addAction(toggle);
  m_baseMinimumWidth = minimumWidth();
  const bool shown = m_fleet->Count() >= 2;
  m_serversDock->setVisible(shown);
  if (shown) {
    // The View menu comes with the panel; without it the window is laid out as it always
    // was. The menu bar's height is added, so every tab keeps the room it had.
    QMenu* view = menuBar()->addMenu(u"&View"_s);
    view->setObjectName(u"ViewMenu"_s);
    view->addAction(toggle);
    const int menuHeight = menuBar()->sizeHint().height();
    setMinimumHeight(minimumHeight() + menuHeight);
    resize(width(), height() + menuHeight);
    int dockWidth = kServersDockWidth;
    if (const QScreen* screen = this->screen())
      dockWidth = qMin(dockWidth, screen->availableGeometry().width() - width() - 16);
    dockWidth = qMax(dockWidth, m_serversDock->minimumSizeHint().width());
    resize(width() + dockWidth, height());
    resizeDocks({m_serversDock}, {dockWidth}, Qt::Horizontal);
  }
  FitServersDock();
  connect(m_serversDock, &QDockWidget::visibilityChanged, this, &TMainForm::FitServersDock);
  connect(m_serversDock, &QDockWidget::topLevelChanged, this, &TMainForm::FitServersDock);
  if (!shown) return;
  // Several servers: the window shows the one whose row is current, the first at the start.
  // What was logged before belongs to each of them.
  const QStringList before = m_views.value(&m_session).log;
  for (int i = 0; i < m_fleet->Count(); ++i) {
    WireSession(m_fleet->Session(i));
    m_views[&m_fleet->Session(i)].log = before;
  }
  connect(m_fleet.get(), &TServerFleet::SessionAdded, this,
          [this](int index) { WireSession(m_fleet->Session(index)); });
  connect(m_serversPanel, &TServersPanel::CurrentServerChanged, this,
          [this](int index) { SetCurrentSession(m_fleet->Session(index)); });
  if (m_connectForm)
    m_connectForm->SetOpener(
        [this](const QString& name, const QString& host, int port, const QString& password) {
          OpenFromConnectForm(name, host, port, password);
        });
  AddServerShortcuts();
  // Several servers may share a host: the status bar names the one shown, left of its state.
  m_serverPanel = new QLabel(this);
  m_serverPanel->setObjectName(u"CurrentServerPanel"_s);
  m_serverPanel->setStyleSheet(u"font-weight: bold"_s);
  m_ui->StatusBar->insertWidget(0, m_serverPanel);
  m_serversPanel->SelectServer(m_serversPanel->ServerInViewOrder(0));
}

void TMainForm::SetUpAlerts() {
  TPlayerStore* store = m_store->Opened();
  if (!store) return;
  m_notifier = new TDesktopNotifier(this);
  m_alertsPanel = new TAlertsPanel(*store, m_environment.alertFeed);
  m_alertsDock = new QDockWidget(u"Alerts"_s, this);
  m_alertsDock->setObjectName(u"AlertsDock"_s);
  m_alertsDock->setWidget(m_alertsPanel);
  addDockWidget(Qt::BottomDockWidgetArea, m_alertsDock);
  // Hidden until there is something to show: without alerts the window is as it always was.
  m_alertsDock->hide();
  QAction* toggle = m_alertsDock->toggleViewAction();
  toggle->setText(u"Alerts"_s);
  toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  addAction(toggle);
  if (auto* view = findChild<QMenu*>(u"ViewMenu"_s)) view->addAction(toggle);
  connect(m_alertsPanel, &TAlertsPanel::Arrived, this,
          [this](const QList<TAlert>& alerts, bool fresh) {
            // Once: from then on the user decides whether it shows.
            if (!m_alertsShownOnce) ShowAlertsDock();
            if (fresh) NotifyDesktop(alerts);
          });
  // A disabled webhook is said in every window: the dock comes out for it as for an alert.
  connect(m_alertsPanel, &TAlertsPanel::WebhookDisabled, this, [this] {
    if (!m_alertsShownOnce) ShowAlertsDock();
  });
  connect(m_alertsPanel, &TAlertsPanel::UnseenChanged, this, [this](int count) {
    m_alertsDock->setWindowTitle(count > 0 ? u"Alerts (%1)"_s.arg(count) : u"Alerts"_s);
  });
  connect(m_alertsPanel, &TAlertsPanel::PlayerOpened, this,
          [this](const QString& keyHash, const QString& name) {
            m_ui->PageControl->setCurrentWidget(HistoryTabSheet);
            HistoryTabSheet->ShowPlayer(keyHash, name);
          });
  connect(m_alertsPanel, &TAlertsPanel::ServerOpened, this, &TMainForm::OpenServerOfAlert);
}

void TMainForm::ShowAlertsDock() {
  m_alertsShownOnce = true;
  if (!m_alertsDock->isHidden()) return;
  // The tabs keep their room: the window grows by the dock, as far as the screen allows.
  int grow = kAlertsDockHeight;
  if (const QScreen* screen = this->screen())
    grow = qMax(0, qMin(grow, screen->availableGeometry().height() - frameGeometry().height()));
  m_alertsDock->show();
  resize(width(), height() + grow);
  resizeDocks({m_alertsDock}, {kAlertsDockHeight}, Qt::Vertical);
}

void TMainForm::NotifyDesktop(const QList<TAlert>& alerts) {
  const auto line = [](const TAlert& alert) {
    QStringList parts{alert.server};
    if (!alert.playerName.isEmpty()) parts.append(alert.playerName);
    if (!alert.detail.isEmpty()) parts.append(alert.detail);
    return parts.join(u" - "_s);
  };
  if (alerts.size() > kNotificationsAtOnce) {
    QStringList lines;
    for (qsizetype i = 0; i < kNotificationsAtOnce; ++i)
      lines.append(TAlertsModel::RuleText(alerts[i]) + u": "_s + line(alerts[i]));
    lines.append(u"..."_s);
    m_notifier->Notify(u"%1 new alerts"_s.arg(alerts.size()), lines.join(u'\n'));
    return;
  }
  for (const TAlert& alert : alerts) m_notifier->Notify(TAlertsModel::RuleText(alert), line(alert));
}

void TMainForm::OpenServerOfAlert(const QString& server) {
  const int index = m_fleet->Find(server);
  if (index < 0) {
    AppendLog(u"No saved server is named "_s + server + u'.');
    return;
  }
  // With one saved server it is the window's own, current already.
  if (m_fleet->Count() < 2) return;
  m_serversPanel->SelectServer(index);
  // The filter may hide its row; the server is current all the same.
  SetCurrentSession(m_fleet->Session(index));
}

QAction* TMainForm::AlertsAction() const {
  return m_alertsDock ? m_alertsDock->toggleViewAction() : nullptr;
}

void TMainForm::SetUpSchedules() {
  TPlayerStore* store = m_store->Opened();
  if (!store) return;
  auto* view = new TSchedulesView(*store);
  m_schedulesDock = new QDockWidget(u"Schedules"_s, this);
  m_schedulesDock->setObjectName(u"SchedulesDock"_s);
  m_schedulesDock->setWidget(view);
  addDockWidget(Qt::BottomDockWidgetArea, m_schedulesDock);
  // Hidden until the store has a job: without any the window is as it always was.
  m_schedulesDock->hide();
  QAction* toggle = m_schedulesDock->toggleViewAction();
  toggle->setText(u"Schedules"_s);
  toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
  addAction(toggle);
  if (auto* menu = findChild<QMenu*>(u"ViewMenu"_s)) menu->addAction(toggle);
  connect(view, &TSchedulesView::Read, this, [this](int jobs) {
    // Once: from then on the user decides whether it shows.
    if (jobs == 0 || std::exchange(m_schedulesShownOnce, true)) return;
    m_schedulesDock->show();
  });
}

int TMainForm::FleetIndexOf(const TServerSession* session) const {
  for (int i = 0; m_fleet && i < m_fleet->Count(); ++i)
    if (&m_fleet->Session(i) == session) return i;
  return -1;
}

void TMainForm::RemoveAddedSession(TServerSession* session) {
  // Gone already, or connected again meanwhile: nothing to do.
  const int index = FleetIndexOf(session);
  if (!m_fleet->Added(index) || session->State() != TServerSession::TState::Offline) return;
  if (IsCurrent(*session)) {
    int next = m_serversPanel->ServerInViewOrder(0);
    if (next == index) next = m_serversPanel->ServerInViewOrder(1);
    SetCurrentSession(next >= 0 ? m_fleet->Session(next) : m_session);
  }
  m_views.remove(session);
  m_fleet->RemoveSession(index);
  m_serversPanel->SelectServer(FleetIndexOf(m_current));
}

void TMainForm::AddServerShortcuts() {
  // Ctrl+1 to Ctrl+9: the first nine servers as the panel lists them.
  for (int n = 0; n < 9; ++n) {
    auto* action = new QAction(u"Server %1"_s.arg(n + 1), this);
    action->setObjectName(u"SelectServer%1Action"_s.arg(n + 1));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + n)));
    connect(action, &QAction::triggered, this, [this, n] {
      const int index = m_serversPanel->ServerInViewOrder(n);
      if (index >= 0) m_serversPanel->SelectServer(index);
    });
    addAction(action);
  }
}

void TMainForm::OpenFromConnectForm(const QString& name, const QString& host, int port,
                                    const QString& password) {
  // A server of the fleet, by its saved name or its address, is never connected twice.
  const QString address = ::ServerAddress(host, port);
  int index = name.isEmpty() ? -1 : m_fleet->Find(name);
  if (index < 0) index = m_fleet->FindAddress(address);
  if (index < 0)
    index = m_fleet->AddSession(
        {name.isEmpty() ? address : name, host, QString::number(port), password, {}});
  m_serversPanel->SelectServer(index);
  // The filter may hide its row; the server is current all the same.
  TServerSession& session = m_fleet->Session(index);
  SetCurrentSession(session);
  switch (session.State()) {
    case TServerSession::TState::LoggedIn:
      AppendLog(u"Already connected..."_s);
      if (m_connectForm) m_connectForm->done(QDialog::Accepted);
      return;
    case TServerSession::TState::Connecting:
      return;
    default:
      m_fleet->Open(index, host, port, password);
  }
}

QAction* TMainForm::ServersAction() const {
  return m_serversDock ? m_serversDock->toggleViewAction() : nullptr;
}

void TMainForm::FitServersDock() {
  const bool docked = !m_serversDock->isHidden() && !m_serversDock->isFloating();
  const int wanted = m_baseMinimumWidth + (docked ? m_serversDock->minimumSizeHint().width() : 0);
  setMinimumWidth(wanted);
  if (width() < wanted) resize(wanted, height());
}

QList<TTabPage*> TMainForm::Pages() const {
  return {MapsTabSheet,     ServerTabSheet, PlayerTabSheet, BansTabSheet,
          SettingsTabSheet, OtherTabSheet,  HistoryTabSheet};
}

void TMainForm::SetSettings() {
  const bool onTop = m_settings.Flag(TAppSetting::AlwaysOnTop);
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a window flag hides the window; bring it back as it was.
  if (visible) show();
}

void TMainForm::ApplyTranscript() {
  if (!m_settings.Flag(TAppSetting::Transcript)) {
    m_transcript.Close();
    m_session.SetTranscript(nullptr);
    m_fleet->SetTranscript(nullptr);
    return;
  }
  if (!m_transcript.IsOpen() && !m_transcript.Open(TranscriptFileName())) {
    AppendLog(u"Unable to write to "_s + TranscriptFileName() + u'.');
    return;
  }
  m_session.SetTranscript(&m_transcript);
  m_fleet->SetTranscript(&m_transcript);
}

void TMainForm::OnReconnected() {
  // What the lists showed is from before the loss: the players first, then the tab in view.
  PlayerTabSheet->RefreshPlayerList();
  auto* page = qobject_cast<TTabPage*>(m_ui->PageControl->currentWidget());
  if (page && page != PlayerTabSheet) page->RefreshPage();
}

QString TMainForm::TranscriptFileName() const {
  return QDir(m_environment.programFolder).absoluteFilePath(kTranscriptFile);
}

TTicket TMainForm::SendCommandOf(const QString& what, const QString& command,
                                 const TCommandNote& note) {
  const TTicket ticket = m_current->SendCommand(command, note);
  if (ticket != 0) return ticket;
  if (m_current->Client().LastRefusal() == TSendRefusal::LineBreak)
    AppendLog(LineBreakRefusal(what));
  else
    AppendLog(kNotConnected);
  return 0;
}

void TMainForm::AppendLog(const QString& line) {
  AppendLogOf(*m_current, line);
}

void TMainForm::AppendLogOf(TServerSession& session, const QString& line) {
  QStringList& log = m_views[&session].log;
  log.append(line);
  if (log.size() > kLogLines) log.remove(0, log.size() - kLogLines);
  if (IsCurrent(session)) m_ui->LogMemo->appendPlainText(line);
}

void TMainForm::AppendNotice(const QString& line) {
  for (auto view = m_views.begin(); view != m_views.end(); ++view)
    if (view.key() != m_current) view->log.append(line);
  AppendLogOf(*m_current, line);
}

QStringList TMainForm::LogLines() const {
  const QString text = m_ui->LogMemo->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QString TMainForm::StatusText() const {
  return m_statusPanel->text();
}

void TMainForm::SetStatusTextOf(TServerSession& session, const QString& text) {
  m_views[&session].status = text;
  if (IsCurrent(session)) m_statusPanel->setText(text);
}

void TMainForm::PageControlChange(int index) {
  if (!ConnectionActive()) return;
  if (auto* page = qobject_cast<TTabPage*>(m_ui->PageControl->widget(index))) page->RefreshPage();
}

void TMainForm::MainConnectButtonClick() {
  const QString caption = m_ui->MainConnectButton->text();
  if (caption == u"Connect"_s) {
    // The user takes over: no try comes in between.
    m_current->Reconnector().Stop();
    m_connectForm->exec();
  } else if (caption == u"Disconnect"_s) {
    TServerSession* closing = m_current;
    closing->Close();
    // A server the user connected to without saving it leaves the panel once closed.
    if (m_fleet && m_fleet->Added(FleetIndexOf(closing)))
      QTimer::singleShot(0, this, [this, closing] { RemoveAddedSession(closing); });
  }
}

void TMainForm::PauseButtonClick() {
  // The caption is the pause state; the server is never asked for its own.
  if (!RequireConnection()) return;
  const bool pausing = m_ui->PauseButton->text() == u"Pause"_s;
  SendCommand(Rcon::kTogglePause);
  m_ui->PauseButton->setText(pausing ? u"UnPause"_s : u"Pause"_s);
  AppendLog(pausing ? u"Game paused..."_s : u"Game unpaused..."_s);
}

void TMainForm::OptionsButtonClick() {
  m_optionsForm->exec();
}

void TMainForm::AboutButtonClick() {
  m_aboutForm->exec();
}

void TMainForm::ExitButtonClick() {
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  m_session.Reconnector().Stop();
  m_current->Reconnector().Stop();
  FormClose();
  QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() {
  if (!m_settings.IsOpen()) return;
  for (TTabPage* page : Pages()) page->Store();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  m_ui->BannerLabel->setPixmap(DrawBanner(m_ui->BannerLabel->size()));
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (m_centred) return;
  m_centred = true;
  // Passwords still in settings.ini move to the keyring (or back, as chosen) once the window
  // is up, from the event loop: a keyring that is slow to answer never holds up the start.
  QTimer::singleShot(0, this, [this] {
    if (m_settings.IsOpen()) m_passwords->PlaceAll();
  });
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  m_ui->BannerLabel->setPixmap(DrawBanner(m_ui->BannerLabel->size()));
}
