/*
 * Ties one list box and its Refresh button to the reply router for one kind of listing. The start
 * signal logs a line, disables the button and marks a listing as running; a replacement fills the
 * rows; the finish signal clears the mark and enables the button. The mark decides whether a
 * replacement keeps the selection.
 */
#include "uisupport/listbinding.h"

#include "rcon/replyrouter.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"

#include <QPushButton>

#include <memory>

void BindServerList(TMainContext& context, TListKind kind, const QString& startLine, TListBox* list,
                    QPushButton* refresh, std::function<QStringList(QStringList)> arrange) {
  TReplyRouter& router = context.Router();
  // A list handed over without a listing (a poll's, a switch's) keeps the user's selection
  // where the same row is still listed.
  auto listing = std::make_shared<bool>(false);
  // The list is the context object of these connections, so they end with it; context and refresh
  // are captured bare and must live as long.
  QObject::connect(&router, &TReplyRouter::ListStarted, list,
                   [&context, kind, startLine, refresh, listing](TListKind started) {
                     if (started != kind) return;
                     *listing = true;
                     context.AppendLog(startLine);
                     refresh->setEnabled(false);
                   });
  QObject::connect(&router, &TReplyRouter::ListReplaced, list,
                   [kind, list, arrange, listing](TListKind replaced, const QStringList& lines) {
                     if (replaced != kind) return;
                     const int selected = *listing ? -1 : list->ItemIndex();
                     // Taken before SetRows, whose model reset drops the selection.
                     const QString selectedRow = selected < 0 ? QString() : list->Row(selected);
                     list->Rows().SetRows(arrange ? arrange(lines) : lines);
                     if (selectedRow.isEmpty()) return;
                     // Among equal rows the first is selected; if the row is gone, none is.
                     for (int row = 0; row < list->Count(); ++row)
                       if (list->Row(row) == selectedRow) return list->SetItemIndex(row);
                   });
  QObject::connect(&router, &TReplyRouter::ListFinished, list,
                   [kind, refresh, listing](TListKind finished) {
                     if (finished != kind) return;
                     *listing = false;
                     refresh->setEnabled(true);
                   });
}
