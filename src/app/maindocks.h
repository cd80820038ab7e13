#pragma once

#include "alerts/alertfeed.h"
#include "config/appsettings.h"
#include "fleet/groupactions.h"

#include <functional>

class QMainWindow;
class QTreeView;
class TAlertsPanel;
class TCurrentServer;
class TDesktopNotifier;
class TDock;
class TDockEntry;
class TPopulationChart;
class TServerFleet;
class TServersPanel;
class TSharedStore;

// The main window's docks and their View menu entries (Servers, Alerts, Schedules, Population,
// with their keys), which are there from the start whatever the window holds. A dock is made
// when it is first needed and stays out of view until it has something to show; from then on
// the user decides. The Servers panel over the fleet is made by its entry or when two servers
// or more are saved (FollowServers), and its current row is then the current server; the fleet
// itself comes from `fleet`, made when first asked for. With a store, the alerts (with their
// desktop notifications; a server alert opened makes that server current), the scheduled jobs
// and the population over time (made with the Servers panel, or by its entry; shown once the
// store has samples of what it shows).
class TMainDocks {
 public:
  TMainDocks(QMainWindow& window, std::function<TServerFleet&()> fleet, TCurrentServer& current,
             TGroupEnvironment group, TSharedStore& store, const TAlertFeedOptions& alertFeed);
  // The panels read the fleet and the store: their docks go first.
  ~TMainDocks();

  // The Servers dock, made now when it was not yet, and shown with the room it needs; the
  // window shows the server of its current row from now on.
  void FollowServers();
  bool FollowsServers() const { return m_following; }

  TDockEntry& ServersEntry() const { return *m_serversEntry; }
  TDockEntry& AlertsEntry() const { return *m_alertsEntry; }
  TDockEntry& SchedulesEntry() const { return *m_schedulesEntry; }
  // Null until made.
  TServersPanel* ServersPanel() const { return m_serversPanel; }
  TDock* ServersDock() const;
  // Null without a store.
  TAlertsPanel* AlertsPanel() const { return m_alertsPanel; }
  TDock* AlertsDock() const;
  TDock* SchedulesDock() const;
  TDockEntry& PopulationEntry() const { return *m_populationEntry; }
  // Null until made.
  TPopulationChart* PopulationChart() const { return m_populationChart; }
  TDock* PopulationDock() const;

 private:
  TDock* MakeServers();
  TDock* MakeAlerts(TPlayerStore& store, const TAlertFeedOptions& options);
  TDock* MakeSchedules(TPlayerStore& store);
  TDock* MakePopulation(TPlayerStore& store);
  void OpenServerOfAlert(const QString& server);
  // The view's columns sized to what they show, the user's widths kept in settings.ini.
  void KeepWidths(QTreeView& view, TAppSetting key);

  QMainWindow& m_window;
  std::function<TServerFleet&()> m_fleet;
  TCurrentServer& m_current;
  TGroupEnvironment m_group;
  TSharedStore& m_store;
  TDockEntry* m_serversEntry = nullptr;
  TDockEntry* m_alertsEntry = nullptr;
  TDockEntry* m_schedulesEntry = nullptr;
  TServersPanel* m_serversPanel = nullptr;
  TAlertsPanel* m_alertsPanel = nullptr;
  TDesktopNotifier* m_notifier = nullptr;
  bool m_following = false;
  TDockEntry* m_populationEntry = nullptr;
  TPopulationChart* m_populationChart = nullptr;
};
