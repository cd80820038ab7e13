#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TOptionsForm;
}
class TAppSettings;
class TDialogs;

// The application options: kicks through the anti-cheat service, always on top, the colour of
// server messages, the transcript of the remote console, reconnecting by itself, where
// saved passwords are kept, and for the saved servers whether they connect at start and how
// often their status is read.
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
  bool StoreTranscript();
  bool StoreAutoReconnect();
  bool StorePasswordsIn();
  bool StoreFleet();

  std::unique_ptr<Ui::TOptionsForm> m_ui;
  TAppSettings& m_settings;
  TDialogs& m_dialogs;
};
