#include "uisupport/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

bool TQtDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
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

namespace {
bool RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                   const QString& folder, const QString& filter, QString* fileName) {
  QFileDialog dialog(parent, title, folder, filter);
  dialog.setAcceptMode(mode);
  // Both may name a file that does not exist yet; saving over one asks first (Qt's default).
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension is used as typed.
  dialog.setDefaultSuffix(QString());
  if (!fileName->isEmpty()) dialog.selectFile(QDir(folder).filePath(*fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *fileName = dialog.selectedFiles().constFirst();
  return true;
}

bool TakeFileAnswer(std::deque<QString>& answers, QString* fileName) {
  if (answers.empty()) return false;
  const QString answer = answers.front();
  answers.pop_front();
  if (answer.isNull()) return false;
  *fileName = answer;
  return true;
}
}  // namespace

bool TQtDialogs::GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter, QString* fileName) {
  return RunFileDialog(parent, QFileDialog::AcceptOpen, title, folder, filter, fileName);
}

bool TQtDialogs::GetSaveFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter, QString* fileName) {
  return RunFileDialog(parent, QFileDialog::AcceptSave, title, folder, filter, fileName);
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
