#pragma once

#include "store/alertrecords.h"

#include <QAbstractTableModel>
#include <QList>

// The alerts the Alerts dock lists, the newest first, at most kMaxRows of them. Alerts that
// came while the window was open and have not been looked at yet are "unseen" (shown bold).
class TAlertsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { Server, Time, Rule, Player, Text, kColumns };
  static constexpr int kMaxRows = 1000;

  explicit TAlertsModel(QObject* parent = nullptr);

  // Adds alerts (any order) in their place by time; `unseen` marks them so.
  void Add(const QList<TAlert>& alerts, bool unseen);
  const TAlert& AlertAt(int row) const { return m_rows[row].alert; }
  int UnseenCount() const { return m_unseen; }
  void MarkAllSeen();

  // What the Rule column says of an alert (AlertRuleTitle): "Watched key", "Server down", ...
  static QString RuleText(const TAlert& alert);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  struct TRow {
    TAlert alert;
    bool unseen = false;
  };
  QList<TRow> m_rows;
  int m_unseen = 0;
};
