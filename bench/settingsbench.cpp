// Timed rounds of sending the 25 server settings and reading them back, through the program's
// own Settings tab and through the least a Qt client must do for the same exchange (the floor):
// a bare socket that sends each command when the reply to the one before is in. Both run in one
// process and take turns, so they share the machine's state at every moment.

#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "serversettings/settingscatalogue.h"
#include "serversettings/settingstab.h"
#include "uisupport/dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr char kFrameStart = '\x02';
constexpr char kTerminator = '\x04';
constexpr int kSetupTimeoutMs = 20000;

struct TOptions {
  QString host = QStringLiteral("127.0.0.1");
  quint16 port = 0;
  QString password;
  int rounds = 20;
  int timeoutMs = 60000;
};

[[noreturn]] void Fail(const QString& why) {
  QTextStream(stderr) << "korvane-bench-settings: " << why << Qt::endl;
  std::exit(2);
}

// Runs the event loop until done() holds; false on timeout. Sleeps between events: a busy
// loop would take the CPU from the server on a small machine.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;
  wake.start(100);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs what the last changes posted (layouts, paints) so the clock does not count them.
void Flush(QWidget* window) {
  QCoreApplication::processEvents();
  window->repaint();
  QCoreApplication::processEvents();
}

void Settle() {
  const QDeadlineTimer deadline(200);
  WaitFor([&deadline] { return deadline.hasExpired(); }, 1000);
}

double Ms(const QElapsedTimer& clock) {
  return double(clock.nsecsElapsed()) / 1e6;
}

// Values a server takes as they are sent, different in each round so every round changes
// something on the server.
QString RoundValue(int index, int round) {
  if (TSettingsCatalogue::Entry(index).kind == TSettingKind::Switch)
    return TSettingsCatalogue::SwitchValue((index + round) % 2 == 0);
  return QString::number(20 + index + round % 7);
}

template <typename T>
T* Find(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (!found) Fail(QStringLiteral("no control ") + QString::fromLatin1(name));
  return found;
}

// The program as an admin runs it: its windows, logged in, the Settings tab shown.
class TProgramClient {
 public:
  explicit TProgramClient(const TOptions& options) : m_options(options) {
    if (!m_programDir.isValid() || !m_workingDir.isValid()) Fail(QStringLiteral("no temp folder"));
    QFile::copy(QStringLiteral(KORVANE_SHIPPED_DATA "/maps.dat"),
                QDir(m_workingDir.path()).filePath(QStringLiteral("maps.dat")));
    m_mainForm = CreateKorvaneWindows({m_programDir.path(), m_workingDir.path(), &m_dialogs});
    if (!m_mainForm) Fail(QStringLiteral("the program did not start"));
    QWidget* root = m_mainForm.get();
    m_tab = Find<TSettingsTab>(root, "SettingsTabSheet");
    m_apply = Find<QPushButton>(root, "ApplyButton");
    m_download = Find<QPushButton>(root, "DownloadSettingsButton");
    m_mainForm->show();
    Find<QTabWidget>(root, "PageControl")->setCurrentWidget(m_tab);
    Settle();
  }

  void LogIn() {
    QWidget* root = m_mainForm.get();
    Find<QLineEdit>(root, "IPEdit")->setText(m_options.host);
    Find<QLineEdit>(root, "PortEdit")->setText(QString::number(m_options.port));
    Find<QLineEdit>(root, "PasswordEdit")->setText(m_options.password);
    Find<QPushButton>(root, "ConnectButton")->click();
    const QString connected = QStringLiteral("Connected to ") + m_options.host;
    if (!WaitFor([&] { return m_mainForm->StatusText() == connected; }, kSetupTimeoutMs))
      Fail(QStringLiteral("no login; status: ") + m_mainForm->StatusText());
    Settle();
  }

  double Apply(int round) {
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i) m_tab->SetValue(i, RoundValue(i, round));
    Flush(m_mainForm.get());
    QElapsedTimer clock;
    clock.start();
    m_apply->click();
    if (!WaitFor([&] { return !m_tab->Applying(); }, m_options.timeoutMs))
      Fail(QStringLiteral("apply did not end"));
    const double ms = Ms(clock);
    if (!m_apply->isEnabled()) Fail(QStringLiteral("apply was interrupted"));
    Flush(m_mainForm.get());
    return ms;
  }

  // Reads back what the round's Apply sent.
  double Download(int round) {
    // Something else in the controls, so the download visibly fills them.
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
      m_tab->SetValue(i, RoundValue(i, round + 1));
    Flush(m_mainForm.get());
    QElapsedTimer clock;
    clock.start();
    m_download->click();
    if (!WaitFor([&] { return !m_tab->Downloading(); }, m_options.timeoutMs))
      Fail(QStringLiteral("download did not end"));
    const double ms = Ms(clock);
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
      if (m_tab->Value(i) != RoundValue(i, round))
        Fail(QStringLiteral("download gave ") + m_tab->Value(i) + QStringLiteral(" for ") +
             TSettingsCatalogue::Entry(i).variable.toString());
    Flush(m_mainForm.get());
    return ms;
  }

 private:
  const TOptions& m_options;
  QTemporaryDir m_programDir;
  QTemporaryDir m_workingDir;
  TScriptedDialogs m_dialogs;
  std::unique_ptr<TMainForm> m_mainForm;
  TSettingsTab* m_tab = nullptr;
  QPushButton* m_apply = nullptr;
  QPushButton* m_download = nullptr;
};

// A bare client: one command out, its whole reply in, the next command out.
class TFloorClient {
 public:
  explicit TFloorClient(const TOptions& options) : m_options(options) {}

  void LogIn() {
    m_socket.connectToHost(m_options.host, m_options.port);
    if (!m_socket.waitForConnected(kSetupTimeoutMs)) Fail(m_socket.errorString());
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray greeting;
    while (!greeting.contains("\n\n")) {
      if (!m_socket.waitForReadyRead(kSetupTimeoutMs)) Fail(QStringLiteral("no greeting"));
      greeting.append(m_socket.readAll());
    }
    const QByteArray seedMarker = "Digest seed: ";
    const qsizetype seedAt = greeting.indexOf(seedMarker);
    if (seedAt < 0) Fail(QStringLiteral("no seed"));
    const QByteArray seed = greeting.mid(seedAt + seedMarker.size(), 16);
    const QByteArray digest =
        QCryptographicHash::hash(seed + m_options.password.toLatin1(), QCryptographicHash::Md5)
            .toHex();
    // From here on every reply is read as it arrives.
    QObject::connect(&m_socket, &QIODevice::readyRead, [this] { OnReadyRead(); });
    m_commands = {QByteArray("login ") + digest};
    Run();
    if (!m_replies.front().startsWith("Authentication successful"))
      Fail(QStringLiteral("login refused"));
  }

  // Sends the commands one reply at a time; the replies without their terminators.
  const std::vector<QByteArray>& Exchange(std::vector<QByteArray> commands) {
    m_commands = std::move(commands);
    Run();
    return m_replies;
  }

 private:
  void Run() {
    m_replies.clear();
    m_buffer.clear();
    Send();
    if (!WaitFor([this] { return m_replies.size() == m_commands.size(); }, m_options.timeoutMs))
      Fail(QStringLiteral("the server stopped answering"));
  }

  void Send() { m_socket.write(kFrameStart + m_commands[m_replies.size()] + '\n'); }

  void OnReadyRead() {
    m_buffer.append(m_socket.readAll());
    qsizetype end;
    while ((end = m_buffer.indexOf(kTerminator)) >= 0) {
      m_replies.push_back(m_buffer.left(end));
      m_buffer.remove(0, end + 1);
      if (m_replies.size() < m_commands.size()) Send();
    }
  }

  const TOptions& m_options;
  QTcpSocket m_socket;
  QByteArray m_buffer;
  std::vector<QByteArray> m_commands;
  std::vector<QByteArray> m_replies;
};

// The floor's Apply: the commands built from the round's values and sent one reply at a time.
double FloorApply(TFloorClient& client, int round) {
  QElapsedTimer clock;
  clock.start();
  std::vector<QByteArray> commands;
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
    commands.push_back(
        TSettingsCatalogue::ApplyCommand(TSettingsCatalogue::Entry(i), RoundValue(i, round))
            .toLatin1());
  client.Exchange(std::move(commands));
  return Ms(clock);
}

double FloorDownload(TFloorClient& client, int round) {
  QElapsedTimer clock;
  clock.start();
  std::vector<QByteArray> queries;
  for (const TSettingEntry& entry : TSettingsCatalogue::Entries())
    queries.push_back(TSettingsCatalogue::Query(entry).toLatin1());
  const std::vector<QByteArray>& replies = client.Exchange(std::move(queries));
  std::array<QString, TSettingsCatalogue::kCount> values;
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
    values[i] = TSettingsCatalogue::DownloadValue(replies[size_t(i)]);
  const double ms = Ms(clock);
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
    if (values[i] != RoundValue(i, round))
      Fail(QStringLiteral("floor read ") + values[i] + QStringLiteral(" for ") +
           TSettingsCatalogue::Entry(i).variable.toString());
  return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Times apply and download of the 25 settings: the program and the floor."));
  parser.addHelpOption();
  const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("server address"),
                                      QStringLiteral("host"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("server port"),
                                      QStringLiteral("port"));
  const QCommandLineOption passwordOption(
      QStringLiteral("password"), QStringLiteral("rcon password"), QStringLiteral("password"));
  const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                        QStringLiteral("timed rounds after one warm-up round"),
                                        QStringLiteral("n"), QStringLiteral("20"));
  const QCommandLineOption timeoutOption(QStringLiteral("timeout-ms"),
                                         QStringLiteral("give up on one exchange after this long"),
                                         QStringLiteral("ms"), QStringLiteral("60000"));
  parser.addOptions({hostOption, portOption, passwordOption, roundsOption, timeoutOption});
  parser.process(application);

  TOptions options;
  options.host = parser.value(hostOption);
  bool portOk = false;
  const uint port = parser.value(portOption).toUInt(&portOk);
  if (!portOk || port == 0 || port > 65535) Fail(QStringLiteral("--port P is needed"));
  options.port = quint16(port);
  options.password = parser.value(passwordOption);
  options.rounds = parser.value(roundsOption).toInt();
  if (options.rounds < 1) Fail(QStringLiteral("--rounds must be at least 1"));
  options.timeoutMs = parser.value(timeoutOption).toInt();

  TProgramClient program(options);
  program.LogIn();
  TFloorClient floor(options);
  floor.LogIn();
  Settle();

  // Round 0 warms up and is not printed. The two take turns going first, so drift in the
  // machine hits both alike; each reads back what it sent itself.
  for (int round = 0; round <= options.rounds; ++round) {
    double programApply = 0, floorApply = 0, programDownload = 0, floorDownload = 0;
    if (round % 2 == 0) {
      programApply = program.Apply(round);
      programDownload = program.Download(round);
      floorApply = FloorApply(floor, round);
      floorDownload = FloorDownload(floor, round);
    } else {
      floorApply = FloorApply(floor, round);
      floorDownload = FloorDownload(floor, round);
      programApply = program.Apply(round);
      programDownload = program.Download(round);
    }
    if (round > 0)
      std::printf(
          "program_apply_ms=%.3f floor_apply_ms=%.3f program_download_ms=%.3f "
          "floor_download_ms=%.3f\n",
          programApply, floorApply, programDownload, floorDownload);
  }
  std::fflush(stdout);
  return 0;
}
