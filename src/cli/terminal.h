#pragma once

#include <QString>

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
  std::optional<QString> ReadLine(const QString& prompt);
};
