#include "uisupport/rowlistmodel.h"

namespace {
// Rows freed per turn: well under a millisecond's work.
constexpr qsizetype kReleasePiece = 20000;
}  // namespace

TRowListModel::TRowListModel(QObject* parent) : QAbstractListModel(parent) {
  m_releaseTimer.setInterval(0);
  connect(&m_releaseTimer, &QTimer::timeout, this, &TRowListModel::ReleaseSome);
}

void TRowListModel::SetRows(QStringList rows) {
  beginResetModel();
  m_rows.swap(rows);
  endResetModel();
  ReleaseLater(std::move(rows));
}

void TRowListModel::ReleaseLater(QStringList rows) {
  if (rows.size() <= kReleasePiece) return;
  m_released.push_back(std::move(rows));
  m_releaseTimer.start();
}

void TRowListModel::ReleaseSome() {
  QStringList& rows = m_released.back();
  rows.remove(rows.size() - qMin(rows.size(), kReleasePiece), qMin(rows.size(), kReleasePiece));
  if (rows.isEmpty()) m_released.pop_back();
  if (m_released.empty()) m_releaseTimer.stop();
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
