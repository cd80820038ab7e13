#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs korvane-sim as a child process on a free loopback port, with a transcript of every
// command line it receives, for tests that talk to a real server process.
class TSimProcess {
 public:
  static constexpr int kStartTimeoutMs = 10000;

  TSimProcess() = default;
  ~TSimProcess();
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  // Starts with --port 0 --transcript <temp file> and extraArgs, and waits for the listening
  // line. False when the program did not start or did not report its port in time; the
  // reason is then in ErrorText().
  bool Start(const QStringList& extraArgs = {});
  void Stop();
  bool IsRunning() const;

  // The first server's port; with --servers N, Ports() has every server's, in order.
  quint16 Port() const { return m_port; }
  const QList<quint16>& Ports() const { return m_ports; }
  QString Password() const { return m_password; }
  QString TranscriptPath() const;
  // Received command lines, escaped as the transcript writes them; with --servers N, server
  // selects whose (0 is the first).
  QStringList Transcript(int server = -1) const;
  // Waits, running the event loop, until the transcript holds this exact line.
  bool WaitForTranscriptLine(const QString& line, int timeoutMs = 5000);
  // Waits, running the event loop, until the transcript holds at least count lines.
  bool WaitForTranscriptCount(int count, int timeoutMs = 5000);
  // Writes one control line to the program's standard input (it must run with --control).
  bool Control(const QString& line);
  // Waits, running the event loop, for the next "listening" line (after a restart or listen).
  bool WaitForListening(int timeoutMs = 5000);
  // What the program wrote to stderr so far, plus why Start failed, for test diagnostics.
  QString ErrorText();
  QProcess& Process() { return m_process; }

 private:
  void PumpEvents();

  QProcess m_process;
  std::unique_ptr<QTemporaryDir> m_dir;
  quint16 m_port = 0;
  QList<quint16> m_ports;
  QString m_password;
  QString m_stderr;
  QString m_failure;
};
