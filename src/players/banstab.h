#pragma once

#include "store/storerecords.h"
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

  // Takes the store the window opened, for the ledger's line under the list.
  bool StartUp() override;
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
  quint64 m_ledgerRequest = 0;
};
