#pragma once

#include "players/messagemenu.h"
#include "session/commandrecorder.h"
#include "store/teamrecords.h"
#include "uisupport/tabpage.h"

#include <memory>

namespace Ui {
class TPlayersTab;
}
class TMainContext;
class TListBox;
class QMenu;

// The Players tab: the player list and the actions on the selected player.
class TPlayersTab : public TTabPage {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 13;
  // The pause between a kick or ban reason's chat message and the kick or ban itself.
  static constexpr int kDefaultKickPauseMs = 2000;
  // Submenus deeper than this are not built: the item at this level is shown without its
  // submenu. Nothing below the second level does anything, and a file nested a hundred
  // thousand deep must not cost as many menu windows (or a recursion that deep when they go).
  static constexpr int kMaxMenuDepth = 16;

  explicit TPlayersTab(TMainContext& context, QWidget* parent = nullptr);
  ~TPlayersTab() override;

  TListBox* PlayersListBox() const;
  // The names of the players listed now, bots' too, for Tab completion.
  QStringList PlayerNames() const;
  // The key hash and name of the listed player with this ID; empty when none is listed.
  TCommandNote ListedPlayer(int id) const;

  // Builds the message menu from menu.xml in the program folder; false when it is missing,
  // since the program does not run without it.
  bool StartUp() override;
  void RefreshPage() override { RefreshPlayerList(); }
  void RefreshPlayerList();
  // The selected player's ID text (" 7" for player 7), or empty after logging why.
  QString GetPlayerID();
  QString GetPlayerName();

  void kickplayer();
  void PBKickplayer(const QString& reason);
  void BanPlayer();

  QMenu* MainMenu() const { return m_mainMenu; }
  // Each time the message menu opens: the player categories need a selected player.
  void mainMenuPopup();

  // The message menu's handlers; the caption is the message or the reason.
  void WarnServer(const QString& caption);
  void WarnPlayer(const QString& caption);
  void KickplayerMessage(const QString& caption);
  void BanPlayerMessage(const QString& caption);
  void SetKickPause(int milliseconds) { m_kickPauseMs = milliseconds; }
  int KickPause() const { return m_kickPauseMs; }

  void RefreshPlayersButtonClick();
  void KickButtonClick();
  void TempBanButtonClick();
  void BanButtonClick();
  void ScreenshotButtonClick();
  // The fleet-ban menu's entries: records the ban in the player store for the selected
  // player's key (scope as the store keeps it, 0 seconds for good) and then acts on the server
  // itself: a permanent ban there, or a kick for a ban that ends.
  void FleetBanPlayer(const QString& scope, qint64 seconds);
  QMenu* FleetBanMenu() const { return m_fleetBanMenu; }
  // The message menu's last entry: the selected player's history.
  void PlayerHistoryClick();

 Q_SIGNALS:
  // The user asked for a player's history: by key hash, or by name for a player without one.
  void PlayerHistoryRequested(const QString& keyHash, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Builds the message menu, the list's popup menu, from menu.xml (path). NotFound and Failed
  // come with the error text; a failed build keeps what was built before the fault.
  TMenuLoad CreateMenuFromXMLFile(const QString& path, QString* error);
  void PlayersListBoxMouseDown(Qt::MouseButton button, const QPoint& position);
  void MenuItemClick(TMenuCategory category, const QString& caption);
  // The chat message of a kick or ban reason, then after the pause the kick or ban of the
  // player selected now.
  void PauseThenFollowUp(TMenuCategory category, const QString& caption);
  void FollowUp(TMenuFollowUp followUp, const QString& reason, const QString& idText,
                const QString& keyHash, const QString& name);
  void RemoveRow(int row);
  void RemoveSelectedRow();
  int FindRowOfId(const QString& idText) const;
  bool ReadSlot(const QString& idText, int* slot);
  QString ColourPrefixNow() const;

  std::unique_ptr<Ui::TPlayersTab> m_ui;
  TMainContext& m_context;
  void FillFleetBanMenu();
  // A team store's rules, mirrored: what the login may not do is disabled, with the role it
  // needs as the tooltip.
  void ShowIdentity(const TStoreIdentity& identity);

  TStoreIdentity m_identity;
  QString m_fleetBanTip;  // the button's own tooltip

  QMenu* m_mainMenu = nullptr;
  QMenu* m_fleetBanMenu = nullptr;
  int m_kickPauseMs = kDefaultKickPauseMs;
};
