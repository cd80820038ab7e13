#pragma once

#include "store/playerrecords.h"
#include "uisupport/tabpage.h"

#include <memory>

namespace Ui {
class TBansTab;
}
class TMainContext;
class TListBox;
class TRowFilter;

// The Bans tab: the server's ban list, adding, lifting and clearing bans.
class TBansTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TBansTab(TMainContext& context, QWidget* parent = nullptr);
  ~TBansTab() override;

  TListBox* BansListBox() const;
  TRowFilter& Filter() const { return *m_filter; }

  // The ledger's line for a ban; empty when the ledger has none.
  static QString BanDetailsText(const QList<TBanLedgerEntry>& entries);

  void RefreshPage() override { RefreshBanList(); }
  void RefreshBanList();
  void RefeshBansButtonClick();
  void AddHashBanButtonClick();
  void RemoveBanButtonClick();
  void ClearBanListButtonClick();
  void BansFilterEditChange(const QString& text);
  void BansListBoxSelect();

 private:
  std::unique_ptr<Ui::TBansTab> m_ui;
  TMainContext& m_context;
  TRowFilter* m_filter = nullptr;
  // The context of the ledger line asked for last: a new selection replaces it, so an older
  // answer is dropped.
  std::unique_ptr<QObject> m_ledgerQuery;
};
