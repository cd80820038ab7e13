#include "uisupport/listbox.h"

#include <QItemSelectionModel>

TListBox::TListBox(QWidget* parent) : QListView(parent) {
  setModel(&m_model);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has one height, so long lists lay out without measuring each row. Still, the
  // view places every row: a long list is placed a batch per event-loop turn.
  setUniformItemSizes(true);
  setLayoutMode(QListView::Batched);
  setBatchSize(kLayoutBatch);
  // Scrolling by item lists every row's position again whenever the scroll bar is set up;
  // by pixel the range is the height. The wheel and the arrows still move a row at a time.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

bool TListBox::AllRowsPlaced() const {
  return Count() == 0 || visualRect(m_model.index(Count() - 1)).isValid();
}

int TListBox::ItemIndex() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SetItemIndex(int row) {
  if (row < 0 || row >= Count()) {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  const QModelIndex index = m_model.index(row);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}
