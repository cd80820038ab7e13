#include "app/mainform.h"

#include "app/aboutform.h"
#include "app/artwork.h"
#include "app/connectform.h"
#include "app/optionsform.h"
#include "console/othertab.h"
#include "maps/mapstab.h"
#include "messages/messagestab.h"
#include "players/banstab.h"
#include "players/playerstab.h"
#include "rcon/protocol.h"
#include "rcon/socketerrors.h"
#include "serversettings/settingstab.h"
#include "ui_mainform.h"
#include "uisupport/tabpage.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>

namespace {
const QString kSettingsFile = QStringLiteral("settings.ini");
const QString kTranscriptFile = QStringLiteral("transcript.log");
const QString kHistoryFile = QStringLiteral("console_history.txt");
constexpr int kStatusPanelWidth = 50;
}  // namespace

TMainForm::TMainForm(const TKorvaneEnvironment& environment, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()), m_environment(environment) {
  ui->setupUi(this);
  setWindowTitle(kCaption);
  if (m_environment.dialogs) {
    m_dialogs = m_environment.dialogs;
  } else {
    m_ownDialogs = std::make_unique<TQtDialogs>();
    m_dialogs = m_ownDialogs.get();
  }

  // White on black, as admins know it from the server console.
  QPalette logPalette = ui->LogMemo->palette();
  logPalette.setColor(QPalette::Base, Qt::black);
  logPalette.setColor(QPalette::Text, Qt::white);
  ui->LogMemo->setPalette(logPalette);

  m_statusPanel = new QLabel(this);
  m_statusPanel->setObjectName(QStringLiteral("StatusPanel"));
  m_statusPanel->setMinimumWidth(kStatusPanelWidth);
  ui->StatusBar->addWidget(m_statusPanel, 1);

  PlayerTabSheet = new TPlayersTab(*this);
  BansTabSheet = new TBansTab(*this);
  MapsTabSheet = new TMapsTab(*this);
  ServerTabSheet = new TMessagesTab(*this);
  SettingsTabSheet = new TSettingsTab(*this);
  OtherTabSheet = new TOtherTab(*this);
  ui->PageControl->addTab(PlayerTabSheet, QStringLiteral("Players "));
  ui->PageControl->addTab(BansTabSheet, QStringLiteral("Bans    "));
  ui->PageControl->addTab(MapsTabSheet, QStringLiteral("Maps    "));
  ui->PageControl->addTab(ServerTabSheet, QStringLiteral("Messages"));
  ui->PageControl->addTab(SettingsTabSheet, QStringLiteral("Settings"));
  ui->PageControl->addTab(OtherTabSheet, QStringLiteral("Other   "));
  ui->PageControl->setCurrentWidget(PlayerTabSheet);
  StyleTabsAsButtons();

  connect(ui->PageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlChange);
  connect(ui->MainConnectButton, &QPushButton::clicked, this, &TMainForm::MainConnectButtonClick);
  connect(ui->PauseButton, &QPushButton::clicked, this, &TMainForm::PauseButtonClick);
  connect(ui->OptionsButton, &QPushButton::clicked, this, &TMainForm::OptionsButtonClick);
  connect(ui->AboutButton, &QPushButton::clicked, this, &TMainForm::AboutButtonClick);
  connect(ui->ExitButton, &QPushButton::clicked, this, &TMainForm::ExitButtonClick);

  connect(&m_client, &TRconClient::Connecting, this, &TMainForm::ClientSocket1Connecting);
  connect(&m_client, &TRconClient::Connected, this, &TMainForm::ClientSocket1Connect);
  connect(&m_client, &TRconClient::Disconnected, this, &TMainForm::ClientSocket1Disconnect);
  connect(&m_client, &TRconClient::Error, this, &TMainForm::ClientSocket1Error);
  connect(&m_client, &TRconClient::SeedReceived, this,
          [this](const QString& seed) { DigestSeed = seed; });
  connect(&m_client, &TRconClient::LoginNotSent, this,
          [this] { AppendLog(kNotConnected); });
  connect(&m_client.Connection(), &TRconConnection::ReplyTooLong, this, [this](qsizetype limit) {
    AppendLog(QStringLiteral("The server sent over ") + QString::number(limit / (1024 * 1024)) +
              QStringLiteral(" MB without ending its reply, disconnecting..."));
  });
  connect(&m_settings, &TAppSettings::Changed, this, [this](TAppSetting setting) {
    if (setting == TAppSetting::AlwaysOnTop) SetSettings();
    if (setting == TAppSetting::Transcript) ApplyTranscript();
  });
  // The client closes a refused connection right after this line.
  connect(&m_client, &TRconClient::LoginRefused, this,
          [this] { AppendLog(QStringLiteral("Authentication Failed")); });
  connect(&m_client, &TRconClient::LoggedIn, this, [this] {
    AppendLog(QStringLiteral("Authentication successful"));
    SetStatusText(QStringLiteral("Connected to ") + m_client.Connection().Host());
  });
  connect(&m_client.Router(), &TReplyRouter::UnknownCommand, this,
          [this] { AppendLog(QStringLiteral("Unknown Command")); });
  OtherTabSheet->SetPlayerNameSource([this] { return PlayerTabSheet->PlayerNames(); });
}

TMainForm::~TMainForm() = default;

void TMainForm::StyleTabsAsButtons() {
  // The tabs look and feel like a row of push buttons.
  ui->PageControl->tabBar()->setExpanding(false);
  // On the tab bar alone: a sheet on the tab widget would restyle every control of every
  // page, which costs about a quarter of the start-up.
  ui->PageControl->tabBar()->setStyleSheet(QStringLiteral(
      "QTabBar::tab { background: palette(button); border: 1px solid palette(dark);"
      " border-radius: 3px; padding: 4px 16px; margin: 2px 3px 0px 0px; min-width: 70px; }"
      "QTabBar::tab:hover { background: palette(light); }"
      "QTabBar::tab:selected { background: palette(midlight); border-color: palette(shadow);"
      " font-weight: bold; }"));
}

void TMainForm::AttachWindows(TConnectForm* connectForm, TOptionsForm* optionsForm,
                              TAboutForm* aboutForm) {
  m_connectForm = connectForm;
  m_optionsForm = optionsForm;
  m_aboutForm = aboutForm;
}

bool TMainForm::StartUp() {
  m_settings.Open(QDir(m_environment.programFolder).absoluteFilePath(kSettingsFile));
  LoadApplicationSettings();
  // A step that fails is reported and the rest of the start-up goes on.
  QString error;
  if (!MapsTabSheet->LoadLocalMaps(QDir(m_environment.workingFolder), &error))
    m_dialogs->ShowError(this, error);
  if (!ServerTabSheet->LoadAnnouncements(QDir(m_environment.workingFolder), &error))
    m_dialogs->ShowError(this, error);
  // The message menu; without its file the program does not run.
  const TMenuLoad menu = PlayerTabSheet->CreateMenuFromXMLFile(
      QDir(m_environment.programFolder).absoluteFilePath(kMenuFile.toString()), &error);
  if (menu == TMenuLoad::NotFound) {
    m_dialogs->ShowError(this, error);
    return false;
  }
  if (menu == TMenuLoad::Failed) m_dialogs->ShowError(this, error + u'.');
  SetSettings();
  ApplyTranscript();
  OtherTabSheet->LoadHistory(QDir(m_environment.programFolder).absoluteFilePath(kHistoryFile));
  ServerTabSheet->SizeAnnounceColumn();
  return true;
}

void TMainForm::LoadApplicationSettings() {
  ServerTabSheet->SetDelay(m_settings.Integer(TAppSetting::Delay));
  ServerTabSheet->SetChatName(m_settings.Text(TAppSetting::ChatName));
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
    m_client.SetTranscript(nullptr);
    return;
  }
  if (!m_transcript.IsOpen() && !m_transcript.Open(TranscriptFileName())) {
    AppendLog(QStringLiteral("Unable to write to ") + TranscriptFileName() + u'.');
    return;
  }
  m_client.SetTranscript(&m_transcript);
}

QString TMainForm::TranscriptFileName() const {
  return QDir(m_environment.programFolder).absoluteFilePath(kTranscriptFile);
}

TTicket TMainForm::SendCommand(const QString& command) {
  return SendCommandOf(QStringLiteral("Command"), command);
}

TTicket TMainForm::SendCommandOf(const QString& what, const QString& command) {
  const TTicket ticket = m_client.SendCommand(command);
  if (ticket != 0) return ticket;
  if (m_client.LastRefusal() == TSendRefusal::LineBreak)
    AppendLog(Rcon::LineBreakRefusal(what));
  else
    AppendLog(kNotConnected);
  return 0;
}

void TMainForm::AppendLog(const QString& line) {
  ui->LogMemo->appendPlainText(line);
}

QStringList TMainForm::LogLines() const {
  const QString text = ui->LogMemo->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QString TMainForm::StatusText() const {
  return m_statusPanel->text();
}

void TMainForm::SetStatusText(const QString& text) {
  m_statusPanel->setText(text);
}

void TMainForm::OpenConnection(const QString& host, int port, const QString& password) {
  m_client.Open(host, port, password);
}

void TMainForm::PageControlChange(int index) {
  if (!m_client.Active()) return;
  if (auto* page = qobject_cast<TTabPage*>(ui->PageControl->widget(index))) page->RefreshPage();
}

void TMainForm::MainConnectButtonClick() {
  const QString caption = ui->MainConnectButton->text();
  if (caption == QStringLiteral("Connect"))
    m_connectForm->exec();
  else if (caption == QStringLiteral("Disconnect"))
    m_client.Close();
}

void TMainForm::PauseButtonClick() {
  // The caption is the pause state; the server is never asked for its own.
  if (!RequireConnection()) return;
  const bool pausing = ui->PauseButton->text() == QStringLiteral("Pause");
  SendCommand(Rcon::kTogglePause);
  ui->PauseButton->setText(pausing ? QStringLiteral("UnPause") : QStringLiteral("Pause"));
  AppendLog(pausing ? QStringLiteral("Game paused...") : QStringLiteral("Game unpaused..."));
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

void TMainForm::ClientSocket1Connecting() {
  const QString text = QStringLiteral("Connecting to ") + m_client.Connection().Host();
  SetStatusText(text);
  AppendLog(text);
}

void TMainForm::ClientSocket1Connect() {
  ui->MainConnectButton->setText(QStringLiteral("Disconnect"));
  m_connectForm->done(QDialog::Accepted);
}

void TMainForm::ClientSocket1Disconnect() {
  ui->MainConnectButton->setText(QStringLiteral("Connect"));
  SetStatusText(QStringLiteral("Disconnected"));
  AppendLog(QStringLiteral("Disconnected..."));
}

void TMainForm::ClientSocket1Error(int wsaNumber) {
  AppendLog(QStringLiteral("error ") + QString::number(wsaNumber));
  if (wsaNumber == kWsaTimedOut)
    AppendLog(QStringLiteral(
        "Connection timed out. Make sure the IP address and port number are correct."));
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() {
  if (!m_settings.IsOpen()) return;
  // Both are stored even when unchanged; a failed write is shown and ends the step.
  if (!m_settings.SetInteger(TAppSetting::Delay, ServerTabSheet->Delay()) ||
      !m_settings.SetText(TAppSetting::ChatName, ServerTabSheet->ChatName()))
    m_dialogs->ShowError(this,
                         QStringLiteral("Unable to write to ") + m_settings.FileName() + u'.');
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ui->BannerLabel->setPixmap(DrawBanner(ui->BannerLabel->size()));
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (m_centred) return;
  m_centred = true;
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  ui->BannerLabel->setPixmap(DrawBanner(ui->BannerLabel->size()));
}
