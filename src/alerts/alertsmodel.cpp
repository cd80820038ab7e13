/*
 * Holds the alerts as table rows sorted by time and keeps a running count of the unseen ones.
 * Add() finds each alert's row by binary search and trims the oldest row once the limit is passed.
 * The same order, Newer(), must hold for the rows at all times, or the search would misplace later
 * alerts. Duplicates are not looked for here; the caller passes an alert once.
 */
#include "alerts/alertsmodel.h"

#include "alerts/alertevents.h"
#include "base/timetext.h"

#include <QFont>

#include <algorithm>

using namespace Qt::StringLiterals;

TAlertsModel::TAlertsModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {
// Alerts of the same moment are ordered by id, so their order does not depend on which arrived
// first.
bool Newer(const TAlert& a, const TAlert& b) {
  return a.at != b.at ? a.at > b.at : a.id < b.id;
}
}  // namespace

void TAlertsModel::Add(const QList<TAlert>& alerts, bool unseen) {
  // Row by row, so the selection and the current row stay on their alerts.
  for (const TAlert& alert : alerts) {
    // Another writer's alert may come after a later one.
    const auto place = std::lower_bound(
        m_rows.cbegin(), m_rows.cend(), alert,
        [](const TRow& row, const TAlert& value) { return Newer(row.alert, value); });
    const int at = int(place - m_rows.cbegin());
    // An alert older than a full list's last row would be inserted and removed at once, so it is
    // skipped and not counted.
    if (at >= kMaxRows) continue;
    beginInsertRows({}, at, at);
    m_rows.insert(at, {alert, unseen});
    m_unseen += unseen ? 1 : 0;
    endInsertRows();
    if (m_rows.size() <= kMaxRows) continue;
    // With 1000 rows, an alert placed at row 0 makes 1001, and row 1000 goes. If that row was
    // unseen, the count drops with it.
    const int last = int(m_rows.size()) - 1;
    beginRemoveRows({}, last, last);
    m_unseen -= m_rows.takeLast().unseen ? 1 : 0;
    endRemoveRows();
  }
}

void TAlertsModel::MarkAllSeen() {
  if (m_unseen == 0) return;
  for (TRow& row : m_rows) row.unseen = false;
  m_unseen = 0;
  // A count above zero means there is at least one row, so both corners are valid. Only the font
  // is named, as no text changed.
  Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, kColumns - 1), {Qt::FontRole});
}

QString TAlertsModel::RuleText(const TAlert& alert) {
  return AlertRuleTitle(alert);
}

// A table's cells have no children, so a valid parent has no rows; a tree view asks this.
int TAlertsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

int TAlertsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TAlertsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const TRow& row = m_rows[index.row()];
  const TAlert& alert = row.alert;
  // A seen row falls through to the empty answer below, which leaves the view its own font.
  if (role == Qt::FontRole && row.unseen) {
    QFont font;
    font.setBold(true);
    return font;
  }
  if (role == Qt::ToolTipRole && index.column() == Player && !alert.keyHash.isEmpty())
    return alert.keyHash;
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Server:
      return alert.server;
    case Time:
      return RecentTimeText(alert.at, TTimePrecision::Minutes);
    case Rule:
      return RuleText(alert);
    case Player:
      return alert.playerName;
    case Text:
      return alert.detail;
  }
  return {};
}

QVariant TAlertsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles follow the order of TColumn; a column added there needs its title at the same
  // place.
  static const QString titles[kColumns] = {u"Server"_s, u"Time"_s, u"Rule"_s, u"Player"_s,
                                           u"Alert"_s};
  return section >= 0 && section < kColumns ? titles[section] : QVariant();
}
