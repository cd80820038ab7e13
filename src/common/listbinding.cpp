/*
 * Connects the reply router's start, replace and finish signals for one kind of list to a list box
 * and its Refresh button.
 */
#include "common/listbinding.h"

#include "app/maincontext.h"
#include "common/listbox.h"
#include "rcon/replyrouter.h"

#include <QPushButton>

void BindServerList(TMainContext& context, TListKind kind, TListBox* list, QPushButton* refresh,
                    std::function<void(QStringList&)> arrange) {
  TReplyRouter& router = context.Router();
  // The list is the context object of all three connections, so they end with it; the button and
  // the main context must live at least as long. The router announces every kind through the same
  // signals, hence the kind test in each handler.
  QObject::connect(&router, &TReplyRouter::ListStarted, list,
                   [&context, kind, refresh](TListKind started) {
                     if (started != kind) return;
                     context.AppendLog(ListFormat(kind).startLine);
                     refresh->setEnabled(false);
                   });
  QObject::connect(&router, &TReplyRouter::ListReplaced, list,
                   [kind, list, arrange](TListKind replaced, const QStringList& rows) {
                     if (replaced != kind) return;
                     // A copy, since the signal's rows are const and arrange reorders in place.
                     QStringList arranged = rows;
                     if (arrange) arrange(arranged);
                     list->Rows().SetRows(std::move(arranged));
                   });
  QObject::connect(&router, &TReplyRouter::ListFinished, list, [kind, refresh](TListKind finished) {
    if (finished == kind) refresh->setEnabled(true);
  });
}
