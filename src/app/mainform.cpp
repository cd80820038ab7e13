#include "app/mainform.h"

#include "alerts/alertspanel.h"
#include "app/aboutform.h"
#include "app/artwork.h"
#include "app/connectform.h"
#include "app/connectionbanner.h"
#include "app/maindocks.h"
#include "app/optionsform.h"
#include "config/programfolders.h"
#include "config/savedconnections.h"
#include "console/othertab.h"
#include "fleet/serverfleet.h"
#include "fleet/serverspanel.h"
#include "maps/mapstab.h"
#include "messages/messagestab.h"
#include "players/banstab.h"
#include "players/historytab.h"
#include "players/messagemenu.h"
#include "players/playerstab.h"
#include "rcon/protocol.h"
#include "serversettings/settingstab.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "ui_mainform.h"
#include "uisupport/dock.h"
#include "uisupport/tabpage.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>

using namespace Qt::StringLiterals;

namespace {
const QString kTranscriptFile = u"transcript.log"_s;
constexpr int kStatusPanelWidth = 50;
}  // namespace

TMainForm::TMainForm(const TKorvaneEnvironment& environment, QWidget* parent)
    : QMainWindow(parent),
      m_ui(std::make_unique<Ui::TMainForm>()),
      m_environment(environment),
      m_folders{environment.programFolder, environment.workingFolder, false},
      m_current(m_session) {
  m_ui->setupUi(this);
  setWindowTitle(kCaption);
  m_passwords = std::make_unique<TSavedPasswords>(m_settings, this);
  connect(m_passwords.get(), &TSavedPasswords::Notice, &m_current, &TCurrentServer::AppendNotice);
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

  connect(&m_current, &TCurrentServer::CurrentChanged, this, &TMainForm::ShowCurrent);
  connect(&m_current, &TCurrentServer::LogAppended, m_ui->LogMemo,
          &QPlainTextEdit::appendPlainText);
  connect(&m_current, &TCurrentServer::StatusTextChanged, m_statusPanel, &QLabel::setText);
  connect(&m_current, &TCurrentServer::Connected, this, [this] {
    m_ui->MainConnectButton->setText(u"Disconnect"_s);
    if (m_connectForm) m_connectForm->done(QDialog::Accepted);
  });
  connect(&m_current, &TCurrentServer::Disconnected, this,
          [this] { m_ui->MainConnectButton->setText(u"Connect"_s); });
  connect(&m_current, &TCurrentServer::Reconnected, this, &TMainForm::OnReconnected);
  connect(&Router(), &TReplyRouter::ListReplaced, this, [this](TListKind kind) {
    if (kind == TListKind::Players) ShowPlayersAge();
  });
  connect(&Router(), &TReplyRouter::UnknownCommand, this,
          [this] { AppendLog(u"Unknown Command"_s); });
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
  OtherTabSheet->SetPlayerNameSource([this] { return PlayerTabSheet->PlayerNames(); });
  // A command naming an ID aims at the player the list on screen shows there.
  m_session.Recorder().SetPlayerLookup([this](int id) { return PlayerTabSheet->ListedPlayer(id); });
  connect(SettingsTabSheet, &TSettingsTab::Downloaded, this,
          [this] { m_current.KeepSettings(SettingsTabSheet->Values()); });
  connect(PlayerTabSheet, &TPlayersTab::PlayerHistoryRequested, this, &TMainForm::ShowHistoryOf);

  // Above the tabs, where the stale lists are.
  m_banner = new TConnectionBanner(m_session.Reconnector(), m_ui->CentralWidget);
  m_ui->MainLayout->insertWidget(m_ui->MainLayout->indexOf(m_ui->PageControl), m_banner);
}

TMainForm::~TMainForm() = default;

void TMainForm::ShowCurrent() {
  TServerSession& session = CurrentSession();
  m_ui->LogMemo->setPlainText(m_current.Log().join(u'\n'));
  m_ui->LogMemo->moveCursor(QTextCursor::End);
  m_ui->LogMemo->ensureCursorVisible();
  m_statusPanel->setText(m_current.StatusText());
  if (m_serverPanel) m_serverPanel->setText(session.Name());
  m_ui->MainConnectButton->setText(session.Client().Active() ? u"Disconnect"_s : u"Connect"_s);
  m_banner->SetReconnector(session.Reconnector());
  ShowPlayersAge();
  // Settings never read from this server leave the controls as they are, as a connection to
  // another server does.
  if (const std::optional<TSettingsCatalogue::TValues> settings = m_current.KeptSettings())
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
      SettingsTabSheet->SetValue(i, (*settings)[i]);
  if (!session.Client().IsLoggedIn()) return;
  // The players always, as after a reconnection; the other lists when their tab is in view.
  if (m_current.ListStale(TListKind::Players)) PlayerTabSheet->RefreshPlayerList();
  QWidget* page = m_ui->PageControl->currentWidget();
  if ((page == BansTabSheet && m_current.ListStale(TListKind::Bans)) ||
      (page == MapsTabSheet && m_current.ListStale(TListKind::Maps)))
    qobject_cast<TTabPage*>(page)->RefreshPage();
  if (page == SettingsTabSheet && m_current.SettingsStale())
    SettingsTabSheet->DownloadSettingsButtonClick();
}

void TMainForm::ShowPlayersAge() {
  const QDateTime at = CurrentSession().CachedList(TListKind::Players).at;
  m_playersAgePanel->setText(
      at.isValid() ? u"players as of "_s + at.toLocalTime().toString(u"hh:mm:ss"_s) : QString());
}

void TMainForm::ShowHistoryOf(const QString& keyHash, const QString& name) {
  m_ui->PageControl->setCurrentWidget(HistoryTabSheet);
  HistoryTabSheet->ShowPlayer(keyHash, name);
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
  connect(m_store.get(), &TSharedStore::Notice, &m_current, &TCurrentServer::AppendNotice);
  if (m_settings.Flag(TAppSetting::StorePasswordInKeyring)) m_store->ReadPasswordFromKeyring(true);
  // Opened now, so a bad location is said at start-up; the window runs without a store then.
  if (TPlayerStore* store = m_store->Open()) ShowTeamStore(*store);
  m_session.SetStore(m_store.get());
  m_session.ApplySettings(m_settings);
  SetUpDocks();
  const bool several =
      m_settings.IsOpen() && TSavedConnections(m_settings.Ini()).Names().size() >= 2;
  if (several) FollowFleet();
  // A page whose step fails reports it and the rest of the start-up goes on; only the
  // message menu's file, without which the program does not run, ends it.
  for (TTabPage* page : Pages())
    if (!page->StartUp()) return false;
  SetSettings();
  ApplyTranscript();
  // Two saved connections or more connect now if the settings say so; with fewer, the user
  // connects the window's own session.
  if (several) m_fleet->ConnectAtStart();
  if (m_connectForm)
    connect(m_connectForm, &TConnectForm::Saved, this, &TMainForm::OnConnectionSaved);
  return true;
}

// A team's store says who this login is there, right of the status bar.
void TMainForm::ShowTeamStore(TPlayerStore& store) {
  auto* panel = new QLabel(this);
  panel->setObjectName(u"TeamStorePanel"_s);
  m_ui->StatusBar->addPermanentWidget(panel);
  const auto show = [panel](const TStoreIdentity& identity) {
    panel->setText(identity.StatusText());
    panel->setVisible(identity.team);
  };
  show(store.Identity());
  connect(&store, &TPlayerStore::IdentityChanged, panel, show);
}

void TMainForm::SetUpDocks() {
  // A kick or ban across servers offers the player the History tab shows too.
  const auto historyPlayer = [this]() -> QList<TGroupPlayer> {
    const TCommandNote shown = HistoryTabSheet->SelectedPlayer();
    if (shown.targetHash.isEmpty()) return {};
    return {{shown.targetHash, shown.targetName, u"History tab"_s}};
  };
  m_docks = std::make_unique<TMainDocks>(
      *this, [this]() -> TServerFleet& { return MakeFleet(); }, m_current,
      TGroupEnvironment{m_dialogs, &m_settings,
                        QDir(Folders().programFolder).absoluteFilePath(kMenuFile.toString()),
                        &m_current, historyPlayer, this, m_store->Opened()},
      *m_store, m_environment.alertFeed);
  if (TAlertsPanel* alerts = m_docks->AlertsPanel())
    connect(alerts, &TAlertsPanel::PlayerOpened, this, &TMainForm::ShowHistoryOf);
}

TServerFleet& TMainForm::MakeFleet() {
  if (m_fleet) return *m_fleet;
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
  if (m_transcript.IsOpen()) m_fleet->SetTranscript(&m_transcript);
  return *m_fleet;
}

void TMainForm::FollowFleet() {
  if (m_docks->FollowsServers()) return;
  // Made before (the View menu, an alert opened): the saved servers are read again.
  if (m_fleet)
    m_fleet->Load(m_settings);
  else
    MakeFleet();
  // The window's own server goes over to the fleet's session of it.
  const TServerSession::TState ownState = m_session.State();
  const bool ownActive =
      ownState != TServerSession::TState::Offline && ownState != TServerSession::TState::Stopped;
  const QString ownAddress = m_session.Address();
  if (ownActive) {
    m_session.Reconnector().Stop();
    m_session.Close();
  }
  // Several servers may share a host: the status bar names the one shown, left of its state.
  m_serverPanel = new QLabel(this);
  m_serverPanel->setObjectName(u"CurrentServerPanel"_s);
  m_serverPanel->setStyleSheet(u"font-weight: bold"_s);
  m_ui->StatusBar->insertWidget(0, m_serverPanel);
  m_docks->FollowServers();
  m_serverPanel->setText(CurrentSession().Name());
  if (const int own = ownActive ? m_fleet->FindAddress(ownAddress) : -1; own >= 0) {
    m_docks->ServersPanel()->SelectServer(own);
    m_fleet->Connect(own);
  }
  if (!m_connectForm) return;
  // The connect dialog goes through the fleet: a server is connected once.
  m_connectForm->SetOpener(
      [this](const QString& name, const QString& host, int port, const QString& password) {
        const bool opened = m_current.Open(name, host, port, password);
        m_docks->ServersPanel()->SelectServer(m_current.FleetIndex());
        if (opened) return;
        AppendLog(u"Already connected..."_s);
        m_connectForm->done(QDialog::Accepted);
      });
  // It opens on the server the window shows.
  m_connectForm->SetPreselection([this] {
    const int index = m_current.FleetIndex();
    return index >= 0 && m_fleet ? m_fleet->Connection(index).name : QString();
  });
}

void TMainForm::OnConnectionSaved() {
  if (m_docks->FollowsServers() || !m_settings.IsOpen() ||
      TSavedConnections(m_settings.Ini()).Names().size() < 2)
    return;
  FollowFleet();
  m_fleet->ConnectAtStart();
}

QString TMainForm::ServerNameOf(const QString& address) const {
  if (!m_fleet || !m_docks->FollowsServers()) return address;
  const int index = m_fleet->FindAddress(address);
  return index >= 0 ? m_fleet->Status(index).name : address;
}

TServersPanel* TMainForm::ServersPanel() const {
  return m_docks->ServersPanel();
}

QAction* TMainForm::ServersAction() const {
  return m_docks->ServersEntry().Action();
}

TAlertsPanel* TMainForm::AlertsPanel() const {
  return m_docks->AlertsPanel();
}

QAction* TMainForm::AlertsAction() const {
  return m_docks->AlertsEntry().Action();
}

QAction* TMainForm::SchedulesAction() const {
  return m_docks->SchedulesEntry().Action();
}

QDockWidget* TMainForm::SchedulesDock() const {
  return m_docks->SchedulesDock();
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
    if (m_fleet) m_fleet->SetTranscript(nullptr);
    return;
  }
  if (!m_transcript.IsOpen() && !m_transcript.Open(TranscriptFileName())) {
    AppendLog(u"Unable to write to "_s + TranscriptFileName() + u'.');
    return;
  }
  m_session.SetTranscript(&m_transcript);
  if (m_fleet) m_fleet->SetTranscript(&m_transcript);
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
  const TTicket ticket = CurrentSession().SendCommand(command, note);
  if (ticket != 0) return ticket;
  if (CurrentSession().Client().LastRefusal() == TSendRefusal::LineBreak)
    AppendLog(LineBreakRefusal(what));
  else
    AppendLog(kNotConnected);
  return 0;
}

void TMainForm::AppendLog(const QString& line) {
  m_current.AppendLog(line);
}

QStringList TMainForm::LogLines() const {
  const QString text = m_ui->LogMemo->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QString TMainForm::StatusText() const {
  return m_statusPanel->text();
}

void TMainForm::PageControlChange(int index) {
  if (!ConnectionActive()) return;
  QWidget* page = m_ui->PageControl->widget(index);
  // The status poll keeps the player list: one younger than its period is shown as it is.
  if (page == PlayerTabSheet && m_current.PlayersPolledFresh()) return;
  if (auto* tab = qobject_cast<TTabPage*>(page)) tab->RefreshPage();
}

void TMainForm::MainConnectButtonClick() {
  const QString caption = m_ui->MainConnectButton->text();
  if (caption == u"Connect"_s) {
    // The user takes over: no try comes in between.
    CurrentSession().Reconnector().Stop();
    m_connectForm->exec();
  } else if (caption == u"Disconnect"_s) {
    m_current.Close();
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
  CurrentSession().Reconnector().Stop();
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
    // The docks may have grown it past a small screen: never larger than the screen.
    FitOnScreen(*this);
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
    FitOnScreen(*this);
  }
  m_ui->BannerLabel->setPixmap(DrawBanner(m_ui->BannerLabel->size()));
}
