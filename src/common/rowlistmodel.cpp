/*
 * Holds a flat list of text rows for Qt views, announcing each change between begin and end calls
 * so that attached views stay in step.
 */
#include "common/rowlistmodel.h"

void TRowListModel::SetRows(QStringList rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

void TRowListModel::RemoveRowAt(int row) {
  if (row < 0 || row >= m_rows.size()) return;
  beginRemoveRows(QModelIndex(), row, row);
  m_rows.removeAt(row);
  endRemoveRows();
}

int TRowListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent counts zero.
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TRowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  if (role == Qt::DisplayRole) return m_rows.at(index.row());
  return {};
}
