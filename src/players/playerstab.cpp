/*
 * Shows the server's players and turns the selected row into kicks, bans, screenshots, messages
 * and fleet bans. The direct actions read the ID from the row, send a command and, only when that
 * succeeds, write their log line; kicks and bans also take the row off the list. A kick or ban
 * chosen from the message menu sends its chat text first and acts after a pause, so it remembers
 * the player and checks the slot again before the second command. The constructor builds and
 * connects the widgets, while StartUp fills the message menu and takes the store's identity, which
 * decides what fleet bans are offered.
 */
#include "players/playerstab.h"

#include "config/appsettings.h"
#include "players/fleetbanchoice.h"
#include "players/playerrow.h"
#include "rcon/protocol.h"
#include "store/playerstore.h"
#include "ui_playerstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbinding.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString kMessage = u"Message"_s;

// Shows the caption as it is: a '&' is a character, not a keyboard accelerator.
QString MenuText(const QString& caption) {
  QString text = caption;
  return text.replace(u'&', u"&&"_s);
}

// Restores the cursor however the build ends.
struct TBusyCursor {
  TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so each set needs exactly one restore; a copy would
  // restore twice.
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Alternating row colours from the palette; the selected row stands out in a darker shade.
class TPlayerRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Draws the whole row without calling the base class, so whatever a row should show has to be
  // painted here. Selection is tested first and therefore wins over the alternating colour: rows
  // 0, 2 and 4 get Midlight, the others keep Base.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    QColor background = palette.color(QPalette::Base);
    QColor text = palette.color(QPalette::Text);
    if (selected) {
      background = palette.color(QPalette::Dark);
      text = palette.color(QPalette::HighlightedText);
    } else if (index.row() % 2 == 0) {
      background = palette.color(QPalette::Midlight);
    }
    painter->fillRect(option.rect, background);
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data().toString());
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Fixed height, never smaller than the font so no row is clipped; wide enough to scroll to
    // the end of the key hash.
    return {option.fontMetrics.horizontalAdvance(index.data().toString()) + 4,
            qMax(TPlayersTab::kRowHeight, option.fontMetrics.height())};
  }
};
}  // namespace

TPlayersTab::TPlayersTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::TPlayersTab>()), m_context(context) {
  m_ui->setupUi(this);
  // A view does not take ownership of its delegate, so the list box is made its parent to free it.
  m_ui->PlayersListBox->setItemDelegate(new TPlayerRowDelegate(m_ui->PlayersListBox));
  // Mouse events of a scrolling view arrive at its viewport, so a filter on the list box itself
  // would not see the clicks on rows.
  m_ui->PlayersListBox->viewport()->installEventFilter(this);
  m_mainMenu = new QMenu(this);
  m_mainMenu->setObjectName(u"mainMenu"_s);
  connect(m_mainMenu, &QMenu::aboutToShow, this, &TPlayersTab::mainMenuPopup);
  m_ui->PlayersListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_ui->PlayersListBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) {
            // A scrolling view reports this position in viewport coordinates, so it is the
            // viewport that maps it to the screen.
            m_mainMenu->popup(m_ui->PlayersListBox->viewport()->mapToGlobal(position));
          });
  connect(m_ui->RefreshPlayersButton, &QPushButton::clicked, this,
          &TPlayersTab::RefreshPlayersButtonClick);
  connect(m_ui->KickButton, &QPushButton::clicked, this, &TPlayersTab::KickButtonClick);
  connect(m_ui->TempBanButton, &QPushButton::clicked, this, &TPlayersTab::TempBanButtonClick);
  connect(m_ui->BanButton, &QPushButton::clicked, this, &TPlayersTab::BanButtonClick);
  connect(m_ui->ScreenshotButton, &QPushButton::clicked, this, &TPlayersTab::ScreenshotButtonClick);
  m_fleetBanMenu = new QMenu(this);
  m_fleetBanMenu->setObjectName(u"FleetBanMenu"_s);
  connect(m_fleetBanMenu, &QMenu::aboutToShow, this, &TPlayersTab::FillFleetBanMenu);
  m_ui->FleetBanButton->setMenu(m_fleetBanMenu);
  // Kept because ShowIdentity replaces the tip with the reason for a refusal and has to put this
  // one back when the right is there again.
  m_fleetBanTip = m_ui->FleetBanButton->toolTip();
  BindServerList(m_context, TListKind::Players, u"Refreshing player list..."_s,
                 m_ui->PlayersListBox, m_ui->RefreshPlayersButton, [](const QStringList& lines) {
                   // Pairing has to come before sorting: the sort reads the ID at the start of a
                   // row, and a key-hash line on its own would sort last, away from its player.
                   QStringList rows = PairPlayerLines(lines);
                   SortPlayerRows(rows);
                   return rows;
                 });
}

// Defined here, where Ui::TPlayersTab is a complete type, as the unique_ptr needs that to delete
// it.
TPlayersTab::~TPlayersTab() = default;

TListBox* TPlayersTab::PlayersListBox() const {
  return m_ui->PlayersListBox;
}

// Rows without a readable name are left out, so a position in this list is not a row number of the
// list box.
QStringList TPlayersTab::PlayerNames() const {
  QStringList names;
  for (const QString& row : m_ui->PlayersListBox->Rows().Rows()) {
    const QString name = CompletionNameOfRow(row);
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

TCommandNote TPlayersTab::ListedPlayer(int id) const {
  for (const QString& row : m_ui->PlayersListBox->Rows().Rows()) {
    bool ok = false;
    // ok is tested as well because toInt gives 0 for text that is no number, and a damaged row
    // would otherwise pass for player 0.
    if (PlayerIdOfRow(row).trimmed().toInt(&ok) == id && ok)
      return {KeyHashOfRow(row), PlayerNameOfRow(row), QString()};
  }
  return {};
}

void TPlayersTab::RefreshPlayerList() {
  m_context.SendCommand(Rcon::kListPlayers);
}

void TPlayersTab::RefreshPlayersButtonClick() {
  RefreshPlayerList();
}

// Writes the log line itself when there is no ID, so callers just return on an empty result. A
// damaged row gives the same message as no selection. The text keeps its leading blank, " 7" for
// player 7, and goes into commands that way.
QString TPlayersTab::GetPlayerID() {
  const int selected = m_ui->PlayersListBox->ItemIndex();
  const QString idText =
      selected < 0 ? QString() : PlayerIdOfRow(m_ui->PlayersListBox->Row(selected));
  if (idText.isEmpty()) m_context.AppendLog(u"No player selected"_s);
  return idText;
}

// Logs only when nothing is selected; a selected row whose name cannot be read gives an empty name
// without a word.
QString TPlayersTab::GetPlayerName() {
  const int selected = m_ui->PlayersListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(u"No Player selected"_s);
    return QString();
  }
  return PlayerNameOfRow(m_ui->PlayersListBox->Row(selected));
}

// A negative row is accepted and ignored, so the result of FindRowOfId can be passed straight in.
// Whether the row is selected is asked before the removal, since afterwards the same index may
// mean another player; a selection elsewhere is not cleared here.
void TPlayersTab::RemoveRow(int row) {
  if (row < 0) return;
  const bool selected = m_ui->PlayersListBox->ItemIndex() == row;
  m_ui->PlayersListBox->Rows().RemoveRowAt(row);
  if (selected) m_ui->PlayersListBox->SetItemIndex(-1);
}

void TPlayersTab::RemoveSelectedRow() {
  RemoveRow(m_ui->PlayersListBox->ItemIndex());
  m_ui->PlayersListBox->SetItemIndex(-1);
}

// Compares the texts exactly, so idText has to come from PlayerIdOfRow too: "7" would not find the
// row that gives " 7". The result is -1 when no row has the ID.
int TPlayersTab::FindRowOfId(const QString& idText) const {
  for (int row = 0; row < m_ui->PlayersListBox->Count(); ++row)
    if (PlayerIdOfRow(m_ui->PlayersListBox->Row(row)) == idText) return row;
  return -1;
}

// Reports a bad ID in a dialog, so callers only have to return. For " 7" the slot is 8, as the
// anti-cheat commands count from 1.
bool TPlayersTab::ReadSlot(const QString& idText, int* slot) {
  if (PunkBusterSlot(idText, slot)) return true;
  m_context.Dialogs().ShowError(window(), u'\'' + idText + u"' is not a valid integer value."_s);
  return false;
}

// The row goes only after the command was sent; on a failure the player stays listed and selected
// for another try.
void TPlayersTab::kickplayer() {
  const QString id = GetPlayerID();
  if (id.isEmpty()) return;
  if (!m_context.SendCommand(Rcon::kKickPlayer + id)) return;
  m_context.AppendLog(u"Player ID "_s + id + u" has been kicked..."_s);
  RemoveSelectedRow();
}

void TPlayersTab::PBKickplayer(const QString& reason) {
  const QString id = GetPlayerID();
  int slot = 0;
  // The empty ID is tested first, so that ReadSlot does not open a dialog on top of the line
  // GetPlayerID has just logged.
  if (id.isEmpty() || !ReadSlot(id, &slot)) return;
  if (!m_context.SendCommand(Rcon::kAntiCheatKick + QString::number(slot) + u" 0 for "_s + reason))
    return;
  m_context.AppendLog(u"Player ID "_s + id + u" has been kicked..."_s);
  RemoveSelectedRow();
}

void TPlayersTab::TempBanButtonClick() {
  const QString id = GetPlayerID();
  if (id.isEmpty()) return;
  if (!m_context.SendCommand(Rcon::kBanPlayer + id + Rcon::kBanForRound)) return;
  // id is a copy, so the log line below still names the player after his row and the selection are
  // gone.
  RemoveSelectedRow();
  m_context.AppendLog(u"Player ID "_s + id + u" has been banned for the rest of the round..."_s);
}

void TPlayersTab::BanPlayer() {
  const QString id = GetPlayerID();
  if (id.isEmpty()) return;
  if (!m_context.SendCommand(Rcon::kBanPlayer + id + Rcon::kBanForGood)) return;
  RemoveSelectedRow();
  m_context.AppendLog(u"Player ID "_s + id + u" has been permanently banned..."_s);
}

void TPlayersTab::ScreenshotButtonClick() {
  const QString id = GetPlayerID();
  int slot = 0;
  if (id.isEmpty() || !ReadSlot(id, &slot)) return;
  if (!m_context.SendCommand(Rcon::kAntiCheatScreenshot + QString::number(slot))) return;
  m_context.AppendLog(u"Screenshot of "_s + id + u" has been taken..."_s);
}

// Scopes follow the server connected to now, so the menu is made each time it opens.
void TPlayersTab::FillFleetBanMenu() {
  m_fleetBanMenu->clear();
  const QList<TSavedConnection> saved = TSavedConnections(m_context.Settings().Ini()).List();
  for (const TFleetBanScopeChoice& scope : FleetBanScopes(saved, m_context.ServerAddress())) {
    QMenu* durations = m_fleetBanMenu->addMenu(scope.caption);
    // A QMenu hides the tool tips of its actions unless told otherwise, and the tip set below is
    // what explains a disabled duration.
    durations->setToolTipsVisible(true);
    for (const TFleetBanDurationChoice& duration : FleetBanDurations()) {
      QAction* action = durations->addAction(duration.caption);
      // A duration over the limit stays visible but disabled, so the operator can see that it
      // exists and who may use it.
      if (!m_identity.MayBanFor(duration.seconds)) {
        action->setEnabled(false);
        action->setToolTip(m_identity.NeedsText(TTeamAction::LongFleetBan) +
                           u": a moderator may ban for at most "_s +
                           BanLimitText(m_identity.moderatorBanLimitSeconds));
      }
      // Scope and seconds are captured by value, because the loop variables are gone by the time
      // the action is triggered.
      connect(action, &QAction::triggered, this,
              [this, scope = scope.scope, seconds = duration.seconds] {
                FleetBanPlayer(scope, seconds);
              });
    }
  }
}

// Called by StartUp and again on every IdentityChanged. The identity is stored as well as shown,
// because FillFleetBanMenu reads its limit each time the menu opens.
void TPlayersTab::ShowIdentity(const TStoreIdentity& identity) {
  m_identity = identity;
  const bool may = identity.May(TTeamAction::FleetBan);
  m_ui->FleetBanButton->setEnabled(may);
  m_ui->FleetBanButton->setToolTip(may ? m_fleetBanTip : identity.NeedsText(TTeamAction::FleetBan));
}

// Asks the store to record the ban and, without waiting for the answer, acts on the connected
// server too. Zero seconds means for good and leads to BanPlayer; a limit such as 3600 leads to
// kickplayer. Without a key hash or a store it stops before doing either, since the record is kept
// by key hash.
void TPlayersTab::FleetBanPlayer(const QString& scope, qint64 seconds) {
  const int selected = m_ui->PlayersListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(u"No player selected"_s);
    return;
  }
  const QString row = m_ui->PlayersListBox->Row(selected);
  const QString idText = PlayerIdOfRow(row);
  const QString keyHash = KeyHashOfRow(row);
  TPlayerStore* store = m_context.PlayerStore();
  if (keyHash.isEmpty() || !store) {
    m_context.AppendLog(keyHash.isEmpty()
                            ? u"Player ID "_s + idText + u" has no key hash, no fleet ban made..."_s
                            : u"No player store, no fleet ban made..."_s);
    return;
  }
  TFleetBan ban;
  ban.keyHash = keyHash;
  ban.scope = scope;
  ban.operatorName = OperatorOrLoginName(m_context.Settings().Text(TAppSetting::OperatorName));
  ban.durationSeconds = seconds;
  // The answer comes later, when the kick or ban below may already have removed the row, so the ID
  // text is captured by value instead of being read again.
  store->Ask(this, &TStoreDatabase::AddFleetBan, ban, [this, idText](auto result) {
    // A refusal by the team store is its own clear line.
    m_context.AppendLog(
        result.value
            ? u"Player ID "_s + idText + u" has been fleet banned ("_s + result.value->scope +
                  u", "_s +
                  (result.value->Permanent()
                       ? u"permanent"_s
                       : u"until "_s + result.value->expiresAt.toString(Qt::ISODate)) +
                  u")..."_s
            : (IsStoreRefusal(result.error) ? result.error
                                            : u"Fleet ban not recorded: "_s + result.error));
  });
  // The server itself: a ban for good, or a kick for one that ends.
  if (seconds == 0)
    BanPlayer();
  else
    kickplayer();
}

void TPlayersTab::PlayerHistoryClick() {
  const int selected = m_ui->PlayersListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(u"No player selected"_s);
    return;
  }
  const QString row = m_ui->PlayersListBox->Row(selected);
  // A player listed without a key hash is still passed on; the signal then carries only the name.
  Q_EMIT PlayerHistoryRequested(KeyHashOfRow(row), PlayerNameOfRow(row));
}

void TPlayersTab::KickButtonClick() {
  kickplayer();
}

void TPlayersTab::BanButtonClick() {
  BanPlayer();
}

// Moves the selection to the row under a right click, so the entries of the context menu act on
// the player pointed at. A click below the last row gives an invalid index and clears the
// selection, which leaves the player entries of the menu disabled.
void TPlayersTab::PlayersListBoxMouseDown(Qt::MouseButton button, const QPoint& position) {
  if (button != Qt::RightButton) return;
  const QModelIndex index = m_ui->PlayersListBox->indexAt(position);
  m_ui->PlayersListBox->SetItemIndex(index.isValid() ? index.row() : -1);
}

bool TPlayersTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_ui->PlayersListBox->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    PlayersListBoxMouseDown(mouse->button(), mouse->position().toPoint());
    // The right button selects exactly what the handler chose, nothing else.
    if (mouse->button() == Qt::RightButton) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Gives false only when the menu file is missing. A menu that failed to load is reported in a
// dialog, and the tab goes on with the items that could be built.
bool TPlayersTab::StartUp() {
  if (TPlayerStore* store = m_context.PlayerStore()) {
    connect(store, &TPlayerStore::IdentityChanged, this, &TPlayersTab::ShowIdentity);
    ShowIdentity(store->Identity());
  }
  QString error;
  const TMenuLoad menu = CreateMenuFromXMLFile(
      QDir(m_context.Folders().programFolder).absoluteFilePath(kMenuFile.toString()), &error);
  if (menu == TMenuLoad::NotFound) {
    m_context.Dialogs().ShowError(window(), error);
    return false;
  }
  if (menu == TMenuLoad::Failed) m_context.Dialogs().ShowError(window(), error + u'.');
  return true;
}

// Rebuilds the context menu from the file. A failed load still replaces it with whatever
// LoadMessageMenu could build, whereas a missing file returns before the clear and leaves the
// present menu as it is.
TMenuLoad TPlayersTab::CreateMenuFromXMLFile(const QString& path, QString* error) {
  TMessageMenu menu;
  const TMenuLoad result = LoadMessageMenu(path, &menu, error);
  if (result == TMenuLoad::NotFound) return result;
  const TBusyCursor busy;
  m_mainMenu->clear();
  // Parents come before their children, so one pass builds the whole tree without recursion.
  QList<QMenu*> submenus(menu.items.size(), nullptr);
  QList<int> depths(menu.items.size(), 0);
  for (qsizetype index = 0; index < menu.items.size(); ++index) {
    const TMenuItem& item = menu.items[index];
    QMenu* into = item.parent < 0 ? m_mainMenu : submenus[item.parent];
    // Below a separator, or below the deepest submenu built.
    if (!into) continue;
    // Depth counts from 1 at the top level, and the parent's value is already final because
    // parents come first.
    depths[index] = item.parent < 0 ? 1 : depths[item.parent] + 1;
    if (item.IsSeparator()) {
      into->addSeparator();
      continue;
    }
    // An item with children becomes a submenu only above the depth limit. At the limit it is added
    // as a plain action and its submenus slot stays null, so its children, and theirs in turn, are
    // skipped by the check for a null parent.
    if (!item.children.isEmpty() && depths[index] < kMaxMenuDepth) {
      submenus[index] = into->addMenu(MenuText(item.caption));
      continue;
    }
    QAction* action = into->addAction(MenuText(item.caption));
    // The entry is shown but gets no handler, so choosing it does nothing; a top-level entry
    // without children ends up like this.
    if (item.category == TMenuCategory::None) continue;
    connect(action, &QAction::triggered, this,
            [this, category = item.category, caption = item.caption] {
              MenuItemClick(category, caption);
            });
  }
  // Ours, after the file's entries, which stay as they are.
  m_mainMenu->addSeparator();
  QAction* history = m_mainMenu->addAction(u"Player History"_s);
  history->setObjectName(u"PlayerHistoryItem"_s);
  connect(history, &QAction::triggered, this, &TPlayersTab::PlayerHistoryClick);
  return result;
}

void TPlayersTab::mainMenuPopup() {
  const bool selected = m_ui->PlayersListBox->ItemIndex() >= 0;
  const QList<QAction*> categories = m_mainMenu->actions();
  // Starts at 1 so that the first entry, the server messages, can be used without a selected
  // player. With four categories, indices 1 to 3, the separator at 4 and Player History at 5
  // follow the selection. In a menu without file entries the separator takes index 0 and Player
  // History still follows it.
  for (qsizetype i = 1; i < categories.size(); ++i) categories[i]->setEnabled(selected);
}

// Read from the settings for each message, so a changed colour applies from the next one on.
QString TPlayersTab::ColourPrefixNow() const {
  return Rcon::ColourPrefix(m_context.Settings().Integer(TAppSetting::MessageColour));
}

void TPlayersTab::MenuItemClick(TMenuCategory category, const QString& caption) {
  switch (category) {
    case TMenuCategory::None:
      // Not reached from the menu, because CreateMenuFromXMLFile connects no handler for such
      // items.
      return;
    case TMenuCategory::ServerMessage:
      return WarnServer(caption);
    case TMenuCategory::PlayerWarning:
      return WarnPlayer(caption);
    case TMenuCategory::KickReason:
      return KickplayerMessage(caption);
    case TMenuCategory::BanReason:
      return BanPlayerMessage(caption);
  }
}

void TPlayersTab::WarnServer(const QString& caption) {
  const TMenuAction action =
      MenuAction(TMenuCategory::ServerMessage, caption, ColourPrefixNow(), QString(), false);
  // The log line is written only when the chat command was sent, so the log does not claim a
  // message nobody could read.
  if (m_context.SendCommandOf(kMessage, action.chatCommand)) m_context.AppendLog(action.logLine);
}

void TPlayersTab::WarnPlayer(const QString& caption) {
  const int selected = m_ui->PlayersListBox->ItemIndex();
  // The key hash goes into the note beside the name, so the command can be tied to a player and
  // not just to a name that others may use.
  const QString keyHash =
      selected < 0 ? QString() : KeyHashOfRow(m_ui->PlayersListBox->Row(selected));
  const QString name = GetPlayerName();
  const TMenuAction action =
      MenuAction(TMenuCategory::PlayerWarning, caption, ColourPrefixNow(), name, false);
  if (!m_context.SendCommandOf(kMessage, action.chatCommand, {keyHash, name, QString()})) return;
  m_context.AppendLog(action.logLine);
}

void TPlayersTab::KickplayerMessage(const QString& caption) {
  PauseThenFollowUp(TMenuCategory::KickReason, caption);
}

void TPlayersTab::BanPlayerMessage(const QString& caption) {
  PauseThenFollowUp(TMenuCategory::BanReason, caption);
}

// Sends the chat text and, if that worked, starts a timer for the kick or ban itself. ID, key hash
// and name are copied into the timer's function, since the list may be refreshed or the selection
// moved before it fires. The tab is the timer's context, so nothing fires once the tab is
// destroyed.
void TPlayersTab::PauseThenFollowUp(TMenuCategory category, const QString& caption) {
  // The player is the one selected now, whatever the list shows when the pause is over.
  const int selected = m_ui->PlayersListBox->ItemIndex();
  const QString row = selected < 0 ? QString() : m_ui->PlayersListBox->Row(selected);
  const QString idText = PlayerIdOfRow(row);
  const QString keyHash = KeyHashOfRow(row);
  const QString name = GetPlayerName();
  // Only chatCommand is used from this action. Its followUp is ignored, so the false passed here
  // does not decide the kind of kick; the timer's function does.
  const TMenuAction action = MenuAction(category, caption, ColourPrefixNow(), name, false);
  if (!m_context.SendCommandOf(kMessage, action.chatCommand, {keyHash, name, QString()})) return;
  // The player gets a moment to read why; the window stays live meanwhile.
  QTimer::singleShot(m_kickPauseMs, this, [this, category, caption, idText, keyHash, name] {
    // Only kick and ban reasons come through here, so whatever is not a kick is a ban for good.
    TMenuFollowUp followUp = TMenuFollowUp::PermanentBan;
    if (category == TMenuCategory::KickReason) {
      // The option as it is now, not as it was when the entry was chosen.
      followUp = m_context.Settings().Flag(TAppSetting::PunkbusterKicks)
                     ? TMenuFollowUp::PunkBusterKick
                     : TMenuFollowUp::Kick;
    }
    FollowUp(followUp, caption, idText, keyHash, name);
  });
}

// Works on the player remembered when the entry was chosen and does not look at the present
// selection. The checks run from cheap to final: an ID at all, the same key hash in that slot, a
// readable slot number, and only then the command.
void TPlayersTab::FollowUp(TMenuFollowUp followUp, const QString& reason, const QString& idText,
                           const QString& keyHash, const QString& name) {
  if (idText.isEmpty()) {
    m_context.AppendLog(u"No player selected"_s);
    return;
  }
  // May be -1 when the list no longer shows the ID. No other key hash contradicts the remembered
  // one then, so the command is still sent, and RemoveRow ignores the -1.
  const int row = FindRowOfId(idText);
  // Someone else took the slot during the pause.
  if (row >= 0 && KeyHashOfRow(m_ui->PlayersListBox->Row(row)) != keyHash) {
    m_context.AppendLog(u"Player ID "_s + idText + u" has changed, nothing sent..."_s);
    return;
  }
  int slot = 0;
  // Read here for the error dialog alone; FollowUpCommand works the slot out again from idText and
  // would only return nothing.
  if (followUp == TMenuFollowUp::PunkBusterKick && !ReadSlot(idText, &slot)) return;
  const std::optional<QString> command = FollowUpCommand(followUp, idText, reason);
  if (!command) return;
  // The ledger keeps the menu entry's caption as the ban's reason.
  if (!m_context.SendCommandOf(
          u"Reason"_s, *command,
          {keyHash, name, followUp == TMenuFollowUp::PermanentBan ? reason : QString()}))
    return;
  if (followUp == TMenuFollowUp::PermanentBan) {
    RemoveRow(row);
    m_context.AppendLog(u"Player ID "_s + idText + u" has been permanently banned..."_s);
  } else {
    m_context.AppendLog(u"Player ID "_s + idText + u" has been kicked..."_s);
    RemoveRow(row);
  }
}
