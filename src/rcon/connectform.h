/*
 * Declares the dialog that passes the connection details to the main context.
 */
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TConnectForm;
}
class TMainContext;

// Server, address, port and password entry.
class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  TConnectForm(TMainContext& context, QWidget* parent);
  // Defined where Ui::TConnectForm is complete, as the unique_ptr needs.
  ~TConnectForm() override;

  void ConnectButtonClick();
  void CancelButtonClick();

 private:
  std::unique_ptr<Ui::TConnectForm> ui;
  TMainContext& m_context;
};
