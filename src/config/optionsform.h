#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TOptionsForm;
}
class TMainForm;

// The three application options: kicks through the anti-cheat service, always on top, and the
// colour of server messages.
class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionsForm(TMainForm& mainForm);
  ~TOptionsForm() override;

  void FormActivate();
  void OptionsOKButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::TOptionsForm> ui;
  TMainForm& m_mainForm;
};
