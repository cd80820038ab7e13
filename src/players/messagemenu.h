#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The message menu of the player list, read from menu.xml next to the executable.
//
// The root element is MENU; its ENTRY children are the top-level items, and ENTRY children of
// an ENTRY are its submenu, to any depth. Each ENTRY's text is its CAPTION attribute. Element
// and attribute names match exactly (upper case, no prefix); every other node is ignored,
// together with whatever it contains. The first four top-level items are the categories:
// their direct children send a server message, warn the selected player, kick or ban with
// that reason. Deeper items and items of a fifth top-level entry do nothing.

inline constexpr QStringView kMenuFile = u"menu.xml";

enum class TMenuCategory { None, ServerMessage, PlayerWarning, KickReason, BanReason };

struct TMenuItem {
  QString caption;
  int parent = -1;      // index in TMessageMenu::items, -1 at the top level
  QList<int> children;  // indices of its submenu's items, in document order
  // The handler bound to the item; None for top-level items, deeper items and unbound ones.
  TMenuCategory category = TMenuCategory::None;

  // A caption of a single "-" is a separator line: shown as a line, never bound, its own
  // ENTRY children unreachable.
  bool IsSeparator() const { return caption == u"-"; }
};

// Flat, so a menu of any depth is built, copied and freed without recursion. Parents come
// before their children, so the items can be turned into menus in one pass.
struct TMessageMenu {
  QList<TMenuItem> items;
  QList<int> topLevel;
};

enum class TMenuLoad {
  Loaded,
  // "Menu file not found.": shown as it is, then the program ends.
  NotFound,
  // Error says why. The menu holds what could be built: nothing for a file that is not XML or
  // has another root; the items before an ENTRY without CAPTION, with no handlers bound; or the
  // whole menu with the categories that exist bound when there are fewer than four.
  Failed,
};

// Errors carry no final full stop, except "Menu file not found.", which is shown as it is.
TMenuLoad LoadMessageMenu(const QString& path, TMessageMenu* menu, QString* error);
TMenuLoad ParseMessageMenu(const QByteArray& xml, const QString& fileName, TMessageMenu* menu,
                           QString* error);

// What choosing an item does, for the handlers to carry out.
enum class TMenuFollowUp { None, Kick, PunkBusterKick, PermanentBan };

struct TMenuAction {
  QString chatCommand;  // the exec game.sayAll command; empty for an item that does nothing
  QString logLine;      // the handler's own log line; empty when it writes none
  // After the chat command and the pause: the kick or ban of the selected player, by the
  // player actions (which log and remove the row themselves).
  TMenuFollowUp followUp = TMenuFollowUp::None;
  QString reason;  // the caption, for the PunkBuster kick
};

// playerName is GetPlayerName's result, used as it comes (even empty); it is not read for
// server messages.
TMenuAction MenuAction(TMenuCategory category, const QString& caption, const QString& colourPrefix,
                       const QString& playerName, bool usePunkBusterKicks);

// The kick or ban command for a player's ID text ("exec admin.kickplayer  7" for player 7),
// or nothing when the PunkBuster slot cannot be read from the ID text.
std::optional<QString> FollowUpCommand(TMenuFollowUp followUp, const QString& idText,
                                       const QString& reason);
