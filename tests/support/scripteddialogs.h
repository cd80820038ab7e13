#pragma once

#include "uisupport/dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Records what was shown and answers from queues; an empty queue answers "no" / cancel.
class TScriptedDialogs : public TDialogs {
 public:
  void ShowError(QWidget*, const QString& text) override { errors.append(text); }
  void ShowMessage(QWidget*, const QString& text) override;
  bool AskYesNo(QWidget*, const QString& title, const QString& text) override;
  bool GetText(QWidget*, const QString& caption, const QString& prompt, QString* text) override;
  bool GetItem(QWidget*, const QString& caption, const QString& prompt, const QStringList& items,
               bool editable, QString* text) override;
  bool GetOpenFileName(QWidget*, const QString& title, const QString& folder, const QString& filter,
                       QString* fileName) override;
  bool GetSaveFileName(QWidget*, const QString& title, const QString& folder, const QString& filter,
                       QString* fileName) override;
  // Runs inside each ShowMessage, as a user would while the box is open.
  std::function<void()> whileMessageShown;

  QStringList errors;
  QStringList messages;
  QStringList questions;  // "title|text" of each Yes/No question
  QStringList prompts;    // "caption|prompt" of each input box
  std::deque<bool> yesNoAnswers;
  std::deque<QString> textAnswers;  // a null QString answers Cancel
  // "caption|prompt" of each choice, and the items each offered
  QStringList itemPrompts;
  QList<QStringList> offeredItems;
  std::deque<QString> itemAnswers;  // the text chosen or typed; a null QString answers Cancel
  // "title|folder|filter|proposed name" of each file dialog
  QStringList fileDialogs;
  std::deque<QString> fileAnswers;  // a path; a null QString answers Cancel
};
