#include "cli/terminal.h"

#include "cli/output.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::optional<QString> AskPassword(const QString& prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  termios silent = saved;
  silent.c_lflag &= ~tcflag_t(ECHO);
  silent.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows, and nothing typed ahead is thrown away.
  tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  std::fputs(prompt.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  std::string line;
  bool gotLine = false;
  for (int c = std::fgetc(stdin); c != EOF; c = std::fgetc(stdin)) {
    if (c == '\n') {
      gotLine = true;
      break;
    }
    line.push_back(char(c));
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (!gotLine && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  QString password = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
  // Leave no copy of the typed bytes behind.
  std::fill(line.begin(), line.end(), '\0');
  return password;
}

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
bool g_lineDone = false;
std::optional<QString> g_line;

void OnInterrupt(int) {
  g_interrupted = 1;
}

void OnLine(char* raw) {
  g_lineDone = true;
  rl_callback_handler_remove();
  if (raw == nullptr) {
    g_line.reset();
    std::fputc('\n', stdout);
    return;
  }
  g_line = QString::fromLocal8Bit(raw);
  if (!g_line->trimmed().isEmpty()) add_history(raw);
  std::free(raw);
}
}  // namespace

TLineEditor::TLineEditor() {
  using_history();
  // Ctrl-C is ours while the prompt waits: it clears the line instead of ending the program.
  rl_catch_signals = 0;
}

namespace {
// Shows error lines above the prompt and the line being typed, then redraws them.
void WriteAbovePrompt(const QByteArray& bytes) {
  const int point = rl_point;
  char* typed = rl_copy_text(0, rl_end);
  rl_save_prompt();
  rl_replace_line("", 0);
  rl_redisplay();
  std::fputs("\r", stdout);
  std::fflush(stdout);
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
  rl_restore_prompt();
  rl_replace_line(typed, 0);
  rl_point = point;
  rl_forced_update_display();
  std::free(typed);
}
}  // namespace

std::optional<QString> TLineEditor::ReadLine(const QString& prompt,
                                             const std::function<bool()>& idle) {
  m_interrupted = false;
  struct sigaction interrupt {};
  struct sigaction saved {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  // No SA_RESTART: the wait below must wake up.
  sigaction(SIGINT, &interrupt, &saved);
  // Ctrl-C is let in only while the wait below waits, so none slips in before it starts. A
  // parent may have left it blocked; afterwards it is not.
  sigset_t interruptOnly;
  sigemptyset(&interruptOnly);
  sigaddset(&interruptOnly, SIGINT);
  sigset_t waiting;
  pthread_sigmask(SIG_BLOCK, &interruptOnly, &waiting);
  sigdelset(&waiting, SIGINT);
  g_interrupted = 0;
  g_lineDone = false;
  g_line.reset();
  const QByteArray promptBytes = prompt.toLocal8Bit();
  rl_callback_handler_install(promptBytes.constData(), OnLine);
  if (idle) TOutput::SetErrWriter(WriteAbovePrompt);
  bool interruptedBefore = false;
  const timespec idleTime{0, long(kIdleMs) * 1000 * 1000};
  while (!g_lineDone) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    const int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr,
                              idle ? &idleTime : nullptr, &waiting);
    if (ready == 0 && idle) {
      if (!idle()) continue;
      rl_callback_handler_remove();
      std::fputc('\n', stdout);
      g_lineDone = true;
      g_line.reset();
      m_interrupted = true;
      break;
    }
    if (g_interrupted) {
      g_interrupted = 0;
      // A second Ctrl-C on an empty line leaves; otherwise the line is cleared.
      if (rl_end == 0 && interruptedBefore) {
        rl_callback_handler_remove();
        std::fputc('\n', stdout);
        g_lineDone = true;
        g_line.reset();
        break;
      }
      interruptedBefore = true;
      rl_replace_line("", 0);
      rl_point = 0;
      std::fputs("^C\n", stdout);
      std::fflush(stdout);
      rl_on_new_line();
      rl_redisplay();
      continue;
    }
    if (ready > 0) rl_callback_read_char();
  }
  TOutput::SetErrWriter({});
  sigaction(SIGINT, &saved, nullptr);
  pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
  return g_line;
}
