#include "uisupport/rowlistmodel.h"

#include "base/background.h"

namespace {
// Fewer rows are freed at once: well under a millisecond's work.
constexpr qsizetype kReleaseInBackground = 20000;
}  // namespace

TRowListModel::TRowListModel(QObject* parent) : QAbstractListModel(parent) {}

TRowListModel::~TRowListModel() {
  if (m_rows.size() > kReleaseInBackground) Background::Release(std::move(m_rows));
}

void TRowListModel::SetRows(QStringList rows) {
  beginResetModel();
  m_rows.swap(rows);
  m_shown.reset();
  endResetModel();
  // The replaced rows of a long list are freed on the background thread, where long lists
  // are made.
  if (rows.size() > kReleaseInBackground) Background::Release(std::move(rows));
  Q_EMIT RowsChanged();
}

void TRowListModel::RemoveRowAt(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows(QModelIndex(), row, row);
  if (m_shown) {
    const int source = m_shown->at(row);
    m_rows.removeAt(source);
    m_shown->removeAt(row);
    // The shown rows after it moved up by one.
    for (qsizetype i = row; i < m_shown->size(); ++i) --(*m_shown)[i];
  } else {
    m_rows.removeAt(row);
  }
  endRemoveRows();
  Q_EMIT RowsChanged();
}

void TRowListModel::SetShown(std::optional<QList<int>> shown) {
  if (!shown && !m_shown) return;
  beginResetModel();
  m_shown.swap(shown);
  endResetModel();
}

QString TRowListModel::RowText(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return m_rows.at(m_shown ? m_shown->at(row) : row);
}

int TRowListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(m_shown ? m_shown->size() : m_rows.size());
}

QVariant TRowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return RowText(index.row());
  return {};
}
