#include "cli/terminal.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <termios.h>
#include <unistd.h>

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

TLineEditor::TLineEditor() {
  using_history();
}

std::optional<QString> TLineEditor::ReadLine(const QString& prompt) {
  char* raw = readline(prompt.toLocal8Bit().constData());
  if (raw == nullptr) return std::nullopt;
  const QString line = QString::fromLocal8Bit(raw);
  if (!line.trimmed().isEmpty()) add_history(raw);
  std::free(raw);
  return line;
}
