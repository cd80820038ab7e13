#pragma once

#include <QString>
#include <QStringList>

// The console commands the program knows, without "exec ": every command it sends itself, the
// settings' sv.* variables and a few common ones; sorted, each once.
QStringList ConsoleCommandNames();

// The words that begin with prefix, compared without case (as the server compares names), in
// the order given, each once.
QStringList CompletionCandidates(const QString& prefix, const QStringList& words);

// The longest beginning shared by all words, compared without case and spelled as the first
// word spells it; empty for no words.
QString CommonPrefix(const QStringList& words);

struct TCompletion {
  QString text;
  int cursor = 0;
  QStringList candidates;  // what the word could become; one means it was completed
};

// Completes the word that ends at the cursor. The first word and the word after "exec" complete
// to command names ("exec" itself too for the first); later words to players' names, which may
// hold blanks. One candidate is put in whole with a blank after it; several are put in as far
// as they agree. Without candidates the text stays as it is.
TCompletion CompleteConsoleLine(const QString& text, int cursor, const QStringList& commands,
                                const QStringList& playerNames);
