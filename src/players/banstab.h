#pragma once

#include "uisupport/tabpage.h"

#include <memory>

namespace Ui {
class TBansTab;
}
class TMainContext;
class TListBox;

// The Bans tab: the server's ban list, adding, lifting and clearing bans.
class TBansTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TBansTab(TMainContext& context, QWidget* parent = nullptr);
  ~TBansTab() override;

  TListBox* BansListBox() const;

  void RefreshPage() override { RefreshBanList(); }
  void RefreshBanList();
  void RefeshBansButtonClick();
  void AddHashBanButtonClick();
  void RemoveBanButtonClick();
  void ClearBanListButtonClick();

 private:
  std::unique_ptr<Ui::TBansTab> ui;
  TMainContext& m_context;
};
