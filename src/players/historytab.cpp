#include "players/historytab.h"

#include "base/timetext.h"
#include "store/playerstore.h"
#include "ui_historytab.h"
#include "uisupport/maincontext.h"

#include <QHeaderView>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace {
enum TColumn { kHashColumn, kNameColumn, kAddressColumn, kFirstColumn, kLastColumn };

QString TimeText(const QDateTime& time) {
  return LocalTimeText(time, TTimePrecision::Seconds);
}

QString SpanText(const QDateTime& first, const QDateTime& last) {
  return TimeText(first) + u" to "_s + TimeText(last);
}

void AppendValues(QStringList* lines, const QString& title, const QList<TSeenValue>& values) {
  lines->append(title + u" ("_s + QString::number(values.size()) + u"):"_s);
  for (const TSeenValue& value : values)
    lines->append(u"  "_s + value.value + u"  "_s + SpanText(value.firstSeen, value.lastSeen));
}
}  // namespace

THistoryTab::THistoryTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::THistoryTab>()), m_context(context) {
  m_ui->setupUi(this);
  // A key hash is read whole; the results are at most a few hundred rows, cheap to measure.
  m_ui->HistoryResultsView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_ui->HistoryResultsView->header()->setStretchLastSection(true);
  connect(m_ui->HistorySearchEdit, &QLineEdit::textChanged, this,
          &THistoryTab::HistorySearchEditChange);
  connect(m_ui->HistoryResultsView, &QTreeWidget::itemSelectionChanged, this,
          &THistoryTab::HistoryResultsViewSelect);
}

THistoryTab::~THistoryTab() = default;

bool THistoryTab::StartUp() {
  m_store = m_context.PlayerStore();
  if (!m_store) {
    m_ui->HistorySearchEdit->setEnabled(false);
    m_ui->HistoryStatusLabel->setText(u"No player store is open."_s);
    return true;
  }
  return true;
}

void THistoryTab::showEvent(QShowEvent* event) {
  TTabPage::showEvent(event);
  // What the store learnt since the page was last shown.
  if (!event->spontaneous()) Search(m_ui->HistorySearchEdit->text());
}

void THistoryTab::ShowPlayer(const QString& keyHash, const QString& name) {
  m_select = keyHash;
  const QString text = keyHash.isEmpty() ? name : keyHash;
  // Setting the same text again changes nothing, so search anyway.
  if (m_ui->HistorySearchEdit->text() == text)
    Search(text);
  else
    m_ui->HistorySearchEdit->setText(text);
}

void THistoryTab::HistorySearchEditChange(const QString& text) {
  Search(text);
}

void THistoryTab::Search(const QString&) {
  if (!m_store) return;
  if (m_searching) {
    m_searchAgain = true;
    return;
  }
  m_searchAgain = false;
  m_searching = true;
  m_store->Ask(this, &TStoreDatabase::Search, m_ui->HistorySearchEdit->text().trimmed(),
               kDefaultSearchLimit,
               [this](TStoreResult<QList<TPlayerSummary>> found) { OnSearchDone(found); });
}

void THistoryTab::OnSearchDone(const TStoreResult<QList<TPlayerSummary>>& found) {
  m_searching = false;
  if (!found.value) {
    if (m_searchAgain) Search(QString());
    return ShowFailure(found.error);
  }
  // The text moved on meanwhile: only its newest state is worth showing.
  if (m_searchAgain) return Search(QString());
  const QList<TPlayerSummary>& players = *found.value;
  const QString selected = m_select.isEmpty() && m_ui->HistoryResultsView->currentItem()
                               ? m_ui->HistoryResultsView->currentItem()->text(kHashColumn)
                               : m_select;
  m_select.clear();
  const QSignalBlocker blocker(m_ui->HistoryResultsView);
  m_ui->HistoryResultsView->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(players.size());
  QTreeWidgetItem* current = nullptr;
  for (const TPlayerSummary& player : players) {
    auto* item =
        new QTreeWidgetItem(QStringList{player.keyHash, player.lastName, player.lastAddress,
                                        TimeText(player.firstSeen), TimeText(player.lastSeen)});
    if (player.keyHash == selected) current = item;
    items.append(item);
  }
  m_ui->HistoryResultsView->addTopLevelItems(items);
  m_ui->HistoryStatusLabel->setText(
      players.size() == 1 ? u"1 player"_s : QString::number(players.size()) + u" players"_s);
  if (current) m_ui->HistoryResultsView->setCurrentItem(current);
  HistoryResultsViewSelect();
}

TCommandNote THistoryTab::SelectedPlayer() const {
  const QTreeWidgetItem* item = m_ui->HistoryResultsView->currentItem();
  if (!item || !item->isSelected()) return {};
  return {item->text(kHashColumn), item->text(kNameColumn), QString()};
}

void THistoryTab::HistoryResultsViewSelect() {
  m_detailsQuery = std::make_unique<QObject>();
  const QTreeWidgetItem* item = m_ui->HistoryResultsView->currentItem();
  if (!item || !item->isSelected() || !m_store) {
    m_ui->HistoryDetailsText->clear();
    return;
  }
  m_store->Ask(m_detailsQuery.get(), &TStoreDatabase::Details, item->text(kHashColumn),
               [this](TStoreResult<TPlayerDetails> details) {
                 if (!details.value) return ShowFailure(details.error);
                 m_ui->HistoryDetailsText->setPlainText(DetailsText(
                     *details.value,
                     [this](const QString& address) { return m_context.ServerNameOf(address); }));
               });
}

void THistoryTab::ShowFailure(const QString& reason) {
  // A refusal by a team's store is its own line; anything else is the store being away.
  m_ui->HistoryStatusLabel->setText(IsStoreRefusal(reason) ? reason
                                                           : TPlayerStore::UnavailableText(reason));
}

QString THistoryTab::DetailsText(const TPlayerDetails& details,
                                 const std::function<QString(const QString&)>& serverName) {
  const auto server = [&](const QString& address) {
    return serverName ? serverName(address) : address;
  };
  if (!details.found) return u"The store knows nothing of this key hash."_s;
  QStringList lines;
  lines.append(u"Key hash: "_s + details.summary.keyHash);
  lines.append(u"Seen: "_s + SpanText(details.summary.firstSeen, details.summary.lastSeen));
  AppendValues(&lines, u"Names"_s, details.names);
  AppendValues(&lines, u"Addresses"_s, details.addresses);
  QList<TSeenValue> servers = details.servers;
  for (TSeenValue& seen : servers) seen.value = server(seen.value);
  AppendValues(&lines, u"Servers"_s, servers);
  lines.append(u"Sessions ("_s + QString::number(details.sessions.size()) + u"):"_s);
  for (const TPlayerSession& session : details.sessions)
    lines.append(u"  "_s + server(session.server) + u"  "_s +
                 SpanText(session.started, session.ended));
  lines.append(u"Audit ("_s + QString::number(details.audit.size()) + u"):"_s);
  for (const TAuditEntry& entry : details.audit)
    lines.append(u"  "_s + TimeText(entry.at) + u"  "_s + server(entry.server) + u"  "_s +
                 entry.operatorName + u": "_s + entry.command + u"  -> "_s +
                 (entry.result.isEmpty() ? u"(empty reply)"_s : entry.result));
  lines.append(u"Bans ("_s + QString::number(details.ledger.size()) + u"):"_s);
  for (const TBanLedgerEntry& entry : details.ledger) {
    const TBanRecord& ban = entry.ban;
    QString line = u"  "_s + TimeText(ban.at) + u"  "_s + server(ban.server) + u"  "_s + ban.kind +
                   u" by "_s + ban.operatorName +
                   (ban.reason.isEmpty() ? QString() : u", reason: "_s + ban.reason);
    line += entry.closedAt.isValid()
                ? u"; lifted "_s + TimeText(entry.closedAt) + u" by "_s + entry.closedBy
                : u"; open"_s;
    lines.append(line);
  }
  return lines.join(u'\n');
}
