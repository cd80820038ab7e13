/*
 * Turns line breaks in single-line edits into blanks as the user enters them. Edits already under
 * a window are hooked at once, later ones when they gain the focus; a property on the hooked
 * object prevents a second hook.
 */
#include "uisupport/onelineedits.h"

#include <QApplication>
#include <QLineEdit>

namespace {
const char* const kHooked = "korvaneBlanksLineBreaks";
}  // namespace

QString BlankLineBreaks(QStringView text) {
  QString blanked;
  blanked.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // The line feed that follows adds the blank, so "a\r\nb" becomes "a b".
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    blanked.append(c == u'\r' || c == u'\n' || c == u'\0' ? QChar(u' ') : c);
  }
  return blanked;
}

void BlankLineBreaksOfEdit(QLineEdit* edit) {
  if (!edit || edit->property(kHooked).toBool()) return;
  edit->setProperty(kHooked, true);
  // textEdited comes from the user only, never from setText, so a program's own text is left
  // for the send guard to judge.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString blanked = BlankLineBreaks(text);
    if (blanked == text) return;
    // setText moves the cursor to the end. Blanking the text left of the old cursor gives its new
    // place: 4 in "a\r\nb" becomes 3.
    const int cursor = int(BlankLineBreaks(QStringView(text).left(edit->cursorPosition())).size());
    edit->setText(blanked);
    edit->setCursorPosition(cursor);
  });
}

void BlankLineBreaksOfEdits(QWidget* window) {
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) BlankLineBreaksOfEdit(edit);
  if (!qApp || qApp->property(kHooked).toBool()) return;
  qApp->setProperty(kHooked, true);
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    BlankLineBreaksOfEdit(qobject_cast<QLineEdit*>(now));
  });
}
