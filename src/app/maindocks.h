#pragma once

#include "alerts/alertfeed.h"
#include "fleet/groupactions.h"

class QMainWindow;
class TAlertsPanel;
class TCurrentServer;
class TDesktopNotifier;
class TDock;
class TPopulationChart;
class TServerFleet;
class TServersPanel;
class TSharedStore;

// The main window's docks, each out of view until it has something to show; from then on the
// user decides. The Servers panel over the fleet shows with two saved servers or more, and its
// current row is then the current server. With a store, the alerts (with their desktop
// notifications; a server alert opened makes that server current), the scheduled jobs and the
// population over time (shown once the store has samples of what it shows).
class TMainDocks {
 public:
  TMainDocks(QMainWindow& window, TServerFleet& fleet, TCurrentServer& current,
             TGroupEnvironment group, TSharedStore& store, const TAlertFeedOptions& alertFeed);
  // The panels read the fleet and the store: their docks go first.
  ~TMainDocks();

  TServersPanel* ServersPanel() const { return m_serversPanel; }
  TDock* ServersDock() const { return m_serversDock; }
  // Null without a store.
  TAlertsPanel* AlertsPanel() const { return m_alertsPanel; }
  TDock* AlertsDock() const { return m_alertsDock; }
  TDock* SchedulesDock() const { return m_schedulesDock; }
  // Null without a store.
  TPopulationChart* PopulationChart() const { return m_populationChart; }
  TDock* PopulationDock() const { return m_populationDock; }

 private:
  void AddServers(TGroupEnvironment group, TSharedStore& store);
  void AddAlerts(TPlayerStore& store, const TAlertFeedOptions& options);
  void AddSchedules(TPlayerStore& store);
  void AddPopulation(TPlayerStore& store);
  void OpenServerOfAlert(const QString& server);

  QMainWindow& m_window;
  TServerFleet& m_fleet;
  TCurrentServer& m_current;
  TServersPanel* m_serversPanel = nullptr;
  TDock* m_serversDock = nullptr;
  TAlertsPanel* m_alertsPanel = nullptr;
  TDock* m_alertsDock = nullptr;
  TDesktopNotifier* m_notifier = nullptr;
  TDock* m_schedulesDock = nullptr;
  TPopulationChart* m_populationChart = nullptr;
  TDock* m_populationDock = nullptr;
};
