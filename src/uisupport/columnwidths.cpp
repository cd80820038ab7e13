/*
 * Applies the widths in m_user to a tree view's columns and grows the other columns to their
 * content. Model changes start the one-shot m_fit timer, which ends in Fit; header resizes reach
 * OnResized, which records them in m_user and starts m_save, which ends in Save. Resizes made here
 * run with m_ours set, so that OnResized does not take them for the user's. The model must be on
 * the view before construction, because its signals are connected only there.
 */
#include "uisupport/columnwidths.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {
// A model that changes often is measured at most this often.
constexpr int kFitMs = 1000;
// The user's drag ends before the file is written.
constexpr int kSaveMs = 500;
}  // namespace

TColumnWidths::TColumnWidths(QTreeView& view, TAppSettings& settings, TAppSetting key)
    : QObject(&view), m_view(view), m_settings(settings), m_key(key) {
  m_user = Parse(settings.Text(key));
  m_fit.setSingleShot(true);
  m_fit.setInterval(kFitMs);
  connect(&m_fit, &QTimer::timeout, this, &TColumnWidths::Fit);
  m_save.setSingleShot(true);
  m_save.setInterval(kSaveMs);
  connect(&m_save, &QTimer::timeout, this, &TColumnWidths::Save);
  connect(view.header(), &QHeaderView::sectionResized, this, &TColumnWidths::OnResized);
  if (QAbstractItemModel* model = view.model()) {
    const auto later = [this] {
      // A running timer is left alone, since restarting it at each change would put Fit off for as
      // long as the model keeps changing. Changes at 0, 300 and 900 ms give one Fit at 1000 ms.
      if (!m_fit.isActive()) m_fit.start();
    };
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::dataChanged, this, later);
  }
  // The saved widths at once, so the first paint has them.
  m_ours = true;
  // A title without a saved width reads as 0 and its column is skipped. The sectionResized
  // connection is already live here, hence m_ours around the loop.
  for (int column = 0; column < view.header()->count(); ++column)
    if (const int width = m_user.value(Title(column)); width > 0 && !Stretched(column))
      view.header()->resizeSection(column, width);
  m_ours = false;
  view.installEventFilter(this);
}

QHash<QString, int> TColumnWidths::Parse(const QString& text) {
  QHash<QString, int> widths;
  for (const QString& pair : text.split(u',', Qt::SkipEmptyParts)) {
    // The last equals sign separates, so a title may contain one: "A=B=120" gives "A=B" the width
    // 120. An entry with no title or no positive number is dropped.
    const qsizetype equals = pair.lastIndexOf(u'=');
    bool ok = false;
    const int width = equals > 0 ? pair.mid(equals + 1).toInt(&ok) : 0;
    if (ok && width > 0) widths.insert(pair.left(equals).trimmed(), width);
  }
  return widths;
}

bool TColumnWidths::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_view && event->type() == QEvent::Show && !m_fitted) Fit();
  return QObject::eventFilter(watched, event);
}

QString TColumnWidths::Title(int column) const {
  const QAbstractItemModel* model = m_view.model();
  return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

bool TColumnWidths::Stretched(int column) const {
  const QHeaderView* header = m_view.header();
  return header->stretchLastSection() && header->logicalIndex(header->count() - 1) == column;
}

// While the view is hidden or has no rows this returns with m_fitted still false, so the next show
// event tries again.
void TColumnWidths::Fit() {
  const QAbstractItemModel* model = m_view.model();
  if (!model || !m_view.isVisible() || model->rowCount() == 0) return;
  m_fitted = true;
  QHeaderView* header = m_view.header();
  m_ours = true;
  for (int column = 0; column < header->count(); ++column) {
    if (Stretched(column) || header->isSectionHidden(column) || m_user.contains(Title(column)))
      continue;
    // QTreeView's measure, which counts the branches' indentation, through the public base.
    const int content = static_cast<const QAbstractItemView&>(m_view).sizeHintForColumn(column);
    const int wanted = std::max(content, header->sectionSizeHint(column));
    // With content 90 and a header of 60, a section of 80 becomes 90 and one of 120 stays.
    if (wanted > header->sectionSize(column)) header->resizeSection(column, wanted);
  }
  m_ours = false;
}

void TColumnWidths::OnResized(int column, int, int newWidth) {
  // Hiding a section is reported as a resize to 0, which must not be stored as a width.
  if (m_ours || Stretched(column) || newWidth <= 0) return;
  // A drag of the user's (or a double click on the divider): that column is the user's now.
  m_user.insert(Title(column), newWidth);
  // Each step of a drag restarts the timer, so the whole drag costs one write.
  m_save.start();
}

void TColumnWidths::Save() {
  QStringList pairs;
  // Walking the columns rather than the hash gives a stable order, so equal widths give equal text
  // and the comparison below can skip the write.
  for (int column = 0; column < m_view.header()->count(); ++column)
    if (const QString title = Title(column); m_user.contains(title))
      pairs.append(title + u'=' + QString::number(m_user.value(title)));
  if (const QString text = pairs.join(u','); text != m_settings.Text(m_key))
    m_settings.SetText(m_key, text);
}
