/*
 * Draws a cell's player history as a small graph in two passes over the same evenly spaced
 * buckets: first the down marks along the foot, then the line over them. Heights are shares of the
 * sparkline's top value, and the column gets a minimum width so that the graph has room.
 */
#include "fleet/sparklinedelegate.h"

#include "fleet/serversmodel.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kMargin = 3;
}  // namespace

void TSparklineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // The cell's background and selection as any other cell's, without a text.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  cell.text.clear();
  cell.features &= ~QStyleOptionViewItem::HasDisplay;
  QStyledItemDelegate::paint(painter, cell, QModelIndex());
  const QVariant data = index.data(TServersModel::kSparklineRole);
  if (!data.canConvert<TSparkline>()) return;
  const TSparkline line = data.value<TSparkline>();
  // A top of zero or less ends here, because the heights below are divided by it.
  if (line.IsEmpty() || line.top <= 0) return;
  const QRectF area = QRectF(option.rect).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  if (area.width() <= 2 || area.height() <= 2) return;
  const bool selected = option.state & QStyle::State_Selected;
  const QColor ink =
      option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
  const qsizetype count = line.values.size();
  // The values span the whole width, so 10 values over 90 pixels stand 10 apart. A single value
  // gets step 0 and sits at the left edge.
  const double step = count > 1 ? area.width() / double(count - 1) : 0;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Down time: a red mark along the foot of its buckets.
  const QColor downInk(0xd3, 0x2f, 0x2f);
  for (qsizetype i = 0; i < count && i < line.down.size(); ++i) {
    if (!line.down[i]) continue;
    const double x = area.left() + double(i) * step;
    painter->fillRect(QRectF(x - step / 2, area.bottom() - 1.5, std::max(step, 2.0), 2.5), downInk);
  }
  QPainterPath path;
  bool drawing = false;
  for (qsizetype i = 0; i < count; ++i) {
    const double value = line.values[i];
    if (std::isnan(value)) {
      // A missing sample breaks the line: the next value starts a new stretch with moveTo, so the
      // gap is not bridged.
      drawing = false;
      continue;
    }
    // With a top of 64 and a height of 20, the value 16 lies 5 pixels above the bottom. The clamp
    // keeps values above the top inside the cell.
    const QPointF at(area.left() + double(i) * step,
                     area.bottom() - std::clamp(value / line.top, 0.0, 1.0) * area.height());
    if (drawing)
      path.lineTo(at);
    else
      path.moveTo(at);
    drawing = true;
  }
  painter->setPen(QPen(ink, 1.5));
  painter->drawPath(path);
  painter->restore();
}

QSize TSparklineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setWidth(std::max(size.width(), 96));
  return size;
}
