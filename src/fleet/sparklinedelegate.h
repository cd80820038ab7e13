#pragma once

#include <QList>
#include <QMetaType>
#include <QStyledItemDelegate>

// A server's players over the last hours, as the Servers panel's column draws it.
struct TSparkline {
  QList<double> values;  // players per bucket, the oldest first; NaN: no sample
  QList<bool> down;      // per bucket: the server was down in it
  double top = 0;        // the value drawn at the top: its player limit, or its peak

  bool IsEmpty() const { return values.isEmpty(); }
  friend bool operator==(const TSparkline&, const TSparkline&) = default;
};
Q_DECLARE_METATYPE(TSparkline)

// Draws the TSparkline of a cell (TServersModel::kSparklineRole) as a line, with the buckets
// a server was down in marked along its foot; nothing for a cell without one. Plain QPainter
// lines: a few dozen points a row cost next to nothing.
class TSparklineDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
