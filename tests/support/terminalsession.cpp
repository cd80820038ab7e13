/*
 * Runs a program on a pseudo-terminal and gathers what it shows in m_seen, which only grows, so a
 * position from Mark() stays valid. The waits search that text rather than the latest read, and so
 * find a word split over two reads. Call SetEnv(), then Start(), then type and wait; Finish() or
 * Wait() reaps the child and closes the terminal. The destructor calls Finish() if a child is
 * left.
 */
#include "support/terminalsession.h"

#include <QElapsedTimer>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

TTerminalSession::~TTerminalSession() {
  if (m_child > 0) Finish();
}

void TTerminalSession::SetEnv(const QByteArray& name, std::optional<QByteArray> value) {
  // An entry without a value is kept, as Start() needs its name to leave the inherited variable
  // out.
  m_env.insert(name, std::move(value));
}

bool TTerminalSession::Start(const QStringList& args) {
  // Everything the child needs is made before the fork: after it, only exec.
  QList<QByteArray> argBytes{m_program};
  for (const QString& arg : args) argBytes.append(arg.toUtf8());
  QList<QByteArray> envBytes;
  for (char** entry = environ; *entry; ++entry) {
    const QByteArray variable(*entry);
    // With TERM set to dumb in m_env, an inherited TERM=xterm is skipped here and TERM=dumb is
    // added below.
    if (!m_env.contains(variable.left(variable.indexOf('=')))) envBytes.append(variable);
  }
  for (auto it = m_env.cbegin(); it != m_env.cend(); ++it)
    if (it.value()) envBytes.append(it.key() + '=' + *it.value());
  std::vector<char*> argv;
  // The pointers lead into argBytes and envBytes, so neither list may change from here to
  // execve().
  for (QByteArray& arg : argBytes) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (QByteArray& variable : envBytes) envp.push_back(variable.data());
  envp.push_back(nullptr);

  m_child = forkpty(&m_master, nullptr, nullptr, nullptr);
  if (m_child < 0) return false;
  if (m_child == 0) {
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve() fails; Start() still returns true in the parent, and the exit
    // code Wait() reads is 127.
    _exit(127);
  }
  return true;
}

int TTerminalSession::ReadSome(int timeoutMs) {
  pollfd fd{m_master, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = read(m_master, buffer, sizeof buffer);
  if (got <= 0) return -1;
  m_seen.append(buffer, got);
  return int(got);
}

bool TTerminalSession::WaitFor(const QByteArray& text, qsizetype from, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (m_seen.indexOf(text, from) < 0) {
    if (clock.elapsed() > timeoutMs || ReadSome(200) < 0) return m_seen.indexOf(text, from) >= 0;
  }
  return true;
}

bool TTerminalSession::WaitForPrompt(qsizetype from, int timeoutMs) {
  // With `from` at 10, a prompt in bytes 8 and 9 does not count, even while the text still ends in
  // it.
  const auto shown = [&] { return m_seen.endsWith("> ") && m_seen.indexOf("> ", from) >= 0; };
  QElapsedTimer clock;
  clock.start();
  while (!shown()) {
    if (clock.elapsed() > timeoutMs || ReadSome(200) < 0) return shown();
  }
  return true;
}

void TTerminalSession::Type(const QByteArray& bytes) {
  if (write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size()) m_typeFailed = true;
}

int TTerminalSession::Wait(int timeoutMs) {
  if (m_child <= 0) return -1;
  QElapsedTimer clock;
  clock.start();
  int status = -1;
  pid_t ended = 0;
  // Output is read during the wait, since a program blocked on a full terminal would not get to
  // its end.
  while (clock.elapsed() < timeoutMs && (ended = waitpid(m_child, &status, WNOHANG)) == 0) {
    // Once the terminal is closed there is nothing to read and poll() would not wait.
    if (ReadSome(100) < 0) usleep(10000);
  }
  if (ended == 0) {
    // Bounded: a program still running now has hung, and is ended.
    kill(m_child, SIGKILL);
    waitpid(m_child, &status, 0);
    status = -1;
  }
  // What it wrote last, before it ended.
  while (ReadSome(0) > 0) {
  }
  // Keeps the destructor from finishing again and makes a second Wait() return -1.
  m_child = -1;
  close(m_master);
  m_master = -1;
  return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int TTerminalSession::Finish() {
  // If no prompt comes in time, Ctrl-D is typed all the same and Wait() sets the final limit.
  WaitForPrompt();
  Type("\x04");
  return Wait();
}
