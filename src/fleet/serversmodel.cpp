/*
 * Presents a fleet's server statuses as a two-level, sortable, filterable and checkable tree.
 * Rebuild() fills m_top, m_place and m_shown together, and index(), data() and IndexOfServer()
 * rely on them agreeing with the fleet's order. A status signal only marks a fleet index as dirty;
 * Tick() later turns the marks, and texts that moved on with time, into dataChanged. Leases and
 * population lines come from the store on their own timers, are kept by server name and announce
 * their changes themselves. The proxy at the end works purely through the roles that data()
 * answers.
 */
#include "fleet/serversmodel.h"

#include "fleet/serverfleet.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Shown where a value does not apply. TServersProxy::filterAcceptsRow() compares with the same
// literal, so a change here must be made there too.
const QString kNone = u"-"_s;

bool IsToday(const QDateTime& at) {
  // Both sides are local calendar dates, so a time from just before local midnight stops being
  // "today" once midnight passes.
  return at.toLocalTime().date() == QDate::currentDate();
}

QString TimeText(const QDateTime& at) {
  const QDateTime local = at.toLocalTime();
  return IsToday(at) ? local.toString(u"HH:mm:ss"_s) : local.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// "12/64"; "12" while the limit is unknown; empty while the count is.
QString CountText(int players, int maxPlayers) {
  if (players < 0) return {};
  if (maxPlayers < 0) return QString::number(players);
  return QString::number(players) + u'/' + QString::number(maxPlayers);
}

// -1 means there is no data yet, which AgeText() turns into an empty text. The clamp at 0 keeps a
// dataAt slightly ahead of nowMs from looking like that case. Part seconds are dropped: 59,999 ms
// gives 59.
qint64 AgeSeconds(const TServerStatus& status, qint64 nowMs) {
  if (!status.dataAt.isValid()) return -1;
  return qMax<qint64>(0, (nowMs - status.dataAt.toMSecsSinceEpoch()) / 1000);
}

// What the row says the server knew last, for a server that is down.
QString LastKnownText(const TServerStatus& status) {
  QStringList parts;
  if (status.players >= 0)
    parts.append(CountText(status.players, status.maxPlayers) + u" players"_s);
  if (!status.map.isEmpty()) parts.append(status.map);
  // A value without a valid time is not reported either, since the text below has to say when it
  // was known.
  if (parts.isEmpty() || !status.dataAt.isValid()) return u"nothing known yet"_s;
  return u"last known: "_s + parts.join(u", "_s) + u" at "_s + TimeText(status.dataAt);
}

// The mean of a line's buckets that have samples; -1 for none.
double MeanOf(const TSparkline& line) {
  double sum = 0;
  int count = 0;
  // Empty buckets are NaN, and adding one would make the whole sum NaN. They do not count as zero
  // either: {4, NaN, 8} gives 6, not 4.
  for (const double value : line.values)
    if (!std::isnan(value)) {
      sum += value;
      ++count;
    }
  return count > 0 ? sum / count : -1;
}

// The order matters twice: the number is the position in the list from MakeLightIcons() and the
// sort value of the State column, so Up (0) sorts first and Off (3) last.
enum class TLight { Up, Waiting, Down, Off };

// The order of the tests decides. Up() wins over the rest, and an attempt in progress or a stalled
// session is Waiting. What reaches the end is Down, such as an offline server whose login was
// refused or a stopped session.
TLight LightOf(const TServerStatus& status) {
  using S = TServerSession::TState;
  if (status.Up()) return TLight::Up;
  if (status.stalled || status.state == S::Connecting || status.state == S::Reconnecting)
    return TLight::Waiting;
  if (status.state == S::Offline && !status.refused) return TLight::Off;
  return TLight::Down;
}

// A dot in the state's colour: the colours of a traffic light, whatever the palette.
QList<QIcon> MakeLightIcons() {
  QList<QIcon> icons;
  // Same order as TLight: Up green, Waiting amber, Down red, Off grey. A new light needs its
  // colour at the matching position.
  for (const QColor& colour : {QColor(0x2e, 0x9d, 0x3a), QColor(0xe0, 0xa1, 0x00),
                               QColor(0xc6, 0x28, 0x28), QColor(0x9e, 0x9e, 0x9e)}) {
    icons.append(TServersModel::Dot(colour));
  }
  return icons;
}
}  // namespace

QIcon TServersModel::Dot(const QColor& colour) {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(colour.darker(140));
  painter.setBrush(colour);
  // The circle spans 1.5 to 10.5 of the 12 pixels, which leaves room for the outline and its
  // smoothing at the edges.
  painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  // The painter has to let go of the pixmap before the icon takes its copy.
  painter.end();
  return QIcon(pixmap);
}

TServersModel::TServersModel(TServerFleet& fleet, QObject* parent)
    : QAbstractItemModel(parent), m_fleet(fleet) {
  m_timer.setInterval(kUpdateMs);
  connect(&m_timer, &QTimer::timeout, this, &TServersModel::Tick);
  connect(&m_fleet, &TServerFleet::StatusChanged, this, &TServersModel::OnStatusChanged);
  connect(&m_fleet, &TServerFleet::SessionsReset, this, [this] {
    beginResetModel();
    Rebuild();
    endResetModel();
    Q_EMIT Updated();
  });
  connect(&m_fleet, &TServerFleet::SessionAdded, this, &TServersModel::OnSessionAdded);
  // A removal shifts the fleet indexes behind it and may empty a group, so the layout is made anew
  // instead of taking out one row.
  connect(&m_fleet, &TServerFleet::SessionRemoved, this, [this] {
    beginResetModel();
    Rebuild();
    endResetModel();
    Q_EMIT Updated();
  });
  // No reset signals here: nothing can be attached to the model while it is being constructed.
  Rebuild();
}

// Inserting a single row works only when the new index is exactly the next entry of m_place,
// because m_place and m_shown are indexed by fleet index. With 5 servers known, index 5 without a
// group becomes one new row; a grouped server, or any other index, takes the full reset.
void TServersModel::OnSessionAdded(int fleetIndex) {
  const TServerStatus& status = m_fleet.Status(fleetIndex);
  // A server the user connected to: a row of its own at the end, the other rows untouched.
  if (fleetIndex != m_place.size() || !status.group.isEmpty()) {
    beginResetModel();
    Rebuild();
    endResetModel();
  } else {
    const int row = int(m_top.size());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Has to come before m_top grows: row is the old size, so first and last name the one row
    // about to appear.
    beginInsertRows({}, row, row);
    m_place.append({row, -1});
    m_top.append({{}, fleetIndex, {}});
    m_shown.append({StateText(status, now), AgeText(AgeSeconds(status, now))});
    endInsertRows();
    // Rebuild() stops the timer for an empty fleet, so the first server added has to start it
    // again.
    m_timer.start();
  }
  Q_EMIT Updated();
}

// Callers wrap this in beginResetModel() and endResetModel(), except the constructor, since
// indexes handed out earlier no longer fit the new layout.
void TServersModel::Rebuild() {
  m_top.clear();
  m_place.clear();
  m_shown.clear();
  // Old marks refer to the old layout, and after a reset views read everything again anyway.
  m_dirty.clear();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Group name to top row. A group stands where its first server appears: for the servers A, B in
  // g, C, D in g, the top rows are A, g and C, and m_place is (0,-1), (1,0), (2,-1), (1,1).
  QHash<QString, int> groupRows;
  for (int i = 0; i < m_fleet.Count(); ++i) {
    const TServerStatus& status = m_fleet.Status(i);
    m_shown.append({StateText(status, now), AgeText(AgeSeconds(status, now))});
    if (status.group.isEmpty()) {
      m_place.append({int(m_top.size()), -1});
      m_top.append({{}, i, {}});
      continue;
    }
    auto found = groupRows.constFind(status.group);
    if (found == groupRows.constEnd()) {
      found = groupRows.insert(status.group, int(m_top.size()));
      m_top.append({status.group, -1, {}});
    }
    // Taken only after the append above, which may move the list's elements and leave an earlier
    // reference dangling.
    TTopRow& group = m_top[*found];
    // The size before the append is the row this server gets within its group.
    m_place.append({*found, int(group.members.size())});
    group.members.append(i);
  }
  // Checks outlive a new list for the sessions it still has, wherever they moved to.
  QSet<const TServerSession*> sessions;
  for (int i = 0; i < m_fleet.Count(); ++i) sessions.insert(&m_fleet.Session(i));
  // Only addresses are compared, so the pointer of a session that has left is dropped without
  // being followed.
  m_checked.intersect(sessions);
  if (m_fleet.Count() > 0)
    m_timer.start();
  else
    m_timer.stop();
}

void TServersModel::OnStatusChanged(int fleetIndex) {
  if (fleetIndex >= m_place.size()) {
    // A server the list did not have yet: not a change of a row, a new list.
    beginResetModel();
    Rebuild();
    endResetModel();
    Q_EMIT Updated();
    return;
  }
  // Being a set, it folds several changes of one server between two ticks into a single update.
  m_dirty.insert(fleetIndex);
}

// Compares the texts now due with those last shown, so time alone can mark a row. An age under a
// minute changes its text once a second, so about three of four ticks find nothing; from one
// minute on it changes once a minute.
void TServersModel::Tick() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Both bounds are needed because the fleet's count and the list built here may differ for a
  // moment.
  for (int i = 0; i < m_shown.size() && i < m_fleet.Count(); ++i) {
    const TServerStatus& status = m_fleet.Status(i);
    TShown shown{StateText(status, now), AgeText(AgeSeconds(status, now))};
    if (shown.state == m_shown[i].state && shown.age == m_shown[i].age) continue;
    m_shown[i] = std::move(shown);
    m_dirty.insert(i);
  }
  if (m_dirty.isEmpty()) return;
  // A set again, so ten changed servers of one group refresh the group's row once.
  QSet<int> groups;
  for (int fleetIndex : std::as_const(m_dirty)) {
    const QModelIndex first = IndexOfServer(fleetIndex, 0);
    Q_EMIT dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
    if (m_place[fleetIndex].second >= 0) groups.insert(m_place[fleetIndex].first);
  }
  for (int top : std::as_const(groups))
    Q_EMIT dataChanged(createIndex(top, 0, quintptr(0)),
                       createIndex(top, ColumnCount - 1, quintptr(0)));
  m_dirty.clear();
  Q_EMIT Updated();
}

// The internal id holds the parent: 0 for a top-level row, otherwise the parent's row plus one.
// The third server of the group in top row 1 is row 2 with id 2. IndexOfServer() and parent() use
// the same scheme, so a change has to reach all of them.
QModelIndex TServersModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= ColumnCount || row < 0) return {};
  if (!parent.isValid())
    return row < m_top.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
  // A non-zero id is a server inside a group, and those have no children.
  if (parent.internalId() != 0 || parent.row() >= m_top.size()) return {};
  const TTopRow& top = m_top[parent.row()];
  if (top.group.isEmpty() || row >= top.members.size()) return {};
  return createIndex(row, column, quintptr(parent.row() + 1));
}

// The parent is given in column 0, the column under which rowCount() reports children. Id 2 leads
// back to top row 1.
QModelIndex TServersModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TServersModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return int(m_top.size());
  // Only column 0 of a top-level row has children. A server without a group passes this test too,
  // but its member list is empty, so the result is 0.
  if (parent.column() != 0 || parent.internalId() != 0) return 0;
  return int(m_top[parent.row()].members.size());
}

int TServersModel::columnCount(const QModelIndex&) const {
  return ColumnCount;
}

QModelIndex TServersModel::IndexOfServer(int fleetIndex, int column) const {
  if (fleetIndex < 0 || fleetIndex >= m_place.size()) return {};
  // A second value of -1 marks a server that is itself a top-level row.
  const auto [top, member] = m_place[fleetIndex];
  if (member < 0) return createIndex(top, column, quintptr(0));
  return createIndex(member, column, quintptr(top + 1));
}

QVariant TServersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() != 0)
    return ServerData(m_top[index.internalId() - 1].members[index.row()], index.column(), role);
  const TTopRow& top = m_top[index.row()];
  // The empty group name is what tells a single server from a group; fleetIndex is meaningful only
  // here.
  if (top.group.isEmpty()) return ServerData(top.fleetIndex, index.column(), role);
  return GroupData(top, index.column(), role);
}

// A refusal hides the session's state. A logged-in session can still read "stalled" when the
// status says so.
QString TServersModel::StateText(const TServerStatus& status, qint64 nowMs) {
  using S = TServerSession::TState;
  if (status.refused) return u"refused"_s;
  switch (status.state) {
    case S::LoggedIn:
      return status.stalled ? u"stalled"_s : u"up"_s;
    case S::Connecting:
      return u"connecting"_s;
    case S::Reconnecting: {
      // A negative time means none is set, and a time already reached has nothing left to count
      // down.
      if (status.reconnectAtMs < 0 || status.reconnectAtMs <= nowMs) return u"reconnecting"_s;
      // Rounded up, so the countdown never shows 0: 1 ms left reads "1 s" and 4,001 ms reads "5
      // s".
      const qint64 seconds = (status.reconnectAtMs - nowMs + 999) / 1000;
      return u"reconnecting in %1 s"_s.arg(seconds);
    }
    case S::Offline:
    case S::Stopped:
      break;
  }
  return u"offline"_s;
}

// Shows one unit, rounded down: 59 is "59 s", 119 is "1 min", 3,599 is "59 min" and 90,000 is "1
// d".
QString TServersModel::AgeText(qint64 seconds) {
  if (seconds < 0) return {};
  if (seconds < 60) return QString::number(seconds) + u" s"_s;
  if (seconds < 3600) return QString::number(seconds / 60) + u" min"_s;
  if (seconds < 86400) return QString::number(seconds / 3600) + u" h"_s;
  return QString::number(seconds / 86400) + u" d"_s;
}

QVariant TServersModel::ServerData(int fleetIndex, int column, int role) const {
  const TServerStatus& status = m_fleet.Status(fleetIndex);
  const bool up = status.Up();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (role == kFleetIndexRole) return fleetIndex;
  // An invalid value outside the name column means that no check box is drawn there.
  if (role == Qt::CheckStateRole)
    return column != Name ? QVariant() : IsChecked(fleetIndex) ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) {
    switch (column) {
      case State:
        return StateText(status, now);
      case Name:
        return status.name;
      case Address:
        return status.address;
      case Players:
        return up ? CountText(status.players, status.maxPlayers) : kNone;
      case Map:
        return up ? status.map : kNone;
      case Reply:
        // Three cases: "-" while the server is down, empty while it is up but not yet measured,
        // otherwise the time.
        return !up ? kNone : status.replyMs < 0 ? QString() : u"%1 ms"_s.arg(status.replyMs);
      case Age:
        return up ? AgeText(AgeSeconds(status, now)) : kNone;
      case Error:
        return status.lastError;
      case WatchedBy:
        return m_leases.contains(status.name) ? WatchedText(m_leases[status.name]) : QString();
    }
    // Population ends here without a text; its content goes out through kSparklineRole.
    return {};
  }
  if (column == Population) {
    if (role == kSparklineRole) return QVariant::fromValue(Sparkline(fleetIndex));
    if (role == kSortRole) return MeanOf(Sparkline(fleetIndex));
    if (role == Qt::ToolTipRole) {
      const TSparkline line = Sparkline(fleetIndex);
      const double mean = MeanOf(line);
      if (mean < 0) return u"No population samples in the last 24 hours"_s;
      // The peak is the highest hourly mean, not the highest single count. For {2, NaN, 7} the
      // tooltip says 4.5 on average and 7.0 in the busiest hour.
      double peak = 0;
      for (const double value : line.values)
        if (!std::isnan(value)) peak = std::max(peak, value);
      return u"Last 24 hours, hour by hour: %1 players on average, %2 in the busiest hour"_s.arg(
          QString::number(mean, 'f', 1), QString::number(peak, 'f', 1));
    }
  }
  // Numbers stay numbers, so 9 sorts before 10. A server that is down gives -1 in the number
  // columns and an empty map name, which matches the "-" it shows rather than its hidden last
  // values.
  if (role == kSortRole) {
    switch (column) {
      case State:
        return int(LightOf(status));
      case Name:
        return status.name.toCaseFolded();
      case Address:
        return status.address.toCaseFolded();
      case Players:
        return up ? status.players : -1;
      case Map:
        return up ? status.map.toCaseFolded() : QString();
      case Reply:
        return up ? status.replyMs : -1;
      case Age:
        // The cast gives both arms the same type as AgeSeconds().
        return up ? AgeSeconds(status, now) : qint64(-1);
      case Error:
        return status.lastError.toCaseFolded();
      case WatchedBy:
        return m_leases.value(status.name).holder.toCaseFolded();
    }
    return {};
  }
  if (role == Qt::DecorationRole && column == State) {
    // Kept by the model, not in a static: a pixmap must not outlive the application.
    if (m_lights.isEmpty()) m_lights = MakeLightIcons();
    return m_lights.at(int(LightOf(status)));
  }
  if (role == Qt::ToolTipRole) {
    QStringList lines{status.name + u" ("_s + status.address + u')'};
    if (up) {
      if (status.dataAt.isValid()) lines.append(u"as of "_s + TimeText(status.dataAt));
    } else {
      lines.append(StateText(status, now));
      lines.append(LastKnownText(status));
    }
    if (!status.lastError.isEmpty()) lines.append(status.lastError);
    return lines.join(u'\n');
  }
  return {};
}

// The totals cover only members that are up. With 10/64, 5 with an unknown limit, and one server
// down, the row reads "2 up - 1 down" and "15/64".
QVariant TServersModel::GroupData(const TTopRow& top, int column, int role) const {
  int up = 0;
  int players = 0;
  int maxPlayers = 0;
  // Tells "no limit known" from a limit of 0: without any known limit, CountText() gets -1 and
  // leaves out the slash.
  bool anyMax = false;
  for (int member : top.members) {
    const TServerStatus& status = m_fleet.Status(member);
    if (!status.Up()) continue;
    ++up;
    // An unknown count is negative and would otherwise lower the total.
    players += qMax(0, status.players);
    if (status.maxPlayers >= 0) {
      maxPlayers += status.maxPlayers;
      anyMax = true;
    }
  }
  const int down = int(top.members.size()) - up;
  if (role == Qt::CheckStateRole) {
    if (column != Name) return {};
    const auto checked = std::count_if(top.members.cbegin(), top.members.cend(),
                                       [this](int member) { return IsChecked(member); });
    return checked == 0                   ? Qt::Unchecked
           : checked < top.members.size() ? Qt::PartiallyChecked
                                          : Qt::Checked;
  }
  if (role == Qt::DisplayRole) {
    switch (column) {
      case State:
        return u"%1 up - %2 down"_s.arg(up).arg(down);
      case Name:
        return top.group;
      case Players:
        return up == 0 ? kNone : CountText(players, anyMax ? maxPlayers : -1);
    }
    return {};
  }
  if (role == kSortRole) {
    switch (column) {
      case State:
        // Negated so that ascending order puts the group with more servers up first: -3 comes
        // before -1.
        return -up;
      case Name:
        return top.group.toCaseFolded();
      case Players:
        return up == 0 ? -1 : players;
      case Reply:
      case Age:
        return -1;
    }
    return QString();
  }
  if (column == Population && (role == kSparklineRole || role == kSortRole)) {
    // The group's servers added up, hour by hour.
    TSparkline sum;
    for (int member : top.members) {
      const TSparkline line = Sparkline(member);
      if (line.IsEmpty()) continue;
      // The first member with data sets the length. The sum starts as NaN, not 0, so an hour
      // without samples from any member stays a gap.
      if (sum.IsEmpty()) {
        sum.values = QList<double>(line.values.size(), std::numeric_limits<double>::quiet_NaN());
        sum.down = QList<bool>(line.values.size(), false);
      }
      for (qsizetype i = 0; i < line.values.size() && i < sum.values.size(); ++i) {
        // The first sample of an hour replaces the NaN and later ones add to it: {3, NaN, NaN} and
        // {2, 5, NaN} give {5, 5, NaN}.
        if (!std::isnan(line.values[i]))
          sum.values[i] = (std::isnan(sum.values[i]) ? 0 : sum.values[i]) + line.values[i];
        // One member down is enough to mark the group's hour; value() reads as false should the
        // down list be shorter.
        sum.down[i] = sum.down[i] || line.down.value(i);
      }
      sum.top += line.top;
    }
    if (role == kSortRole) return MeanOf(sum);
    return QVariant::fromValue(sum);
  }
  // filterAcceptsRow() and setData() recognise a group by this -1.
  if (role == kFleetIndexRole) return -1;
  if (role == Qt::FontRole) {
    QFont font;
    font.setBold(true);
    return font;
  }
  if (role == Qt::ToolTipRole)
    return u"%1: %2 servers, %3 up, %4 down"_s.arg(top.group)
        .arg(top.members.size())
        .arg(up)
        .arg(down);
  return {};
}

QVariant TServersModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles follow the order of TColumn; a new column needs its title at the same position.
  static const QStringList titles{u"State"_s,      u"Name"_s,      u"Address"_s, u"Players"_s,
                                  u"Last 24 h"_s,  u"Map"_s,       u"Reply"_s,   u"Age"_s,
                                  u"Last error"_s, u"Watched by"_s};
  return titles.value(section);
}

void TServersModel::SetLeases(const QList<TServerLease>& leases) {
  QHash<QString, TServerLease> byName;
  // If a server appears twice, the later lease replaces the earlier one.
  for (const TServerLease& lease : leases) byName.insert(lease.server, lease);
  if (byName == m_leases) return;
  m_leases = std::move(byName);
  // Any difference refreshes the servers' rows as a whole. Group rows are left out because they
  // show nothing about leases.
  for (int i = 0; i < m_fleet.Count(); ++i)
    Q_EMIT dataChanged(IndexOfServer(i, 0), IndexOfServer(i, ColumnCount - 1));
}

void TServersModel::ReadLeasesFrom(TSharedStore* store) {
  m_leaseStore = store;
  // The store is looked up at each run, so one that opens later is picked up by the next timer
  // tick.
  auto read = [this] {
    TPlayerStore* opened = m_leaseStore ? m_leaseStore->Opened() : nullptr;
    if (!opened) return;
    opened->Ask(this, &TStoreDatabase::Leases, [this](TStoreResult<QList<TServerLease>> result) {
      // A result without a value leaves the leases shown before in place.
      if (result.value) SetLeases(*result.value);
    });
  };
  // Without this, a second call would add another connection and each tick would read twice.
  m_leaseTimer.disconnect(this);
  connect(&m_leaseTimer, &QTimer::timeout, this, read);
  m_leaseTimer.start(kLeaseReadMs);
  read();
}

TSparkline TServersModel::Sparkline(int fleetIndex) const {
  // Looked up by name, so the lines survive a Rebuild(); a server without samples gets an empty
  // line.
  return m_sparklines.value(m_fleet.Status(fleetIndex).name);
}

void TServersModel::SetPopulation(const TPopulationByServer& byServer, qint64 fromMs, int buckets) {
  QHash<QString, TSparkline> lines;
  for (auto it = byServer.cbegin(); it != byServer.cend(); ++it) {
    TSparkline& line = lines[it.key()];
    line.values = QList<double>(buckets, std::numeric_limits<double>::quiet_NaN());
    line.down = QList<bool>(buckets, false);
    for (const TPopulationPoint& point : it.value()) {
      // The bucket counts whole hours from fromMs: a point 2.5 hours in lands in bucket 2, and
      // with 24 buckets the last one is 23.
      const qint64 bucket = (point.atMs - fromMs) / kHourMs;
      if (bucket < 0 || bucket >= buckets) continue;
      line.values[bucket] = point.mean;
      line.down[bucket] = point.downSamples > 0;
      // Includes the player limit, so a server with 64 places that peaked at 20 gets a top of 64.
      // The casts are needed because std::max takes a list of a single type.
      line.top = std::max({line.top, double(point.high), double(point.maxPlayers)});
    }
  }
  if (lines == m_sparklines) return;
  m_sparklines = std::move(lines);
  for (int i = 0; i < m_fleet.Count(); ++i) {
    const QModelIndex cell = IndexOfServer(i, Population);
    Q_EMIT dataChanged(cell, cell);
    // A group's line is summed from its members when asked for, so its cell has to be refreshed
    // along with theirs.
    if (m_place[i].second >= 0) {
      const QModelIndex group = createIndex(m_place[i].first, Population, quintptr(0));
      Q_EMIT dataChanged(group, group);
    }
  }
}

void TServersModel::ReadPopulationFrom(TSharedStore* store) {
  m_populationStore = store;
  auto read = [this] {
    TPlayerStore* opened = m_populationStore ? m_populationStore->Opened() : nullptr;
    if (!opened || m_fleet.Count() == 0) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    TPopulationQuery query;
    for (int i = 0; i < m_fleet.Count(); ++i) query.servers.append(m_fleet.Status(i).name);
    // The window ends at the next full hour so that the running hour is the last bucket: at 10:20
    // it ends at 11:00 and starts at 11:00 the day before.
    query.toMs = now - now % kHourMs + kHourMs;
    query.fromMs = query.toMs - kSparklineHours * kHourMs;
    query.stepMs = kHourMs;
    opened->Ask(this, &TStoreDatabase::PopulationByServer, query,
                [this, from = query.fromMs](TStoreResult<TPopulationByServer> result) {
                  if (result.value) SetPopulation(*result.value, from, kSparklineHours);
                });
  };
  m_populationTimer.disconnect(this);
  connect(&m_populationTimer, &QTimer::timeout, this, read);
  m_populationTimer.start(kPopulationReadMs);
  read();
}

// heldMs is in milliseconds and AgeText() takes seconds: 300,000 reads "5 min". A remainder of
// exactly 0 already counts as expired.
QString TServersModel::WatchedText(const TServerLease& lease) {
  if (lease.remainingMs <= 0) return lease.holder + u" (expired)"_s;
  return lease.holder + u" ("_s + AgeText(lease.heldMs / 1000) + u')';
}

Qt::ItemFlags TServersModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractItemModel::flags(index);
  if (index.isValid() && index.column() == Name) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool TServersModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != Name) return false;
  // Partially checked counts as checked.
  const bool checked = value.value<Qt::CheckState>() != Qt::Unchecked;
  const int fleetIndex = index.data(kFleetIndexRole).toInt();
  if (fleetIndex >= 0) {
    SetChecked(fleetIndex, checked);
    return true;
  }
  const TTopRow& top = m_top[index.row()];
  // Members already in the wanted state are skipped by SetChecked(), so checking a group of five
  // with two checked emits CheckedChanged three times.
  for (int member : top.members) SetChecked(member, checked);
  return true;
}

bool TServersModel::IsChecked(int fleetIndex) const {
  return m_checked.contains(&m_fleet.Session(fleetIndex));
}

QList<int> TServersModel::CheckedServers() const {
  QList<int> checked;
  for (int i = 0; i < m_fleet.Count(); ++i)
    if (IsChecked(i)) checked.append(i);
  return checked;
}

void TServersModel::SetChecked(int fleetIndex, bool checked) {
  // The range is tested first because IsChecked() asks the fleet for the session at that index.
  if (fleetIndex < 0 || fleetIndex >= m_place.size() || IsChecked(fleetIndex) == checked) return;
  if (checked)
    m_checked.insert(&m_fleet.Session(fleetIndex));
  else
    m_checked.remove(&m_fleet.Session(fleetIndex));
  // A user's click shows at once, not on the next tick.
  const QModelIndex first = IndexOfServer(fleetIndex, 0);
  Q_EMIT dataChanged(first, first.siblingAtColumn(ColumnCount - 1), {Qt::CheckStateRole});
  // The group's box is worked out from its members, so its row changes with each of them.
  if (const auto [top, member] = m_place[fleetIndex]; member >= 0)
    Q_EMIT dataChanged(createIndex(top, 0, quintptr(0)),
                       createIndex(top, ColumnCount - 1, quintptr(0)), {Qt::CheckStateRole});
  Q_EMIT CheckedChanged();
}

// Counts like GroupData(), but over the whole fleet, and an unknown limit adds 0, so the total is
// always written with a slash.
QString TServersModel::Summary() const {
  int up = 0;
  int players = 0;
  int maxPlayers = 0;
  for (int i = 0; i < m_fleet.Count(); ++i) {
    const TServerStatus& status = m_fleet.Status(i);
    if (!status.Up()) continue;
    ++up;
    players += qMax(0, status.players);
    maxPlayers += qMax(0, status.maxPlayers);
  }
  return u"%1 up - %2 down - %3/%4 players"_s.arg(up)
      .arg(m_fleet.Count() - up)
      .arg(players)
      .arg(maxPlayers);
}

TServersProxy::TServersProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  // Needed because filterAcceptsRow() rejects group rows: a group is kept only through a matching
  // server beneath it.
  setRecursiveFilteringEnabled(true);
  setSortRole(TServersModel::kSortRole);
  setDynamicSortFilter(true);
}

void TServersProxy::SetFilterText(const QString& text) {
  const QString trimmed = text.trimmed();
  // Typing only spaces around the same text does not run the filter again.
  if (trimmed == m_text) return;
  m_text = trimmed;
  invalidateFilter();
}

bool TServersProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (m_text.isEmpty()) return true;
  const QAbstractItemModel* model = sourceModel();
  const QModelIndex name = model->index(sourceRow, TServersModel::Name, sourceParent);
  // A group stays through its servers (recursive filtering), never by its own name.
  if (model->data(name, TServersModel::kFleetIndexRole).toInt() < 0) return false;
  for (int column : {TServersModel::Name, TServersModel::Address, TServersModel::Map}) {
    const QString text = model->index(sourceRow, column, sourceParent).data().toString();
    // The placeholder is skipped, so typing "-" does not match the map of each server that is
    // down, while a name such as "eu-1" still matches.
    if (text != u"-"_s && text.contains(m_text, Qt::CaseInsensitive)) return true;
  }
  return false;
}

bool TServersProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(TServersModel::kSortRole);
  const QVariant b = right.data(TServersModel::kSortRole);
  const QPartialOrdering order = QVariant::compare(a, b);
  if (order == QPartialOrdering::Less) return true;
  if (order == QPartialOrdering::Greater) return false;
  // Equal: the name decides, then the address, so no two rows ever tie; in either order the
  // names of equal rows read from A to Z.
  const auto key = [](const QModelIndex& index) {
    return std::pair(
        index.siblingAtColumn(TServersModel::Name).data(TServersModel::kSortRole).toString(),
        index.siblingAtColumn(TServersModel::Address).data(TServersModel::kSortRole).toString());
  };
  // For descending order the proxy asks with the two rows swapped, and swapping the keys cancels
  // that out: "alpha" and "beta" with 10 players each stay in that order either way.
  return sortOrder() == Qt::DescendingOrder ? key(right) < key(left) : key(left) < key(right);
}
