#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TServersPanel;
}
class QMenu;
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
  // The context menu of a server's row: Connect, Disconnect and Reconnect of that server (once
  // the window follows the panel), then the actions across the checked servers.
  QMenu& RowMenu(int fleetIndex);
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
  void ExpandGroups();

  std::unique_ptr<Ui::TServersPanel> m_ui;
  TServerFleet& m_fleet;
  QMenu* m_rowMenu = nullptr;
  int m_menuServer = -1;     // the fleet's index of the row the menu was opened on
  bool m_following = false;  // the window shows the current row's server
  TServersModel* m_model = nullptr;
  TServersProxy* m_proxy = nullptr;
  TGroupActions* m_groupActions = nullptr;
};
