/*
 * Lets the user aim one command at the servers checked in the model. A button or menu item asks
 * what to send, a kick or ban also whom to aim at, and Run turns the answers into a TGroupAction,
 * checks its refusal, asks for confirmation and hands the action to a results window that starts
 * it. The checked servers are held by the model and read from it when needed. Dialogs, settings,
 * store and menu file come from the environment; until SetEnvironment supplies the dialogs, the
 * four commands do nothing.
 */
#include "fleet/groupactions.h"

#include "config/appsettings.h"
#include "fleet/currentserver.h"
#include "fleet/groupaction.h"
#include "fleet/groupresultsview.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "players/messagemenu.h"
#include "rcon/listreply.h"
#include "rcon/playerlist.h"
#include "rcon/protocol.h"
#include "store/playerstore.h"
#include "ui_groupactions.h"
#include "uisupport/dialogs.h"

#include <QDateTime>
#include <QMenu>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {
const QString kSayTitle = u"Say to checked servers"_s;
const QString kKickTitle = u"Kick from checked servers"_s;
const QString kBanTitle = u"Ban on checked servers"_s;
const QString kConsoleTitle = u"Run console line on checked servers"_s;

// "Viper-1 (2a2b...)", or the key alone.
QString PlayerText(const TGroupPlayer& player) {
  return player.name.isEmpty() ? player.keyHash : player.name + u" ("_s + player.keyHash + u')';
}

QString Quoted(const QString& text) {
  return u'"' + text + u'"';
}

// The players of the session's last list that have a key hash, as listed, seen `from` there.
QList<TGroupPlayer> PlayersListedOn(const TServerSession& session, const QString& from) {
  QList<TGroupPlayer> players;
  for (const TPlayerFields& fields : session.ListedPlayers())
    if (!fields.keyHash.isEmpty()) players.append({fields.keyHash, fields.ListedName(), from});
  return players;
}
}  // namespace

TGroupActions::TGroupActions(TServerFleet& fleet, TServersModel& model, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TGroupActions>()), m_fleet(fleet), m_model(model) {
  m_ui->setupUi(this);
  m_menu = new QMenu(this);
  const auto add = [this](const QString& text, const char* name, auto handler) {
    QAction* action = m_menu->addAction(text + u"..."_s);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
  };
  // These four must stay the first entries, in front of the separator, because UpdateChecked finds
  // them by position.
  add(kSayTitle, "GroupSayItem", &TGroupActions::GroupSayButtonClick);
  add(kKickTitle, "GroupKickItem", &TGroupActions::GroupKickButtonClick);
  add(kBanTitle, "GroupBanItem", &TGroupActions::GroupBanButtonClick);
  add(kConsoleTitle, "GroupConsoleItem", &TGroupActions::GroupConsoleButtonClick);
  m_menu->addSeparator();
  QAction* all = m_menu->addAction(u"Check all servers"_s);
  all->setObjectName(u"CheckAllItem"_s);
  connect(all, &QAction::triggered, this, [this] {
    for (int i = 0; i < m_fleet.Count(); ++i) m_model.SetChecked(i, true);
  });
  QAction* none = m_menu->addAction(u"Uncheck all servers"_s);
  none->setObjectName(u"UncheckAllItem"_s);
  connect(none, &QAction::triggered, this, [this] {
    for (int i = 0; i < m_fleet.Count(); ++i) m_model.SetChecked(i, false);
  });
  connect(m_ui->GroupSayButton, &QPushButton::clicked, this, &TGroupActions::GroupSayButtonClick);
  connect(m_ui->GroupKickButton, &QPushButton::clicked, this, &TGroupActions::GroupKickButtonClick);
  connect(m_ui->GroupBanButton, &QPushButton::clicked, this, &TGroupActions::GroupBanButtonClick);
  connect(m_ui->GroupConsoleButton, &QPushButton::clicked, this,
          &TGroupActions::GroupConsoleButtonClick);
  connect(&m_model, &TServersModel::CheckedChanged, this, &TGroupActions::UpdateChecked);
  // A reset replaces the model's contents, so the count is taken again. The direct call below sets
  // the state the widget starts with.
  connect(&m_model, &QAbstractItemModel::modelReset, this, &TGroupActions::UpdateChecked);
  UpdateChecked();
}

TGroupActions::~TGroupActions() = default;

void TGroupActions::SetEnvironment(TGroupEnvironment environment) {
  m_environment = std::move(environment);
}

void TGroupActions::UpdateChecked() {
  const qsizetype checked = m_model.CheckedServers().size();
  m_ui->GroupCheckedLabel->setText(checked == 0   ? u"No server checked"_s
                                   : checked == 1 ? u"1 server checked"_s
                                                  : u"%1 servers checked"_s.arg(checked));
  for (QPushButton* button : {m_ui->GroupSayButton, m_ui->GroupKickButton, m_ui->GroupBanButton,
                              m_ui->GroupConsoleButton})
    button->setEnabled(checked > 0);
  const QList<QAction*> actions = m_menu->actions();
  // Positions 0 to 3 are the four commands. The check and uncheck items behind them stay enabled,
  // so servers can be checked from this menu when none is.
  for (int i = 0; i < 4; ++i) actions[i]->setEnabled(checked > 0);
}

QWidget* TGroupActions::Window() {
  return m_environment.window ? m_environment.window : window();
}

QString TGroupActions::ConfirmationText(const QString& what) const {
  const QList<int> servers = m_model.CheckedServers();
  QStringList names;
  QStringList down;
  // One moment is used for all servers, so that their state texts agree with each other.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (int index : servers) {
    const TServerStatus& status = m_fleet.Status(index);
    names.append(status.name);
    if (!status.Up())
      down.append(status.name + u" ("_s + TServersModel::StateText(status, now) + u')');
  }
  // For alpha and beta this gives "... on 2 servers: alpha, beta?". If beta is down, the second
  // paragraph begins "1 of them is down: beta (" and goes on with its state.
  QString text = u"%1 on %2 %3: %4?"_s.arg(what)
                     .arg(servers.size())
                     .arg(servers.size() == 1 ? u"server"_s : u"servers"_s)
                     .arg(names.join(u", "_s));
  if (down.isEmpty())
    text += u"\n\nAll of them are up."_s;
  else
    text +=
        u"\n\n%1 of them %2 down: %3. A server that is offline is not contacted."_s.arg(down.size())
            .arg(down.size() == 1 ? u"is"_s : u"are"_s)
            .arg(down.join(u", "_s));
  return text;
}

void TGroupActions::GroupSayButtonClick() {
  // The click methods are public and can be called while the buttons are disabled, so they check
  // for themselves that there is a server to send to.
  if (!m_environment.dialogs || m_model.CheckedServers().isEmpty()) return;
  QString text;
  if (!m_environment.dialogs->GetText(Window(), kSayTitle, u"Message to everybody:"_s, &text))
    return;
  const int colour =
      m_environment.settings ? m_environment.settings->Integer(TAppSetting::MessageColour) : 0;
  Run(kSayTitle, u"Say "_s + Quoted(text), GroupSayCommand(Rcon::ColourPrefix(colour), text));
}

void TGroupActions::GroupKickButtonClick() {
  if (!m_environment.dialogs || m_model.CheckedServers().isEmpty()) return;
  TGroupPlayer player;
  if (!ChoosePlayer(kKickTitle, &player)) return;
  // For a key without a name this may run later, once the store has answered. Run then takes the
  // servers that are checked at that moment.
  WithName(player, [this](const TGroupPlayer& named) {
    Run(kKickTitle, u"Kick "_s + PlayerText(named), GroupKickCommand(named.keyHash, named.name));
  });
}

void TGroupActions::GroupBanButtonClick() {
  if (!m_environment.dialogs || m_model.CheckedServers().isEmpty()) return;
  TGroupPlayer player;
  if (!ChoosePlayer(kBanTitle, &player)) return;
  WithName(player, [this](const TGroupPlayer& named) { Ban(named); });
}

void TGroupActions::Ban(const TGroupPlayer& player) {
  // The reasons of the message menu, as a single ban gives the ledger its reason.
  QString reason;
  // Without reasons to offer, the question is left out and the ban goes on with an empty reason.
  // When the question is asked and returns false, the ban ends here.
  if (const QStringList reasons = BanReasons();
      !reasons.isEmpty() &&
      !m_environment.dialogs->GetItem(Window(), kBanTitle, u"Reason:"_s, reasons, false, &reason))
    return;
  // A group ban is by key and for good: the confirmation says so.
  QString what = u"Ban "_s + PlayerText(player) + u" permanently"_s;
  if (!reason.isEmpty()) what += u" for "_s + Quoted(reason);
  Run(kBanTitle, what, GroupBanCommand(player.keyHash, player.name, reason));
}

void TGroupActions::WithName(TGroupPlayer player, std::function<void(const TGroupPlayer&)> next) {
  TPlayerStore* store = m_environment.store;
  // Something that is not a key hash goes straight on as well: Run shows the refusal that the kick
  // or ban command carries for it, and the store is not searched for nothing.
  if (!player.name.isEmpty() || !store || !IsKeyHash(player.keyHash)) return next(player);
  const QString key = player.keyHash.toLower();
  store->Ask(this, &TStoreDatabase::Search, key, 1,
             [player, key, next = std::move(next)](TStoreResult<QList<TPlayerSummary>> found) {
               TGroupPlayer named = player;
               // The first hit lends its name only if its whole key matches. After a failed search
               // or without a match the name stays empty and the action still goes on.
               if (found.value && !found.value->isEmpty() &&
                   found.value->first().keyHash.compare(key, Qt::CaseInsensitive) == 0)
                 named.name = found.value->first().lastName;
               next(named);
             });
}

void TGroupActions::GroupConsoleButtonClick() {
  if (!m_environment.dialogs || m_model.CheckedServers().isEmpty()) return;
  QString line;
  if (!m_environment.dialogs->GetText(Window(), kConsoleTitle, u"Console line:"_s, &line)) return;
  Run(kConsoleTitle, u"Run "_s + Quoted(line), GroupConsoleCommand(line));
}

bool TGroupActions::ChoosePlayer(const QString& title, TGroupPlayer* player) {
  // Whoever the checked servers listed last (the current server first when it is one of
  // them), then the History tab's player, then the current server's list; each player once.
  const TCurrentServer* current = m_environment.current;
  const int currentIndex = current ? current->FleetIndex() : -1;
  QList<int> checked = m_model.CheckedServers();
  // removeAll returns how many entries it took out, so the current server moves to the front only
  // when it is checked. With 0, 2 and 5 checked and 5 current, the order becomes 5, 0, 2.
  if (checked.removeAll(currentIndex) > 0) checked.prepend(currentIndex);
  QList<TGroupPlayer> candidates;
  for (int index : std::as_const(checked))
    candidates.append(
        PlayersListedOn(m_fleet.Session(index), u"on "_s + m_fleet.Status(index).name));
  if (m_environment.players) candidates.append(m_environment.players());
  if (current && !checked.contains(currentIndex))
    candidates.append(PlayersListedOn(current->Session(), u"on "_s + current->Session().Name()));
  QList<TGroupPlayer> players;
  QSet<QString> offered;
  for (const TGroupPlayer& candidate : std::as_const(candidates)) {
    // The first candidate with a key wins, and its name and origin are the ones offered. The order
    // in which the candidates were gathered therefore decides: a checked server's entry is kept
    // over the one from the History tab. Lower case makes 2A2B... and 2a2b... the same player.
    if (offered.contains(candidate.keyHash.toLower())) continue;
    offered.insert(candidate.keyHash.toLower());
    players.append(candidate);
  }
  QStringList items;
  for (const TGroupPlayer& candidate : players)
    items.append(PlayerText(candidate) + u" - "_s + candidate.from);
  QString chosen;
  // When this returns false, the caller's player is left untouched.
  if (!m_environment.dialogs->GetItem(
          Window(), title, u"Player (choose one, or type a key hash):"_s, items, true, &chosen))
    return false;
  // The items were filled in the order of players, so a position in one list is valid in the
  // other.
  if (const qsizetype at = items.indexOf(chosen); at >= 0) {
    *player = players[at];
    return true;
  }
  // Typed: the key hash alone, checked before anything is sent; named when it is one offered.
  *player = {chosen.trimmed(), QString(), QString()};
  // A key that was not offered keeps its empty name, which is what makes WithName ask the store.
  for (const TGroupPlayer& listed : std::as_const(players))
    if (listed.keyHash.compare(player->keyHash, Qt::CaseInsensitive) == 0)
      player->name = listed.name;
  return true;
}

QStringList TGroupActions::BanReasons() const {
  if (m_environment.menuFile.isEmpty()) return {};
  TMessageMenu menu;
  QString error;
  // Only a file that was not found ends here. After other results, the items that the menu holds
  // are used.
  if (LoadMessageMenu(m_environment.menuFile, &menu, &error) == TMenuLoad::NotFound) return {};
  QStringList reasons;
  for (const TMenuItem& item : std::as_const(menu.items))
    if (item.category == TMenuCategory::BanReason) reasons.append(item.caption);
  return reasons;
}

void TGroupActions::Run(const QString& title, const QString& what, TGroupCommand command) {
  const QList<int> servers = m_model.CheckedServers();
  // Without settings the timeout is 0, and TGroupAction then starts no timer.
  const int timeoutMs =
      m_environment.settings ? m_environment.settings->Integer(TAppSetting::ProbeTimeoutMs) : 0;
  // The action is made before the question because it knows the refusal; making it sends nothing,
  // and after a refusal or a "no" it is destroyed on return. Its rows and the confirmation text
  // take the checked servers with no dialog in between, so the user is asked about the servers the
  // action holds.
  auto action = std::make_unique<TGroupAction>(m_fleet, servers, std::move(command), timeoutMs);
  // Refused before any server is asked anything, the question included.
  if (const QString refusal = action->Refusal(); !refusal.isEmpty()) {
    m_environment.dialogs->ShowError(Window(), refusal);
    return;
  }
  if (!m_environment.dialogs->AskYesNo(Window(), title, ConfirmationText(what))) return;
  // The window takes over the action and deletes itself when closed, which is why m_lastResults is
  // a QPointer. Start comes last: the constructor has connected the signals by then, so rows that
  // fail at once are shown too.
  auto* view = new TGroupResultsView(title, what, std::move(action), Window());
  m_lastResults = view;
  view->show();
  view->Start();
}
