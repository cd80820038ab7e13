#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// How the stock console reads a line: words, quotes and numbers.
namespace Sim {

// Console words are separated by blanks; double quotes keep blanks inside one word.
QList<QByteArray> Tokenize(QByteArrayView line);
// The text after the first word, without the blanks that separate it.
QByteArray RestOfLine(QByteArrayView line);
QByteArray WithoutTrailingBlanks(QByteArrayView text);
// What a quoted argument holds; an unclosed quote runs to the end of the line.
QByteArray Unquoted(QByteArrayView argument);
// Like the C library's atof: the longest leading number counts, anything else is 0.
double LeadingNumber(QByteArrayView text);
// A whole number, as an id or index; false when the word is not one.
bool ParseId(const QByteArray& text, int* id);

}  // namespace Sim
