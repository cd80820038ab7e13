/*
 * Paints a table of numbers as shaded cells, with row labels at the left and column labels below.
 * The label lists, not the values, decide how many rows and columns there are; a value missing
 * from m_values reads as 0. Grid() works out the cell area from the current font and widget size,
 * and paintEvent and CellAt both divide that area, so a tooltip belongs to the cell drawn under
 * the pointer. The colours are read from the palette at each paint, so a palette change needs only
 * a repaint.
 */
#include "uisupport/heatmap.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int kGap = 1;
constexpr int kLeastCell = 10;

// A share of 0 gives a and 1 gives b; it must stay within that range. Alpha is not carried over,
// so the result is opaque.
QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                          float(a.greenF() * (1 - share) + b.greenF() * share),
                          float(a.blueF() * (1 - share) + b.blueF() * share));
}
}  // namespace

THeatMap::THeatMap(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void THeatMap::SetLabels(const QStringList& rows, const QStringList& columns, int every) {
  m_rowLabels = rows;
  m_columnLabels = columns;
  // A step of 0 would keep the column label loop in paintEvent from ever advancing.
  m_every = std::max(1, every);
  updateGeometry();
  update();
}

void THeatMap::SetValues(const QList<QList<double>>& values) {
  m_values = values;
  update();
}

// Starting from 0 means that no values, or none above zero, give 0, which paintEvent checks before
// it divides.
double THeatMap::Top() const {
  double top = 0;
  for (const QList<double>& row : m_values)
    for (const double value : row) top = std::max(top, value);
  return top;
}

QRect THeatMap::Grid() const {
  const QFontMetrics metrics = fontMetrics();
  int labelWidth = 0;
  for (const QString& label : m_rowLabels)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
  // The 6 is the gap between row labels and cells and must match the 6 taken off the label width
  // in paintEvent; the bottom strip holds one line of column labels.
  return contentsRect().adjusted(labelWidth + 6, 0, -2, -(metrics.height() + 4));
}

QPair<int, int> THeatMap::CellAt(const QPoint& at) const {
  const QRect grid = Grid();
  if (m_rowLabels.isEmpty() || m_columnLabels.isEmpty() || !grid.contains(at)) return {-1, -1};
  // Multiplying before dividing keeps the precision, in 64 bits against overflow. With 7 rows over
  // 140 pixels, an offset of 45 gives 315 / 140, row 2.
  const int row = int(qint64(at.y() - grid.top()) * m_rowLabels.size() / grid.height());
  const int column = int(qint64(at.x() - grid.left()) * m_columnLabels.size() / grid.width());
  return {std::clamp(row, 0, int(m_rowLabels.size()) - 1),
          std::clamp(column, 0, int(m_columnLabels.size()) - 1)};
}

QSize THeatMap::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // The 40 is a flat allowance for row labels, not their measured width. 24 columns ask for 568
  // pixels here and 280 in minimumSizeHint.
  return {int(m_columnLabels.size()) * 22 + 40,
          int(m_rowLabels.size()) * 20 + metrics.height() + 4};
}

QSize THeatMap::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {int(m_columnLabels.size()) * kLeastCell + 40,
          int(m_rowLabels.size()) * kLeastCell + metrics.height() + 4};
}

void THeatMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  const QColor base = colours.color(QPalette::Base);
  const QColor high = colours.color(QPalette::Highlight);
  const QColor text = colours.color(QPalette::WindowText);
  const QRect grid = Grid();
  const qsizetype rows = m_rowLabels.size();
  const qsizetype columns = m_columnLabels.size();
  // Leaves before the divisions below when there is nothing to divide by or no room to draw.
  if (rows == 0 || columns == 0 || grid.width() <= 0 || grid.height() <= 0) return;
  const double top = Top();
  const double cellWidth = double(grid.width()) / double(columns);
  const double cellHeight = double(grid.height()) / double(rows);
  // An empty cell still shows as a cell.
  const QColor empty = Mix(base, text, 0.06);
  for (qsizetype r = 0; r < rows; ++r) {
    for (qsizetype c = 0; c < columns; ++c) {
      const double value = m_values.value(r).value(c);
      // The square root lets an hour or two show beside a favourite evening.
      const double share = top > 0 ? std::sqrt(value / top) : 0;
      // Starting at 0.15 keeps the smallest positive value apart from an empty cell at 0.06. With
      // a top of 100, a value of 4 has the root 0.2 and a share of 0.32; without the root it would
      // be 0.184.
      const QColor fill = value > 0 ? Mix(base, high, 0.15 + 0.85 * share) : empty;
      // Positions are computed afresh in floating point, so rounding does not add up across the
      // grid; kGap leaves a line between neighbours.
      const QRectF cell(grid.left() + double(c) * cellWidth, grid.top() + double(r) * cellHeight,
                        cellWidth - kGap, cellHeight - kGap);
      painter.fillRect(cell, fill);
    }
  }
  painter.setPen(text);
  for (qsizetype r = 0; r < rows; ++r) {
    const QRectF label(contentsRect().left(), grid.top() + double(r) * cellHeight,
                       grid.left() - contentsRect().left() - 6, cellHeight);
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignRight, m_rowLabels[r]);
  }
  for (qsizetype c = 0; c < columns; c += m_every) {
    // The box spans m_every cells, the distance to the next label: with every third label and
    // cells of 20, 60 pixels.
    const QRectF label(grid.left() + double(c) * cellWidth, grid.bottom() + 2, cellWidth * m_every,
                       fontMetrics().height() + 2);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignTop, m_columnLabels[c]);
  }
}

bool THeatMap::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const auto [row, column] = CellAt(help->pos());
    // CellAt returns -1 for both or neither, so testing the row is enough. An ignored tooltip
    // event goes on to the parent widget, which may show its own.
    if (row < 0 || !m_describe) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    QToolTip::showText(help->globalPos(),
                       m_describe(row, column, m_values.value(row).value(column)), this, QRect());
    return true;
  }
  if (event->type() == QEvent::PaletteChange) update();
  return QWidget::event(event);
}
