#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The rows of a list box: plain text, replaced whole when a listing arrives. Rows have no
// tooltip of their own, so the list's hint shows over them too.
class TRowListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TRowListModel(QObject* parent = nullptr);
  ~TRowListModel() override;

  const QStringList& Rows() const { return m_rows; }
  void SetRows(QStringList rows);
  void RemoveRowAt(int row);
  void Clear() { SetRows({}); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QStringList m_rows;
};
