/*
 * Turns the menu's XML into a flat list of items linked by index, and a chosen item into command
 * text. LoadMessageMenu reads the bytes and hands them to ParseMessageMenu, which builds into a
 * local menu and binds categories only after the whole document has been read without an error.
 * MenuAction and FollowUpCommand then compose strings; nothing here sends, logs or touches a
 * widget, so the caller does that with what it gets back. Both loading functions reset the
 * caller's menu first, so a failure leaves no items of an earlier load.
 */
#include "players/messagemenu.h"

#include "players/playerrow.h"
#include "rcon/protocol.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Markers on the stack of open elements besides an item's index.
constexpr int kRoot = -1;     // MENU: its ENTRY children are top-level items
constexpr int kIgnored = -2;  // anything we do not read, with all it contains

// Order matters: position n is the category of the nth top-level entry, and the array's length is
// the number of entries a complete menu needs.
constexpr TMenuCategory kCategories[] = {TMenuCategory::ServerMessage, TMenuCategory::PlayerWarning,
                                         TMenuCategory::KickReason, TMenuCategory::BanReason};

}  // namespace

TMenuLoad ParseMessageMenu(const QByteArray& xml, const QString& fileName, TMessageMenu* menu,
                           QString* error) {
  *menu = TMessageMenu();
  TMessageMenu built;
  QString buildError;
  bool rootSeen = false;
  QString rootName;
  // Iterative on purpose: the nesting depth is the file's to choose.
  QList<int> open;
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    // Each StartElement pushes exactly one entry, so this drops the entry of the element that just
    // closed. Every branch below has to push once, or later children would attach to the wrong
    // parent.
    if (token == QXmlStreamReader::EndElement) {
      open.removeLast();
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    if (!rootSeen) {
      rootSeen = true;
      rootName = reader.qualifiedName().toString();
      open.append(rootName == u"MENU" ? kRoot : kIgnored);
      continue;
    }
    const int parent = open.last();
    if (parent == kIgnored || !buildError.isEmpty() || reader.qualifiedName() != u"ENTRY") {
      open.append(kIgnored);
      continue;
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!attributes.hasAttribute(u"CAPTION"_s)) {
      // Building stops here; the rest is still read for well-formedness.
      buildError = u"An ENTRY element in %1 has no CAPTION attribute (line %2)"_s.arg(fileName).arg(
          reader.lineNumber());
      open.append(kIgnored);
      continue;
    }
    // Taken before the append, so it is the new item's own index. For a MENU with A (holding B)
    // and then C, the items are A 0, B 1 and C 2, topLevel is {0, 2} and B's parent is 0.
    const int index = int(built.items.size());
    TMenuItem item;
    item.caption = attributes.value(u"CAPTION"_s).toString();
    // kRoot is -1, the value TMenuItem uses for the top level, so the marker can be stored
    // unchanged.
    item.parent = parent;
    built.items.append(std::move(item));
    if (parent == kRoot) {
      built.topLevel.append(index);
    } else {
      built.items[parent].children.append(index);
    }
    open.append(index);
  }

  // A syntax error outranks the root and CAPTION errors below, even when it comes later in the
  // text. The caller's menu stays empty, because built is not moved out on this path.
  if (reader.hasError()) {
    QString reason = reader.errorString();
    if (reason.endsWith(u'.')) reason.chop(1);
    *error = u"%1 is not a valid XML file (line %2, column %3): %4"_s.arg(fileName)
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber())
                 .arg(reason);
    return TMenuLoad::Failed;
  }
  if (rootName != u"MENU") {
    *error = u"The root element of %1 is %2, not MENU"_s.arg(fileName, rootName);
    return TMenuLoad::Failed;
  }
  if (!buildError.isEmpty()) {
    // Nothing is bound: no item of a half-built menu does anything.
    *menu = std::move(built);
    *error = buildError;
    return TMenuLoad::Failed;
  }

  // With two top-level entries bound is 2: the first one's children become ServerMessage, the
  // second one's PlayerWarning. Taking the smaller count also keeps a fifth entry from reading
  // past kCategories.
  const qsizetype bound = std::min<qsizetype>(built.topLevel.size(), std::size(kCategories));
  for (qsizetype category = 0; category < bound; ++category) {
    for (const int child : built.items[built.topLevel[category]].children) {
      // A separator line is never chosen, so it gets no handler.
      if (!built.items[child].IsSeparator()) built.items[child].category = kCategories[category];
    }
  }
  // Counted before the move, after which built can no longer be relied on for its size.
  const qsizetype topLevelCount = built.topLevel.size();
  *menu = std::move(built);
  if (topLevelCount < qsizetype(std::size(kCategories))) {
    *error =
        u"%1 has %2 top-level entries; the message menu needs four: server messages, player "
        u"warnings, kick reasons and ban reasons"_s.arg(fileName)
            .arg(topLevelCount);
    return TMenuLoad::Failed;
  }
  return TMenuLoad::Loaded;
}

TMenuLoad LoadMessageMenu(const QString& path, TMessageMenu* menu, QString* error) {
  *menu = TMessageMenu();
  QFile file(path);
  if (!file.exists()) {
    *error = u"Menu file not found."_s;
    return TMenuLoad::NotFound;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    *error = u"Unable to read %1: %2"_s.arg(path, file.errorString());
    return TMenuLoad::Failed;
  }
  const QByteArray xml = file.readAll();
  // readAll hands back whatever it got even when a read fails, so only the file's error state
  // tells a cut text from a whole one.
  if (file.error() != QFileDevice::NoError) {
    *error = u"Unable to read %1: %2"_s.arg(path, file.errorString());
    return TMenuLoad::Failed;
  }
  return ParseMessageMenu(xml, path, menu, error);
}

TMenuAction MenuAction(TMenuCategory category, const QString& caption, const QString& colourPrefix,
                       const QString& playerName, bool usePunkBusterKicks) {
  TMenuAction action;
  switch (category) {
    case TMenuCategory::None:
      return action;
    case TMenuCategory::ServerMessage:
      action.logLine = caption;
      action.chatCommand = Rcon::SayAllCommand(colourPrefix, caption);
      return action;
    case TMenuCategory::PlayerWarning:
      action.logLine = playerName + u' ' + caption;
      action.chatCommand = Rcon::SayAllCommand(colourPrefix, action.logLine);
      return action;
    case TMenuCategory::KickReason:
      action.chatCommand =
          Rcon::SayAllCommand(colourPrefix, u"Kicking "_s + playerName + u" for "_s + caption);
      action.followUp = usePunkBusterKicks ? TMenuFollowUp::PunkBusterKick : TMenuFollowUp::Kick;
      action.reason = caption;
      return action;
    case TMenuCategory::BanReason:
      action.chatCommand =
          Rcon::SayAllCommand(colourPrefix, u"Banning "_s + playerName + u" for "_s + caption);
      action.followUp = TMenuFollowUp::PermanentBan;
      action.reason = caption;
      return action;
  }
  return action;
}

// An empty ID is refused first, or a command without a player would be composed. Kick and ban
// append idText unchanged, leading blank included, while the PunkBuster kick turns it into a slot,
// so " 7" becomes 8. Only that kick puts the reason into its command.
std::optional<QString> FollowUpCommand(TMenuFollowUp followUp, const QString& idText,
                                       const QString& reason) {
  if (idText.isEmpty()) return std::nullopt;
  switch (followUp) {
    case TMenuFollowUp::None:
      return std::nullopt;
    case TMenuFollowUp::Kick:
      return Rcon::kKickPlayer + idText;
    case TMenuFollowUp::PunkBusterKick: {
      int slot = 0;
      if (!PunkBusterSlot(idText, &slot)) return std::nullopt;
      return Rcon::kAntiCheatKick + QString::number(slot) + u" 0 for "_s + reason;
    }
    case TMenuFollowUp::PermanentBan:
      return Rcon::kBanPlayer + idText + Rcon::kBanForGood;
  }
  return std::nullopt;
}
