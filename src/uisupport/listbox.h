#pragma once

#include "uisupport/rowlistmodel.h"

#include <QListView>

// A list of text rows with one selectable row, fast for very long lists.
class TListBox : public QListView {
  Q_OBJECT

 public:
  // Rows placed per event-loop turn: a few milliseconds' work.
  static constexpr int kLayoutBatch = 20000;

  explicit TListBox(QWidget* parent = nullptr);

  TRowListModel& Rows() { return m_model; }
  const TRowListModel& Rows() const { return m_model; }
  int Count() const { return m_model.rowCount(); }
  // A shown row's text.
  QString Row(int row) const { return m_model.RowText(row); }
  // True once the view has placed every row (a long list is placed over several turns).
  bool AllRowsPlaced() const;
  // The selected row, or -1.
  int ItemIndex() const;
  void SetItemIndex(int row);

 private:
  TRowListModel m_model;
};
