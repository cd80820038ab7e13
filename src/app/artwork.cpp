/*
 * Paints the program's banner and logo at run time from three shared colours. DrawBanner() and
 * DrawLogo() each prepare a pixmap and its background, then have DrawMark() paint the same mark
 * into a square they choose. The mark is sized in fractions of that square, so it scales with it.
 */
#include "app/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {
const QColor kDark(0x1e, 0x26, 0x1b);
const QColor kOlive(0x5a, 0x6b, 0x3a);
const QColor kSand(0xe8, 0xd9, 0xa8);

// Leaves the painter's pen and brush changed, so a caller sets its own again afterwards. For a box
// 64 wide the pen is about 4.6 and the ring is inset by 6.4 on each side.
void DrawMark(QPainter& painter, const QRectF& box) {
  // A chevron inside a ring: the program's mark.
  painter.setPen(QPen(kSand, box.width() / 14.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(
      box.adjusted(box.width() / 10, box.height() / 10, -box.width() / 10, -box.height() / 10));
  QPainterPath chevron;
  chevron.moveTo(box.left() + box.width() * 0.32, box.top() + box.height() * 0.36);
  chevron.lineTo(box.center().x(), box.top() + box.height() * 0.58);
  chevron.lineTo(box.left() + box.width() * 0.68, box.top() + box.height() * 0.36);
  painter.drawPath(chevron);
}
}  // namespace

QPixmap DrawBanner(QSize size) {
  // At least 1x1, as a painter cannot work on a null pixmap.
  QPixmap pixmap(size.expandedTo(QSize(1, 1)));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, pixmap.width(), 0);
  gradient.setColorAt(0, kDark);
  gradient.setColorAt(0.6, kOlive);
  gradient.setColorAt(1, kDark);
  painter.fillRect(pixmap.rect(), gradient);
  // With a height of 48, side is 40: the mark's box spans x 10 to 50, the text starts at 64, and
  // the title is 24 pixels and the subtitle 9.
  const int side = pixmap.height() - 8;
  DrawMark(painter, QRectF(10, 4, side, side));
  QFont title = painter.font();
  title.setPixelSize(qMax(10, pixmap.height() / 2));
  title.setBold(true);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  painter.setFont(title);
  painter.setPen(kSand);
  const QRect text(side + 24, 0, pixmap.width() - side - 24, pixmap.height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, u"KORVANE"_s);
  // This is a copy of the title's font, so bold and the spacing have to be set back.
  QFont subtitle = painter.font();
  subtitle.setPixelSize(qMax(8, pixmap.height() / 5));
  subtitle.setBold(false);
  subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  painter.setFont(subtitle);
  painter.drawText(text.adjusted(0, 0, -14, 0), Qt::AlignVCenter | Qt::AlignRight,
                   u"game server remote administration"_s);
  return pixmap;
}

QPixmap DrawLogo(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kOlive);
  painter.drawRoundedRect(QRectF(0, 0, side, side), side / 6.0, side / 6.0);
  DrawMark(painter, QRectF(0, 0, side, side));
  return pixmap;
}
