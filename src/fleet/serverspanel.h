#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TServersPanel;
}
class QTreeView;
class TCurrentServer;
class TGroupActions;
class TServerFleet;
class TServersModel;
class TServersProxy;

// What the Servers dock holds: the filter, the servers of the fleet (sortable, groups as
// parent rows) and the summary line under them.
class TServersPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TServersPanel(TServerFleet& fleet, QWidget* parent = nullptr);
  ~TServersPanel() override;

  TServersModel& Model() { return *m_model; }
  TServersProxy& Proxy() { return *m_proxy; }
  QTreeView& View();
  // The actions across the checked servers: the buttons under the view and its context menu.
  TGroupActions& GroupActions() { return *m_groupActions; }
  QString SummaryText() const;

  void ServersFilterEditChange(const QString& text);

  // The fleet's index of the server row that is the view's current one; -1 for none.
  int CurrentServer() const;
  // Makes the server's row the view's current one.
  void SelectServer(int fleetIndex);
  // The fleet's index of the n-th server row (from 0) as the view lists them, groups
  // opened; -1 when there are fewer.
  int ServerInViewOrder(int n) const;
  // The window shows the server of the current row, the first row at once; a row the fleet
  // loses hands the current one back. Ctrl+1 to Ctrl+9 in the window pick the first nine.
  void Follow(TCurrentServer& current, QWidget& window);

 Q_SIGNALS:
  // The view's current row became this server's: a click, the arrow keys, SelectServer().
  void CurrentServerChanged(int fleetIndex);

 private:
  void UpdateSummary();

  std::unique_ptr<Ui::TServersPanel> m_ui;
  TServerFleet& m_fleet;
  TServersModel* m_model = nullptr;
  TServersProxy* m_proxy = nullptr;
  TGroupActions* m_groupActions = nullptr;
};
