#include "uisupport/listbinding.h"

#include "rcon/replyrouter.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"

#include <QPushButton>

void BindServerList(TMainContext& context, TListKind kind, const QString& startLine, TListBox* list,
                    QPushButton* refresh, std::function<QStringList(QStringList)> arrange) {
  TReplyRouter& router = context.Router();
  QObject::connect(&router, &TReplyRouter::ListStarted, list,
                   [&context, kind, startLine, refresh](TListKind started) {
                     if (started != kind) return;
                     context.AppendLog(startLine);
                     refresh->setEnabled(false);
                   });
  QObject::connect(&router, &TReplyRouter::ListReplaced, list,
                   [kind, list, arrange](TListKind replaced, const QStringList& lines) {
                     if (replaced != kind) return;
                     list->Rows().SetRows(arrange ? arrange(lines) : lines);
                   });
  QObject::connect(&router, &TReplyRouter::ListFinished, list, [kind, refresh](TListKind finished) {
    if (finished == kind) refresh->setEnabled(true);
  });
}
