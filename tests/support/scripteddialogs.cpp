/*
 * Plays the user's part in tests: a call first logs what the dialog would have shown, then, if it
 * asks something, takes the front answer from the queue for its kind. A question that finds no
 * answer is therefore still on record. A test fills the queues beforehand, in the order the
 * dialogs will come up. Open and save dialogs share one queue.
 */
#include "support/scripteddialogs.h"

namespace {
// A null answer is used up too, so one Cancel in the queue answers one dialog. Whenever this
// returns false, *fileName keeps the proposed name.
bool TakeFileAnswer(std::deque<QString>& answers, QString* fileName) {
  if (answers.empty()) return false;
  const QString answer = answers.front();
  answers.pop_front();
  if (answer.isNull()) return false;
  *fileName = answer;
  return true;
}
}  // namespace

bool TScriptedDialogs::AskYesNo(QWidget*, const QString& title, const QString& text) {
  questions.append(title + u'|' + text);
  if (yesNoAnswers.empty()) return false;
  const bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

bool TScriptedDialogs::GetText(QWidget*, const QString& caption, const QString& prompt,
                               QString* text) {
  prompts.append(caption + u'|' + prompt);
  if (textAnswers.empty() || textAnswers.front().isNull()) {
    if (!textAnswers.empty()) textAnswers.pop_front();
    return false;
  }
  *text = textAnswers.front();
  textAnswers.pop_front();
  return true;
}

bool TScriptedDialogs::GetItem(QWidget*, const QString& caption, const QString& prompt,
                               const QStringList& items, bool, QString* text) {
  itemPrompts.append(caption + u'|' + prompt);
  offeredItems.append(items);
  // The answer is not compared with the offered items, so it may be a text that is not among them.
  if (itemAnswers.empty() || itemAnswers.front().isNull()) {
    if (!itemAnswers.empty()) itemAnswers.pop_front();
    return false;
  }
  *text = itemAnswers.front();
  itemAnswers.pop_front();
  return true;
}

void TScriptedDialogs::ShowMessage(QWidget*, const QString& text) {
  messages.append(text);
  if (whileMessageShown) whileMessageShown();
}

bool TScriptedDialogs::GetOpenFileName(QWidget*, const QString& title, const QString& folder,
                                       const QString& filter, QString* fileName) {
  fileDialogs.append(title + u'|' + folder + u'|' + filter + u'|' + *fileName);
  return TakeFileAnswer(fileAnswers, fileName);
}

bool TScriptedDialogs::GetSaveFileName(QWidget*, const QString& title, const QString& folder,
                                       const QString& filter, QString* fileName) {
  fileDialogs.append(title + u'|' + folder + u'|' + filter + u'|' + *fileName);
  return TakeFileAnswer(fileAnswers, fileName);
}
