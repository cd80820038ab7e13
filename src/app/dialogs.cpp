/*
 * Puts the program's modal questions to the user through Qt message and input boxes, each call
 * blocking until the box closes. The scripted variant shows nothing: it records what was asked and
 * answers from queues filled beforehand, front first.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

bool TQtDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // Closing the box without choosing is not Yes, so it counts as a refusal.
  return box.exec() == QMessageBox::Yes;
}

bool TQtDialogs::GetText(QWidget* parent, const QString& caption, const QString& prompt,
                         QString* text) {
  bool ok = false;
  *text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
  return ok;
}

bool TScriptedDialogs::AskYesNo(QWidget*, const QString& title, const QString& text) {
  questions.append(title + u'|' + text);
  // With no answer left, the question is still recorded and refused.
  if (yesNoAnswers.empty()) return false;
  const bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

bool TScriptedDialogs::GetText(QWidget*, const QString& caption, const QString& prompt,
                               QString* text) {
  prompts.append(caption + u'|' + prompt);
  // A null entry stands for a cancelled prompt; an empty but non-null one is accepted as text.
  if (textAnswers.empty() || textAnswers.front().isNull()) {
    if (!textAnswers.empty()) textAnswers.pop_front();
    return false;
  }
  *text = textAnswers.front();
  textAnswers.pop_front();
  return true;
}
