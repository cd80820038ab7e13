#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TOptionsForm;
}
class TAppSettings;
class TDialogs;

// The three application options: kicks through the anti-cheat service, always on top, and the
// colour of server messages.
class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  TOptionsForm(TAppSettings& settings, TDialogs& dialogs, QWidget* parent);
  ~TOptionsForm() override;

  void FormActivate();
  void OptionsOKButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::TOptionsForm> ui;
  TAppSettings& m_settings;
  TDialogs& m_dialogs;
};
