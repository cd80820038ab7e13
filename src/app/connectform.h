#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TConnectForm;
}
class TMainContext;
struct TSavedConnection;

// Server, address, port and password entry.
class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  TConnectForm(TMainContext& context, QWidget* parent);
  ~TConnectForm() override;

  // Each time the dialog is shown: the saved names, the last-used one selected, its fields.
  void FormActivate();
  // The user picked a saved server: its address, port and password fill the fields.
  void ServerComboBoxSelect(int index);
  void ConnectButtonClick();
  void CancelButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SaveConnection();
  void ShowConnection(const TSavedConnection& connection);

  std::unique_ptr<Ui::TConnectForm> ui;
  TMainContext& m_context;
};
