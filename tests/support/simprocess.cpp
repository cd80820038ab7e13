/*
 * Starts the simulator, learns its ports and password from its standard output, and follows its
 * work through the transcript file. Start() comes first: it makes the transcript's folder and
 * reads the output up to the password line. WaitForListening() carries on in the same output from
 * there. The transcript waits read the file afresh each round and let events run in between.
 */
#include "support/simprocess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::StringLiterals;

TSimProcess::~TSimProcess() {
  Stop();
}

bool TSimProcess::Start(const QStringList& extraArgs) {
  // The old process has to end before its folder is replaced below, which deletes the old
  // transcript.
  Stop();
  m_port = 0;
  m_ports.clear();
  m_password.clear();
  m_stderr.clear();
  m_failure.clear();
  m_dir = std::make_unique<QTemporaryDir>();
  if (!m_dir->isValid()) {
    m_failure = u"no temporary folder: "_s + m_dir->errorString();
    return false;
  }
  QStringList args = {u"--port"_s, u"0"_s, u"--transcript"_s, TranscriptPath()};
  args += extraArgs;
  m_process.setProcessChannelMode(QProcess::SeparateChannels);
  m_process.start(QString::fromUtf8(KORVANE_SIM_PATH), args);
  if (!m_process.waitForStarted(kStartTimeoutMs)) {
    m_failure = u"korvane-sim did not start: "_s + m_process.errorString();
    return false;
  }
  static const QRegularExpression kListening(u"^korvane-sim listening on (.+):(\\d+)$"_s);
  static const QRegularExpression kPassword(u"^password: (.*)$"_s);
  const QDeadlineTimer deadline(kStartTimeoutMs);
  bool listening = false;
  while (!deadline.hasExpired()) {
    while (m_process.canReadLine()) {
      const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
      if (const auto match = kListening.match(line); match.hasMatch()) {
        m_ports.append(quint16(match.captured(2).toUInt()));
        m_port = m_ports.first();
        listening = true;
      } else if (const auto passwordMatch = kPassword.match(line); passwordMatch.hasMatch()) {
        m_password = passwordMatch.captured(1);
        // Reading ends at the password, so with three servers all three listening lines have to
        // come before it to reach m_ports.
        return listening;
      }
    }
    // Checked after the lines are drained, so what a program printed before it ended is still
    // read.
    if (m_process.state() == QProcess::NotRunning) break;
    m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
  }
  m_failure = listening ? u"korvane-sim did not print its password line"_s
                        : u"korvane-sim did not report its port"_s;
  return false;
}

// Takes about six seconds at most, three before the kill and three after. The folder stays, so the
// transcript can still be read afterwards.
void TSimProcess::Stop() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
      m_process.kill();
      m_process.waitForFinished(3000);
    }
  }
}

bool TSimProcess::IsRunning() const {
  return m_process.state() == QProcess::Running;
}

QString TSimProcess::TranscriptPath() const {
  return m_dir ? m_dir->filePath(u"transcript.txt"_s) : QString();
}

QStringList TSimProcess::Transcript(int server) const {
  QFile file(server < 0 ? TranscriptPath() : TranscriptPath() + u'.' + QString::number(server));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines;
  // Only whole lines: the server may be in the middle of writing the last one.
  for (const QByteArray& line : file.readAll().split('\n')) lines.append(QString::fromLatin1(line));
  // The piece after the last line end goes: half a line, or an empty piece when the file ends in a
  // line end. Even an empty file splits into one piece, so there is one to remove.
  lines.removeLast();
  return lines;
}

bool TSimProcess::WaitForTranscriptLine(const QString& line, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Looked at before the deadline, so a timeout of 0 still checks once. A line from an earlier
  // command matches too.
  while (!Transcript().contains(line)) {
    if (deadline.hasExpired()) return false;
    PumpEvents();
  }
  return true;
}

bool TSimProcess::WaitForTranscriptCount(int count, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (Transcript().size() < count) {
    if (deadline.hasExpired()) return false;
    PumpEvents();
  }
  return true;
}

bool TSimProcess::Control(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  // True means the bytes went into the pipe, not that the program has acted on them.
  return m_process.write(bytes) == bytes.size() && m_process.waitForBytesWritten(kStartTimeoutMs);
}

bool TSimProcess::WaitForListening(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    while (m_process.canReadLine()) {
      // Later lines stay unread for the next call, and m_ports is not updated.
      if (m_process.readLine().startsWith("korvane-sim listening on ")) return true;
    }
    if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) return false;
    PumpEvents();
  }
}

QString TSimProcess::ErrorText() {
  // Reading takes the bytes out of the process, so they are gathered in m_stderr and a later call
  // still gives the whole text.
  m_stderr += QString::fromUtf8(m_process.readAllStandardError());
  QString text = m_failure;
  if (!m_stderr.isEmpty()) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += m_stderr;
  }
  return text;
}

// Sockets and timers of the test keep running while it waits for the server.
void TSimProcess::PumpEvents() {
  // The loop also serves the process's own pipes, which is how WaitForListening() gets new lines.
  QEventLoop loop;
  QTimer::singleShot(10, &loop, &QEventLoop::quit);
  loop.exec();
}
