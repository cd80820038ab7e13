#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TConnectForm;
}
class TMainForm;

// Server, address, port and password entry.
class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  explicit TConnectForm(TMainForm& mainForm);
  ~TConnectForm() override;

  QString Password() const;

  void ConnectButtonClick();
  void CancelButtonClick();

 private:
  std::unique_ptr<Ui::TConnectForm> ui;
  TMainForm& m_mainForm;
};
