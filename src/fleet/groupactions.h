#pragma once

#include "fleet/groupresultsview.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TGroupActions;
}
class QMenu;
class TAppSettings;
class TCurrentServer;
class TDialogs;
class TPlayerStore;
class TServerFleet;
class TServersModel;
struct TGroupCommand;

// A player a kick or ban across servers may be aimed at, offered for the choice.
struct TGroupPlayer {
  QString keyHash;
  QString name;
  QString from;  // where they were seen: "current list", "History tab", "on alpha"
};

// What the actions need of the window.
struct TGroupEnvironment {
  TDialogs* dialogs = nullptr;
  TAppSettings* settings = nullptr;  // the message colour and the reply timeout
  QString menuFile;                  // menu.xml, whose ban reasons a ban offers
  // A kick or ban offers the players the checked servers listed (the current server's first),
  // then these (the one the History tab shows), then the current server's when it is not
  // checked.
  const TCurrentServer* current = nullptr;
  std::function<QList<TGroupPlayer>()> players;
  QWidget* window = nullptr;  // owns the questions and the results windows
  // Names a key hash typed without one (null: no store).
  TPlayerStore* store = nullptr;
};

// The actions across the checked servers of the Servers panel: say, kick and ban by key hash,
// and a console line. Each asks what to send, refuses a line break before any server is
// contacted, asks for a confirmation naming the servers and those of them that are down (a
// kick or ban names the player, by the name the store knows for a typed key hash, and a ban
// says it is permanent), and opens its results in a window of their own.
class TGroupActions : public QWidget {
  Q_OBJECT

 public:
  TGroupActions(TServerFleet& fleet, TServersModel& model, QWidget* parent = nullptr);
  ~TGroupActions() override;

  void SetEnvironment(TGroupEnvironment environment);
  // The view's context menu: the four actions, and checking every server or none.
  QMenu& Menu() { return *m_menu; }
  // The results window opened last, while it is open.
  TGroupResultsView* LastResults() const { return m_lastResults; }
  // The confirmation's text for the checked servers.
  QString ConfirmationText(const QString& what) const;

  void GroupSayButtonClick();
  void GroupKickButtonClick();
  void GroupBanButtonClick();
  void GroupConsoleButtonClick();

 private:
  void UpdateChecked();
  QWidget* Window();
  bool ChoosePlayer(const QString& title, TGroupPlayer* player);
  // Goes on with the player named: at once when the name is known, else once the store said
  // the name it last saw for the key (or that it knows none).
  void WithName(TGroupPlayer player, std::function<void(const TGroupPlayer&)> next);
  void Ban(const TGroupPlayer& player);
  QStringList BanReasons() const;
  void Run(const QString& title, const QString& what, TGroupCommand command);

  std::unique_ptr<Ui::TGroupActions> m_ui;
  TServerFleet& m_fleet;
  TServersModel& m_model;
  TGroupEnvironment m_environment;
  QMenu* m_menu = nullptr;
  QPointer<TGroupResultsView> m_lastResults;
};
