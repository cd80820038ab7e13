#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every modal question the program asks goes through here, so tests can answer them.
class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // The platform's error box: application title, error icon, the text.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // A plain box with the text and an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  virtual bool AskYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
  // An input box; false when cancelled.
  virtual bool GetText(QWidget* parent, const QString& caption, const QString& prompt,
                       QString* text) = 0;
  // A choice among items, the first offered; with `editable` any text may be typed instead.
  // False when cancelled.
  virtual bool GetItem(QWidget* parent, const QString& caption, const QString& prompt,
                       const QStringList& items, bool editable, QString* text) = 0;
  // Open and save dialogs; false when cancelled. `filter` is "Description (*.ext);;...";
  // `fileName` brings the proposed name (in `folder`) and takes the chosen path.
  virtual bool GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter, QString* fileName) = 0;
  virtual bool GetSaveFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter, QString* fileName) = 0;
};

class TQtDialogs : public TDialogs {
 public:
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
  bool GetText(QWidget* parent, const QString& caption, const QString& prompt,
               QString* text) override;
  bool GetItem(QWidget* parent, const QString& caption, const QString& prompt,
               const QStringList& items, bool editable, QString* text) override;
  bool GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter, QString* fileName) override;
  bool GetSaveFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter, QString* fileName) override;
};
