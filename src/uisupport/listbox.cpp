#include "uisupport/listbox.h"

#include <QItemSelectionModel>

TListBox::TListBox(QWidget* parent) : QListView(parent) {
  setModel(&m_model);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has one height, so long lists lay out without measuring each row.
  setUniformItemSizes(true);
  setLayoutMode(QListView::SinglePass);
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
