#include "fleet/serverspanel.h"

#include "fleet/currentserver.h"
#include "fleet/groupactions.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/sparklinedelegate.h"
#include "session/serversession.h"
#include "ui_serverspanel.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

using namespace Qt::StringLiterals;

TServersPanel::TServersPanel(TServerFleet& fleet, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TServersPanel>()), m_fleet(fleet) {
  m_ui->setupUi(this);
  m_model = new TServersModel(fleet, this);
  m_proxy = new TServersProxy(this);
  m_proxy->setSourceModel(m_model);
  QTreeView* view = m_ui->ServersView;
  view->setModel(m_proxy);
  view->sortByColumn(TServersModel::Name, Qt::AscendingOrder);
  // Widths from the font, not from the rows: measuring every row on every update costs what
  // a fleet of servers cannot afford.
  const QFontMetrics metrics = view->fontMetrics();
  const auto width = [&](const QString& sample) { return metrics.horizontalAdvance(sample) + 14; };
  QHeaderView* header = view->header();
  header->setStretchLastSection(true);
  // The state's dot and the branch's indent come before its text.
  header->resizeSection(TServersModel::State,
                        width(u"reconnecting in 30 s"_s) + view->indentation() + 20);
  header->resizeSection(TServersModel::Name, width(u"A longer server name"_s));
  header->resizeSection(TServersModel::Address, width(u"127.0.0.1:65535"_s));
  header->resizeSection(TServersModel::Players, width(u"Players"_s));
  // The last 24 hours drawn, not written: a delegate of plain lines.
  view->setItemDelegateForColumn(TServersModel::Population, new TSparklineDelegate(view));
  header->resizeSection(TServersModel::Population, width(u"Last 24 h"_s) + 24);
  header->resizeSection(TServersModel::Map, width(u"strike_at_karkand"_s));
  header->resizeSection(TServersModel::Reply, width(u"1000 ms"_s));
  header->resizeSection(TServersModel::Age, width(u"59 min"_s));
  header->resizeSection(TServersModel::Error, width(u"Connection refused (error 10061)"_s));
  header->resizeSection(TServersModel::WatchedBy, width(u"watcher-1:12345 (59 min)"_s));
  // The groups open, whenever the list is made anew.
  connect(m_proxy, &QAbstractItemModel::modelReset, this, &TServersPanel::ExpandGroups);
  connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &TServersPanel::ExpandGroups);
  ExpandGroups();
  connect(m_ui->ServersFilterEdit, &QLineEdit::textChanged, this,
          &TServersPanel::ServersFilterEditChange);
  connect(m_model, &TServersModel::Updated, this, &TServersPanel::UpdateSummary);
  // A group's row leaves the current server as it is.
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const int fleetIndex = current.data(TServersModel::kFleetIndexRole).toInt();
            if (current.isValid() && fleetIndex >= 0) Q_EMIT CurrentServerChanged(fleetIndex);
          });
  UpdateSummary();
  // The actions across servers, between the list and its summary.
  m_groupActions = new TGroupActions(fleet, *m_model, this);
  m_ui->ServersLayout->insertWidget(m_ui->ServersLayout->indexOf(m_ui->ServersSummaryLabel),
                                    m_groupActions);
  m_rowMenu = new QMenu(this);
  const auto add = [this](const QString& text, const QString& name, auto act) {
    QAction* action = m_rowMenu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, act] {
      if (m_menuServer >= 0 && m_menuServer < m_fleet.Count()) act(m_menuServer);
    });
  };
  add(u"Connect"_s, u"ConnectServerItem"_s, [this](int index) { m_fleet.Connect(index); });
  add(u"Disconnect"_s, u"DisconnectServerItem"_s, [this](int index) { m_fleet.Disconnect(index); });
  // Whatever it is doing now, a new attempt with the saved password.
  add(u"Reconnect"_s, u"ReconnectServerItem"_s, [this](int index) {
    m_fleet.Disconnect(index);
    m_fleet.Connect(index);
  });
  m_rowMenu->addSeparator();
  m_rowMenu->addActions(m_groupActions->Menu().actions());
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex row = m_ui->ServersView->indexAt(at);
    const int fleetIndex = row.isValid() ? row.data(TServersModel::kFleetIndexRole).toInt() : -1;
    QMenu& menu = fleetIndex >= 0 ? RowMenu(fleetIndex) : m_groupActions->Menu();
    menu.popup(m_ui->ServersView->viewport()->mapToGlobal(at));
  });
}

QMenu& TServersPanel::RowMenu(int fleetIndex) {
  using S = TServerSession::TState;
  m_menuServer = fleetIndex;
  const TServerStatus& status = m_fleet.Status(fleetIndex);
  const bool up = status.state == S::LoggedIn;
  const bool trying = status.state == S::Connecting || status.state == S::Reconnecting;
  const QList<QAction*> actions = m_rowMenu->actions();
  // Without the window following the panel, a session of the fleet would be a second
  // connection beside the window's own.
  actions[0]->setEnabled(m_following && !up && status.state != S::Connecting);
  actions[1]->setEnabled(m_following && (up || trying));
  actions[2]->setEnabled(m_following);
  return *m_rowMenu;
}

TServersPanel::~TServersPanel() = default;

QTreeView& TServersPanel::View() {
  return *m_ui->ServersView;
}

QString TServersPanel::SummaryText() const {
  return m_ui->ServersSummaryLabel->text();
}

void TServersPanel::ServersFilterEditChange(const QString& text) {
  m_proxy->SetFilterText(text);
  // A group the filter hid comes back closed.
  ExpandGroups();
}

void TServersPanel::ExpandGroups() {
  // Groups are one level deep: only the top rows can hold servers.
  QTreeView* view = m_ui->ServersView;
  for (int top = 0; top < m_proxy->rowCount(); ++top)
    if (const QModelIndex row = m_proxy->index(top, 0); m_proxy->hasChildren(row))
      view->expand(row);
}

int TServersPanel::CurrentServer() const {
  const QModelIndex current = m_ui->ServersView->currentIndex();
  return current.isValid() ? current.data(TServersModel::kFleetIndexRole).toInt() : -1;
}

void TServersPanel::SelectServer(int fleetIndex) {
  // The first column: the view scrolls to the row, not sideways to a column.
  const QModelIndex row = m_proxy->mapFromSource(m_model->IndexOfServer(fleetIndex, 0));
  if (!row.isValid()) return;
  m_ui->ServersView->setCurrentIndex(row);
  m_ui->ServersView->scrollTo(row);
}

void TServersPanel::Follow(TCurrentServer& current, QWidget& window) {
  m_following = true;
  connect(this, &TServersPanel::CurrentServerChanged, &current, &TCurrentServer::SetCurrentIndex);
  // The model was made anew without it.
  connect(&m_fleet, &TServerFleet::SessionRemoved, this,
          [this, &current] { SelectServer(current.FleetIndex()); });
  current.SetViewOrder([this](int n) { return ServerInViewOrder(n); });
  for (int n = 0; n < 9; ++n) {
    auto* action = new QAction(u"Server %1"_s.arg(n + 1), &window);
    action->setObjectName(u"SelectServer%1Action"_s.arg(n + 1));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + n)));
    connect(action, &QAction::triggered, this, [this, n] {
      const int index = ServerInViewOrder(n);
      if (index >= 0) SelectServer(index);
    });
    window.addAction(action);
  }
  SelectServer(ServerInViewOrder(0));
}

int TServersPanel::ServerInViewOrder(int n) const {
  for (int top = 0; top < m_proxy->rowCount(); ++top) {
    const QModelIndex row = m_proxy->index(top, 0);
    const int rows = m_proxy->rowCount(row);
    if (rows == 0) {
      const int fleetIndex = row.data(TServersModel::kFleetIndexRole).toInt();
      if (fleetIndex >= 0 && n-- == 0) return fleetIndex;
      continue;
    }
    if (n < rows) return m_proxy->index(n, 0, row).data(TServersModel::kFleetIndexRole).toInt();
    n -= rows;
  }
  return -1;
}

void TServersPanel::UpdateSummary() {
  m_ui->ServersSummaryLabel->setText(m_model->Summary());
}
