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
#include "uisupport/dock.h"

#include <QMainWindow>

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

TMainDocks::TMainDocks(QMainWindow& window, TServerFleet& fleet, TCurrentServer& current,
                       TGroupEnvironment group, TSharedStore& store,
                       const TAlertFeedOptions& alertFeed)
    : m_window(window), m_fleet(fleet), m_current(current) {
  AddServers(std::move(group), store);
  TPlayerStore* opened = store.Opened();
  if (!opened) return;
  AddAlerts(*opened, alertFeed);
  AddSchedules(*opened);
  AddPopulation(*opened);
}

TMainDocks::~TMainDocks() {
  delete m_serversDock;
  delete m_alertsDock;
  delete m_schedulesDock;
  delete m_populationDock;
}

void TMainDocks::AddServers(TGroupEnvironment group, TSharedStore& store) {
  m_serversPanel = new TServersPanel(m_fleet);
  m_serversPanel->Model().ReadLeasesFrom(&store);
  m_serversPanel->Model().ReadPopulationFrom(&store);
  m_serversPanel->GroupActions().SetEnvironment(std::move(group));
  m_serversDock = new TDock({.title = u"Servers"_s,
                             .objectName = u"ServersDock"_s,
                             .area = Qt::LeftDockWidgetArea,
                             .shortcut = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                             .size = kServersDockWidth,
                             .allowedAreas = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea},
                            m_serversPanel, m_window);
  if (m_fleet.Count() < 2) return;
  // The View menu comes with the panel.
  ViewMenu(m_window);
  m_serversDock->ShowFirstTime();
  m_current.Follow(m_fleet);
  m_serversPanel->Follow(m_current, m_window);
}

void TMainDocks::AddAlerts(TPlayerStore& store, const TAlertFeedOptions& options) {
  m_notifier = new TDesktopNotifier(&m_window);
  m_alertsPanel = new TAlertsPanel(store, options);
  m_alertsDock = new TDock({.title = u"Alerts"_s,
                            .objectName = u"AlertsDock"_s,
                            .shortcut = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                            .size = kAlertsDockHeight},
                           m_alertsPanel, m_window);
  QObject::connect(m_alertsPanel, &TAlertsPanel::Arrived, m_alertsDock,
                   [this](const QList<TAlert>& alerts, bool fresh) {
                     m_alertsDock->ShowFirstTime();
                     if (fresh) m_notifier->Notify(alerts);
                   });
  // A disabled webhook is said in every window: the dock comes out for it as for an alert.
  QObject::connect(m_alertsPanel, &TAlertsPanel::WebhookDisabled, m_alertsDock,
                   &TDock::ShowFirstTime);
  QObject::connect(m_alertsPanel, &TAlertsPanel::UnseenChanged, m_alertsDock, [this](int count) {
    m_alertsDock->setWindowTitle(count > 0 ? u"Alerts (%1)"_s.arg(count) : u"Alerts"_s);
  });
  QObject::connect(m_alertsPanel, &TAlertsPanel::ServerOpened, m_alertsDock,
                   [this](const QString& server) { OpenServerOfAlert(server); });
}

void TMainDocks::OpenServerOfAlert(const QString& server) {
  const int index = m_fleet.Find(server);
  if (index < 0) {
    m_current.AppendLog(u"No saved server is named "_s + server + u'.');
    return;
  }
  // With one saved server it is the window's own, current already.
  if (m_fleet.Count() < 2) return;
  m_serversPanel->SelectServer(index);
  // The filter may hide its row; the server is current all the same.
  m_current.SetCurrentIndex(index);
}

void TMainDocks::AddSchedules(TPlayerStore& store) {
  auto* view = new TSchedulesView(store);
  m_schedulesDock = new TDock({.title = u"Schedules"_s,
                               .objectName = u"SchedulesDock"_s,
                               .shortcut = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J)},
                              view, m_window);
  QObject::connect(view, &TSchedulesView::Read, m_schedulesDock, [this](int jobs) {
    if (jobs > 0) m_schedulesDock->ShowFirstTime();
  });
}

void TMainDocks::AddPopulation(TPlayerStore& store) {
  m_populationChart = new TPopulationChart(m_fleet, m_current, store);
  m_populationDock = new TDock({.title = u"Population"_s,
                                .objectName = u"PopulationDock"_s,
                                .shortcut = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                .size = kPopulationDockHeight},
                               m_populationChart, m_window);
  QObject::connect(m_populationChart, &TPopulationChart::Read, m_populationDock,
                   [this](int points) {
                     if (points > 0) m_populationDock->ShowFirstTime();
                   });
}
