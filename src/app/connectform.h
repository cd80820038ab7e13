#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TConnectForm;
}
class TMainContext;
class TServerSession;
struct TSavedConnection;

// Server, address, port and password entry.
class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  // Connecting opens the session's connection.
  TConnectForm(TMainContext& context, TServerSession& session, QWidget* parent);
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

  std::unique_ptr<Ui::TConnectForm> m_ui;
  TMainContext& m_context;
  TServerSession& m_session;
};
