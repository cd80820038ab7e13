/*
 * Shows the modal boxes through Qt's own dialogs; each call blocks until the user closes its box.
 * Where there is an answer, the bool tells whether one was given and the text comes back through a
 * pointer, which must not be null. The open and save dialogs share RunFileDialog and differ in the
 * accept mode alone.
 */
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
  // Escape counts as No, the one button with a rejecting role, so false covers both.
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

// The text is overwritten on cancel too, so the caller must check the result before using it.
bool TQtDialogs::GetText(QWidget* parent, const QString& caption, const QString& prompt,
                         QString* text) {
  bool ok = false;
  *text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
  return ok;
}

// As in GetText, the text is assigned even on cancel; only the return value tells a choice from a
// cancel.
bool TQtDialogs::GetItem(QWidget* parent, const QString& caption, const QString& prompt,
                         const QStringList& items, bool editable, QString* text) {
  bool ok = false;
  *text = QInputDialog::getItem(parent, caption, prompt, items, 0, editable, &ok);
  return ok;
}

namespace {
// Unlike the input boxes, this leaves fileName as it was when the user cancels.
bool RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                   const QString& folder, const QString& filter, QString* fileName) {
  QFileDialog dialog(parent, title, folder, filter);
  dialog.setAcceptMode(mode);
  // Both may name a file that does not exist yet; saving over one asks first (Qt's default).
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension is used as typed.
  dialog.setDefaultSuffix(QString());
  // filePath joins a bare name to the folder and returns an absolute path unchanged, so a path
  // chosen earlier can be proposed again.
  if (!fileName->isEmpty()) dialog.selectFile(QDir(folder).filePath(*fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *fileName = dialog.selectedFiles().constFirst();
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
