#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include "fleet/sparklinedelegate.h"
#include "store/fleetrecords.h"
#include "store/populationrecords.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTimer>

class TServerFleet;
class TSharedStore;
class TServerSession;
struct TServerStatus;

// The fleet's servers as rows: groups (a saved connection's Group=) are parent rows with their
// totals, servers without a group are top-level rows. Rows change in place: a status change
// is a dataChanged of its row (and its group's) and nothing else, collected by one timer so a
// busy fleet costs at most four updates a second; the same tick advances the data age and
// the reconnection countdown. Only Load() and RemoveSession() of the fleet reset the model;
// AddSession() inserts a row.
//
// A server that is not up shows its state and "-" for what it last knew (players, map, reply
// time, data age); those last known values are in the row's tooltip, never shown as live.
class TServersModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum TColumn {
    State,
    Name,
    Address,
    Players,
    Population,
    Map,
    Reply,
    Age,
    Error,
    WatchedBy,
    ColumnCount
  };
  // The value a column sorts by (numbers as numbers, texts case-folded).
  static constexpr int kSortRole = Qt::UserRole;
  // The fleet's index of a server row, -1 for a group row.
  static constexpr int kFleetIndexRole = Qt::UserRole + 1;
  // The Population column's TSparkline: the server's last 24 hours, a group's summed.
  static constexpr int kSparklineRole = Qt::UserRole + 2;
  static constexpr int kUpdateMs = 250;

  explicit TServersModel(TServerFleet& fleet, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The check box of the name column: a server's own, or all of a group's at once.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // The checked servers, in the fleet's order, for the actions across servers.
  QList<int> CheckedServers() const;
  void SetChecked(int fleetIndex, bool checked);
  bool IsChecked(int fleetIndex) const;

  // "4 up - 1 down - 37/256 players": up as TServerStatus::Up(), players and their limits
  // summed over the servers that are up.
  QString Summary() const;
  // The row of a server of the fleet.
  QModelIndex IndexOfServer(int fleetIndex, int column = Name) const;

  // Who watches which server (korvane-watch's leases, as the store had them when read); a
  // server without a lease shows nothing.
  void SetLeases(const QList<TServerLease>& leases);
  // Reads the leases from the store now and every kLeaseReadMs (a small read); a store not
  // open yet is skipped.
  void ReadLeasesFrom(TSharedStore* store);
  static constexpr int kLeaseReadMs = 10000;
  // "w1 (5 min)", "w1 (expired)"
  static QString WatchedText(const TServerLease& lease);

  // Each server's last 24 hours, hour by hour, from the store's population samples: the
  // Population column. Rows whose line changed are updated.
  void SetPopulation(const TPopulationByServer& byServer, qint64 fromMs, int buckets);
  // Reads them from the store now and every kPopulationReadMs; a store not open yet is skipped.
  void ReadPopulationFrom(TSharedStore* store);
  static constexpr int kPopulationReadMs = 60000;
  static constexpr int kSparklineHours = 24;
  TSparkline Sparkline(int fleetIndex) const;

  // Texts of one status at a moment, shared with the tooltips and the tests.
  static QString StateText(const TServerStatus& status, qint64 nowMs);
  static QString AgeText(qint64 seconds);
  // A dot in that colour, as the state column shows one.
  static QIcon Dot(const QColor& colour);

 Q_SIGNALS:
  // A tick changed rows: the summary may have changed.
  void Updated();
  void CheckedChanged();

 private:
  struct TTopRow {
    QString group;       // empty: a server without a group
    int fleetIndex;      // the server of a top-level server row
    QList<int> members;  // a group's servers, in the fleet's order
  };
  struct TShown {  // the time-dependent texts last shown, to notice when they move on
    QString state;
    QString age;
  };

  void Rebuild();
  void OnStatusChanged(int fleetIndex);
  void OnSessionAdded(int fleetIndex);
  void Tick();
  QVariant ServerData(int fleetIndex, int column, int role) const;
  QVariant GroupData(const TTopRow& top, int column, int role) const;
  QModelIndex GroupIndexOfServer(int fleetIndex) const;

  TServerFleet& m_fleet;
  QList<TTopRow> m_top;
  // Fleet index to (top row, row in group or -1).
  QList<QPair<int, int>> m_place;
  QList<TShown> m_shown;
  QSet<int> m_dirty;
  // By session, not by index: a session that leaves the fleet moves those after it.
  QSet<const TServerSession*> m_checked;
  QTimer m_timer;
  mutable QList<QIcon> m_lights;          // the state column's dots, made when first shown
  QHash<QString, TServerLease> m_leases;  // by the saved server's name
  QTimer m_leaseTimer;
  TSharedStore* m_leaseStore = nullptr;
  QHash<QString, TSparkline> m_sparklines;  // by the saved server's name
  QTimer m_populationTimer;
  TSharedStore* m_populationStore = nullptr;
};

// Sorts stably (equal values keep the name order, so rows do not jump when counts change) and
// filters the servers on name, address and map, keeping a group while one of its servers
// matches.
class TServersProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TServersProxy(QObject* parent = nullptr);
  void SetFilterText(const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QString m_text;
};
