#pragma once

#include <QString>

#include <functional>
#include <optional>

// Standard input is a terminal.
bool StdinIsTerminal();

// Asks on the terminal with echo off; empty when standard input is no terminal or is closed.
std::optional<QString> AskPassword(const QString& prompt);

// The interactive prompt: line editing and history. Empty at end of input (Ctrl-D) and after a
// second Ctrl-C on an empty line; a Ctrl-C clears the line being typed.
class TLineEditor {
 public:
  TLineEditor();
  // `idle` runs every kIdleMs while no key is pressed (the connections' events); what it
  // writes to standard error through TOutput::Err appears above the line being typed. When it
  // returns true the line is given up: empty, and Interrupted() is true.
  std::optional<QString> ReadLine(const QString& prompt, const std::function<bool()>& idle = {});
  bool Interrupted() const { return m_interrupted; }
  static constexpr int kIdleMs = 50;

 private:
  bool m_interrupted = false;
};
