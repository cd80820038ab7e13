#pragma once

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include <optional>
#include <utility>

#include <sys/types.h>

// A program on a terminal of its own (a pty), typed to and read from as a user does, with
// TERM=dumb so what it shows is plain text. Every wait is bounded, and a program still
// running at the end is killed.
class TTerminalSession {
 public:
  static constexpr int kWaitMs = 30000;

  explicit TTerminalSession(QByteArray program) : m_program(std::move(program)) {}
  TTerminalSession(const TTerminalSession&) = delete;
  TTerminalSession& operator=(const TTerminalSession&) = delete;
  ~TTerminalSession();

  // Sets a variable of the program's environment, or with no value removes it; the rest is
  // the test's own. Before Start().
  void SetEnv(const QByteArray& name, std::optional<QByteArray> value);
  bool Start(const QStringList& args);

  // Reads until `text` has appeared after `from` (or the time is up); true when it did.
  bool WaitFor(const QByteArray& text, qsizetype from = 0, int timeoutMs = kWaitMs);
  // Reads until a prompt ("> ") waits at the end, shown after `from`; a redrawn line shows
  // the prompt before its text, so a prompt only counts at the end.
  bool WaitForPrompt(qsizetype from = 0, int timeoutMs = kWaitMs);
  void Type(const QByteArray& bytes);

  // Reads until the program has ended, then its exit code (-1 when it had to be killed or
  // died of a signal).
  int Wait(int timeoutMs = kWaitMs);
  // Ctrl-D at the prompt, then Wait(). Typed before the prompt shows, the terminal is still
  // in line mode and would take it for an end of input that the prompt never sees.
  int Finish();

  const QByteArray& Seen() const { return m_seen; }
  qsizetype Mark() const { return m_seen.size(); }
  bool TypeFailed() const { return m_typeFailed; }

 private:
  // The bytes read within the time, 0 for none, -1 once the program has closed the terminal.
  int ReadSome(int timeoutMs);

  QByteArray m_program;
  QMap<QByteArray, std::optional<QByteArray>> m_env{{"TERM", "dumb"}};
  pid_t m_child = -1;
  int m_master = -1;
  QByteArray m_seen;
  bool m_typeFailed = false;
};
