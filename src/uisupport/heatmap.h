#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// A grid of values, each cell shaded from the palette's base (nothing) to its highlight (the
// largest value), with its rows and columns labelled; the pointer over a cell shows the text
// the owner gives for it. Follows the palette, a dark theme too.
class THeatMap : public QWidget {
  Q_OBJECT

 public:
  using TDescribe = std::function<QString(int row, int column, double value)>;

  explicit THeatMap(QWidget* parent = nullptr);

  // Column labels are drawn where they fit, every `every`-th one.
  void SetLabels(const QStringList& rows, const QStringList& columns, int every = 1);
  // A row per row label, a value per column label.
  void SetValues(const QList<QList<double>>& values);
  void SetDescribe(TDescribe describe) { m_describe = std::move(describe); }

  const QList<QList<double>>& Values() const { return m_values; }
  // The cell under a point of the widget: (row, column), or (-1, -1).
  QPair<int, int> CellAt(const QPoint& at) const;
  // The largest value: the cell drawn in the full highlight.
  double Top() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect Grid() const;

  QStringList m_rowLabels;
  QStringList m_columnLabels;
  int m_every = 1;
  QList<QList<double>> m_values;
  TDescribe m_describe;
};
