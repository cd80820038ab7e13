#pragma once

#include "common/tabpage.h"

#include <memory>

namespace Ui {
class TPlayersTab;
}
class TMainContext;
class TListBox;

// The Players tab: the player list and the actions on the selected player.
class TPlayersTab : public TTabPage {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 13;

  explicit TPlayersTab(TMainContext& context, QWidget* parent = nullptr);
  ~TPlayersTab() override;

  TListBox* PlayersListBox() const;

  void RefreshPage() override { RefreshPlayerList(); }
  void RefreshPlayerList();
  // The selected player's ID text (" 7" for player 7), or empty after logging why.
  QString GetPlayerID();
  QString GetPlayerName();

  void kickplayer();
  void PBKickplayer(const QString& reason);
  // A kick with a stated reason: through the anti-cheat service when the option is on, so the
  // player sees the reason; a plain kick otherwise.
  void KickForReason(const QString& reason);
  void BanPlayer();

  void RefreshPlayersButtonClick();
  void KickButtonClick();
  void TempBanButtonClick();
  void BanButtonClick();
  void ScreenshotButtonClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlayersListBoxMouseDown(Qt::MouseButton button, const QPoint& position);
  void RemoveSelectedRow();
  bool ReadSlot(const QString& idText, int* slot);

  std::unique_ptr<Ui::TPlayersTab> ui;
  TMainContext& m_context;
};
