#include "uisupport/rowlistmodel.h"

#include "rcon/background.h"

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
  endResetModel();
  // The replaced rows of a long list are freed on the background thread, where long lists
  // are made.
  if (rows.size() > kReleaseInBackground) Background::Release(std::move(rows));
}

void TRowListModel::RemoveRowAt(int row) {
  if (row < 0 || row >= m_rows.size()) return;
  beginRemoveRows(QModelIndex(), row, row);
  m_rows.removeAt(row);
  endRemoveRows();
}

int TRowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TRowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  if (role == Qt::DisplayRole) return m_rows.at(index.row());
  return {};
}
