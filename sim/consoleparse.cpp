/*
 * Splits console lines into words and reads numbers from them, giving empty text, 0 or false where
 * there is nothing to read. Tokenize() and Unquoted() take quotes away, while RestOfLine() and
 * WithoutTrailingBlanks() keep them for callers that need the text as typed.
 */
#include "consoleparse.h"

#include <cmath>

namespace Sim {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

QList<QByteArray> Tokenize(QByteArrayView line) {
  QList<QByteArray> tokens;
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    QByteArray token;
    while (i < n && !IsBlank(line[i])) {
      // A quote may open anywhere in a word: a"b c"d is the one word ab cd, and "" alone is an
      // empty word.
      if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') token.append(line[i++]);
        if (i < n) ++i;
      } else {
        token.append(line[i++]);
      }
    }
    tokens.append(token);
  }
  return tokens;
}

// Quotes do not count here: the first word ends at its first blank, even a quoted one.
QByteArray RestOfLine(QByteArrayView line) {
  qsizetype i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return line.sliced(i).toByteArray();
}

QByteArray WithoutTrailingBlanks(QByteArrayView text) {
  while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
  return text.toByteArray();
}

QByteArray Unquoted(QByteArrayView argument) {
  QByteArray text = WithoutTrailingBlanks(argument);
  if (text.startsWith('"')) {
    text.remove(0, 1);
    if (text.endsWith('"')) text.chop(1);
  }
  return text;
}

double LeadingNumber(QByteArrayView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  const auto digits = [&] {
    const qsizetype start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool any = digits();
  if (i < n && text[i] == '.') {
    ++i;
    any = digits() || any;
  }
  if (!any) return 0;
  // An exponent counts only if it has digits, so end stays before the e until they are found:
  // "12e+x" reads as 12.
  qsizetype end = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits()) end = i;
  }
  bool ok = false;
  const double value = text.first(end).toByteArray().toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0;
}

bool ParseId(const QByteArray& text, int* id) {
  bool ok = false;
  *id = text.toInt(&ok);
  return ok;
}

}  // namespace Sim
