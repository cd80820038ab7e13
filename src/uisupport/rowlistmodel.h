#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <optional>

// The rows of a list box: plain text, replaced whole when a listing arrives. Rows have no
// tooltip of their own, so the list's hint shows over them too. A filter may show some of
// the rows only; the view's row numbers then count the shown rows, Rows() still holds all.
class TRowListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TRowListModel(QObject* parent = nullptr);
  ~TRowListModel() override;

  const QStringList& Rows() const { return m_rows; }
  // Replaces every row and shows them all.
  void SetRows(QStringList rows);
  // Removes a shown row.
  void RemoveRowAt(int row);
  void Clear() { SetRows({}); }

  // Shows only the rows at these indices of Rows(), ascending; nullopt shows every row.
  void SetShown(std::optional<QList<int>> shown);
  bool Filtered() const { return m_shown.has_value(); }
  const std::optional<QList<int>>& Shown() const { return m_shown; }
  // The text of a shown row; empty when there is none.
  QString RowText(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 Q_SIGNALS:
  // The rows themselves changed (replaced, or one removed), not just which are shown.
  void RowsChanged();

 private:
  QStringList m_rows;
  std::optional<QList<int>> m_shown;
};
