// Timed rounds of sending the 25 server settings and reading them back, through the program's
// own Settings tab and through the least a Qt client must do for the same exchange (the floor):
// a bare socket that sends each command when the reply to the one before is in. Both run in one
// process and take turns, so they share the machine's state at every moment.

#include "support/benchprogram.h"

#include "serversettings/settingscatalogue.h"
#include "serversettings/settingstab.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpSocket>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr char kFrameStart = '\x02';
constexpr char kTerminator = '\x04';

// Runs what the last changes posted (layouts, paints) so the clock does not count them.
void Flush(QWidget* window) {
  QCoreApplication::processEvents();
  window->repaint();
  QCoreApplication::processEvents();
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

// The program as an admin runs it: its windows, logged in, the Settings tab shown.
class TProgramClient {
 public:
  explicit TProgramClient(const TServerOptions& options)
      : m_options(options),
        m_tab(m_program.Find<TSettingsTab>("SettingsTabSheet")),
        m_apply(m_program.Find<QPushButton>("ApplyButton")),
        m_download(m_program.Find<QPushButton>("DownloadSettingsButton")) {
    m_program.Show("SettingsTabSheet");
  }

  void LogIn() { m_program.LogIn(m_options.host, m_options.port, m_options.password); }

  double Apply(int round) {
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i) m_tab->SetValue(i, RoundValue(i, round));
    const double ms = TimeClick(
        m_apply, [this] { return m_tab->Applying(); }, "apply");
    if (!m_apply->isEnabled()) Fail(QStringLiteral("apply was interrupted"));
    return ms;
  }

  // Reads back what the round's Apply sent.
  double Download(int round) {
    // Something else in the controls, so the download visibly fills them.
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
      m_tab->SetValue(i, RoundValue(i, round + 1));
    const double ms = TimeClick(
        m_download, [this] { return m_tab->Downloading(); }, "download");
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
      if (m_tab->Value(i) != RoundValue(i, round))
        Fail(QStringLiteral("download gave ") + m_tab->Value(i) + QStringLiteral(" for ") +
             TSettingsCatalogue::Entry(i).variable.toString());
    return ms;
  }

 private:
  // From the click until running() no longer holds; what it left to paint is painted before
  // and after, off the clock.
  double TimeClick(QPushButton* button, const std::function<bool()>& running, const char* what) {
    Flush(m_program.Window());
    QElapsedTimer clock;
    clock.start();
    button->click();
    if (!WaitFor([&] { return !running(); }, m_options.timeoutMs))
      Fail(QString::fromLatin1(what) + QStringLiteral(" did not end"));
    const double ms = Ms(clock);
    Flush(m_program.Window());
    return ms;
  }

  const TServerOptions& m_options;
  TBenchProgram m_program;
  TSettingsTab* m_tab;
  QPushButton* m_apply;
  QPushButton* m_download;
};

// A bare client: one command out, its whole reply in, the next command out.
class TFloorClient {
 public:
  explicit TFloorClient(const TServerOptions& options) : m_options(options) {}

  void LogIn() {
    FloorLogIn(m_socket, m_options.host, m_options.port, m_options.password.toLatin1());
    // From here on every reply is read as it arrives.
    QObject::connect(&m_socket, &QIODevice::readyRead, [this] { OnReadyRead(); });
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

  const TServerOptions& m_options;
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
  const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                        QStringLiteral("timed rounds after one warm-up round"),
                                        QStringLiteral("n"), QStringLiteral("20"));
  QCommandLineParser parser;
  const TServerOptions options = ProcessServerOptions(
      parser,
      QStringLiteral("Times apply and download of the 25 settings: the program and the floor."),
      {roundsOption}, 60000);
  const int rounds = parser.value(roundsOption).toInt();
  if (rounds < 1) Fail(QStringLiteral("--rounds must be at least 1"));

  TProgramClient program(options);
  program.LogIn();
  TFloorClient floor(options);
  floor.LogIn();
  Idle(200);

  // Round 0 warms up and is not printed. The two take turns going first, so drift in the
  // machine hits both alike; each reads back what it sent itself.
  for (int round = 0; round <= rounds; ++round) {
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
