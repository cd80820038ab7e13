/*
 * Makes the main window's docks on demand and ties what their panels report to showing, titling
 * and notifying. Each menu entry is given a function that makes its dock; the three that read the
 * player store get a filled one only if the store is already open, so opening it comes before
 * construction. FollowServers switches the window over to the saved servers and sets the flag that
 * opening an alert's server later checks. The fleet is asked for through a function at each use,
 * so the first panel or alert that needs it brings it into being.
 */
#include "app/maindocks.h"

#include "alerts/alertspanel.h"
#include "alerts/desktopnotifier.h"
#include "fleet/currentserver.h"
#include "fleet/populationchart.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/serverspanel.h"
#include "schedule/schedulesview.h"
#include "store/sharedstore.h"
#include "uisupport/columnwidths.h"
#include "uisupport/dock.h"

#include <QMainWindow>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {
// The Servers dock's width when the program opens it, room on the screen permitting: state,
// name, address, players and map in view.
constexpr int kServersDockWidth = 600;
// The Alerts dock's height when it first shows: a handful of rows.
constexpr int kAlertsDockHeight = 190;
// The Population dock's: a chart that reads at 1280x800.
constexpr int kPopulationDockHeight = 300;
}  // namespace

TMainDocks::TMainDocks(QMainWindow& window, std::function<TServerFleet&()> fleet,
                       TCurrentServer& current, TGroupEnvironment group, TSharedStore& store,
                       const TAlertFeedOptions& alertFeed)
    : m_window(window),
      m_fleet(std::move(fleet)),
      m_current(current),
      m_group(std::move(group)),
      m_store(store) {
  // The function captures this, so the object has to stay at one address for as long as the entry
  // may call it.
  m_serversEntry =
      new TDockEntry(window, u"Servers"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                     [this] { return MakeServers(); });
  TPlayerStore* opened = store.Opened();
  std::function<TDock*()> alerts;
  std::function<TDock*()> schedules;
  std::function<TDock*()> population;
  if (opened) {
    // These run after the constructor has returned, so the feed options are captured by copy. The
    // store is captured as a pointer and has to outlive the docks.
    alerts = [this, opened, alertFeed] { return MakeAlerts(*opened, alertFeed); };
    schedules = [this, opened] { return MakeSchedules(*opened); };
    population = [this, opened] { return MakePopulation(*opened); };
  }
  m_alertsEntry =
      new TDockEntry(window, u"Alerts"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), alerts);
  m_schedulesEntry = new TDockEntry(window, u"Schedules"_s,
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), schedules);
  m_populationEntry = new TDockEntry(window, u"Population"_s,
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), population);
  // Without a store the three entries still exist, with empty functions and a tool tip giving the
  // reason. Nothing may call Make on them here, hence the early return.
  if (!opened) {
    const QString why = u"Needs the player store, which could not be opened"_s;
    for (TDockEntry* entry : {m_alertsEntry, m_schedulesEntry, m_populationEntry})
      entry->Action()->setToolTip(why);
    return;
  }
  // What they read comes in the background; each dock comes out with its first rows.
  m_alertsEntry->Make();
  // Population is not made here, because MakePopulation asks for the fleet and would create it
  // even for a window with a single server.
  m_schedulesEntry->Make();
}

// An entry whose dock is null needs no check, since deleting null does nothing.
TMainDocks::~TMainDocks() {
  for (TDockEntry* entry : {m_serversEntry, m_alertsEntry, m_schedulesEntry, m_populationEntry})
    delete entry->Dock();
}

TDock* TMainDocks::ServersDock() const {
  return m_serversEntry->Dock();
}

TDock* TMainDocks::AlertsDock() const {
  return m_alertsEntry->Dock();
}

TDock* TMainDocks::SchedulesDock() const {
  return m_schedulesEntry->Dock();
}

TDock* TMainDocks::PopulationDock() const {
  return m_populationEntry->Dock();
}

TDock* TMainDocks::MakeServers() {
  m_serversPanel = new TServersPanel(m_fleet());
  // The model is given the shared store, not an opened player store, so this dock can be made
  // whether or not the store opened.
  m_serversPanel->Model().ReadLeasesFrom(&m_store);
  m_serversPanel->Model().ReadPopulationFrom(&m_store);
  m_serversPanel->GroupActions().SetEnvironment(m_group);
  KeepWidths(m_serversPanel->View(), TAppSetting::ServersColumns);
  return new TDock({.title = u"Servers"_s,
                    .objectName = u"ServersDock"_s,
                    .area = Qt::LeftDockWidgetArea,
                    .size = kServersDockWidth,
                    .allowedAreas = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea},
                   m_serversPanel, m_window);
}

void TMainDocks::KeepWidths(QTreeView& view, TAppSetting key) {
  // With no settings, or settings that are not open, there is nowhere to keep widths and the view
  // is left as it is.
  if (m_group.settings && m_group.settings->IsOpen())
    new TColumnWidths(view, *m_group.settings, key);
}

void TMainDocks::FollowServers() {
  // Only the first call has an effect; the flag is not cleared again.
  if (m_following) return;
  m_following = true;
  // Make comes first because MakeServers sets m_serversPanel, which is used two lines below. The
  // current server is attached to the fleet before the panel starts to follow it.
  m_serversEntry->Make()->ShowFirstTime();
  m_current.Follow(m_fleet());
  m_serversPanel->Follow(m_current, m_window);
  // A fleet's population: the dock comes out once the store has samples of it.
  m_populationEntry->Make();
}

TDock* TMainDocks::MakeAlerts(TPlayerStore& store, const TAlertFeedOptions& options) {
  m_notifier = new TDesktopNotifier(&m_window);
  m_alertsPanel = new TAlertsPanel(store, options);
  KeepWidths(m_alertsPanel->View(), TAppSetting::AlertsColumns);
  auto* dock =
      new TDock({.title = u"Alerts"_s, .objectName = u"AlertsDock"_s, .size = kAlertsDockHeight},
                m_alertsPanel, m_window);
  // Alerts that are not fresh bring the dock out but raise no desktop notification. The dock is
  // the connection's context, so the connection ends with it.
  QObject::connect(m_alertsPanel, &TAlertsPanel::Arrived, dock,
                   [this, dock](const QList<TAlert>& alerts, bool fresh) {
                     dock->ShowFirstTime();
                     if (fresh) m_notifier->Notify(alerts);
                   });
  // A disabled webhook is said in every window: the dock comes out for it as for an alert.
  QObject::connect(m_alertsPanel, &TAlertsPanel::WebhookDisabled, dock, &TDock::ShowFirstTime);
  // The title carries the unseen count: 3 gives "Alerts (3)", and 0 goes back to plain "Alerts".
  QObject::connect(m_alertsPanel, &TAlertsPanel::UnseenChanged, dock, [dock](int count) {
    dock->setWindowTitle(count > 0 ? u"Alerts (%1)"_s.arg(count) : u"Alerts"_s);
  });
  QObject::connect(m_alertsPanel, &TAlertsPanel::ServerOpened, dock,
                   [this](const QString& server) { OpenServerOfAlert(server); });
  return dock;
}

// Looks the alert's server up by name among the saved ones, creating the fleet if nothing has
// asked for it yet. A name that is not found, say "alpha", only logs "No saved server is named
// alpha." and changes nothing else.
void TMainDocks::OpenServerOfAlert(const QString& server) {
  TServerFleet& fleet = m_fleet();
  const int index = fleet.Find(server);
  if (index < 0) {
    m_current.AppendLog(u"No saved server is named "_s + server + u'.');
    return;
  }
  // With one saved server it is the window's own, current already.
  if (!m_following) return;
  m_serversPanel->SelectServer(index);
  // The filter may hide its row; the server is current all the same.
  m_current.SetCurrentIndex(index);
}

TDock* TMainDocks::MakeSchedules(TPlayerStore& store) {
  auto* view = new TSchedulesView(store);
  KeepWidths(*view, TAppSetting::SchedulesColumns);
  auto* dock =
      new TDock({.title = u"Schedules"_s, .objectName = u"SchedulesDock"_s}, view, m_window);
  // An empty read leaves the dock as it is, so a store without jobs does not bring it out.
  QObject::connect(view, &TSchedulesView::Read, dock, [dock](int jobs) {
    if (jobs > 0) dock->ShowFirstTime();
  });
  return dock;
}

TDock* TMainDocks::MakePopulation(TPlayerStore& store) {
  // Asking for the fleet here creates it if need be, so the chart can be opened from its entry
  // before the Servers panel exists.
  m_populationChart = new TPopulationChart(m_fleet(), m_current, store);
  auto* dock = new TDock(
      {.title = u"Population"_s, .objectName = u"PopulationDock"_s, .size = kPopulationDockHeight},
      m_populationChart, m_window);
  // The dock stays hidden after a read of 0 points and comes out on the first read that has at
  // least one.
  QObject::connect(m_populationChart, &TPopulationChart::Read, dock, [dock](int points) {
    if (points > 0) dock->ShowFirstTime();
  });
  return dock;
}
