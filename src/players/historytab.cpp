/*
 * Searches the player store and shows one player's record as text, as a heat map of hours and as a
 * timeline of sessions. The path is asynchronous: the search text leads to a query, its answer
 * rebuilds the result list, the selected row leads to a second query, and that answer fills the
 * detail views. At most one search runs at a time, with later changes folded into one repeat,
 * while a details query is dropped as soon as the selection changes. Without a store the page
 * stays empty and neither query is sent.
 */
#include "players/historytab.h"

#include "base/timetext.h"
#include "store/playerstore.h"
#include "ui_historytab.h"
#include "uisupport/chart.h"
#include "uisupport/heatmap.h"
#include "uisupport/maincontext.h"

#include <QHeaderView>
#include <QLocale>
#include <QShowEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// The order must match the texts given to each row in OnSearchDone, since the hash and name are
// read back from the tree by these numbers.
enum TColumn { kHashColumn, kNameColumn, kAddressColumn, kFirstColumn, kLastColumn };

QString TimeText(const QDateTime& time) {
  return LocalTimeText(time, TTimePrecision::Seconds);
}

QString SpanText(const QDateTime& first, const QDateTime& last) {
  return TimeText(first) + u" to "_s + TimeText(last);
}

QString DayName(int day) {
  // Days count from 0 here but from 1 (Monday) in QLocale, so 0 gives "Mon". The C locale keeps
  // the names English on every system.
  return QLocale::c().dayName(day + 1, QLocale::ShortFormat);
}

// The count is part of the heading, so an empty list still shows its title with "(0)".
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
  QStringList days;
  QStringList hours;
  for (int day = 0; day < 7; ++day) days.append(DayName(day));
  for (int hour = 0; hour < 24; ++hour) hours.append(u"%1"_s.arg(hour, 2, 10, QChar(u'0')));
  m_ui->HistoryHeatMap->SetLabels(days, hours, 3);
  // The hour wraps at midnight: 23 is described as "23:00-00:00".
  m_ui->HistoryHeatMap->SetDescribe([](int day, int hour, double minutes) {
    return u"%1 %2:00-%3:00: %4"_s.arg(DayName(day))
        .arg(hour, 2, 10, QChar(u'0'))
        .arg((hour + 1) % 24, 2, 10, QChar(u'0'))
        .arg(MinutesText(minutes));
  });
  TChart& timeline = *m_ui->HistoryTimeline;
  timeline.SetLegendVisible(false);
  timeline.SetZoomable(true);
  // A negative time or a point without text hides the tip; otherwise a tip from an earlier point
  // would stay up.
  connect(&timeline, &TChart::Pointed, this, [this](qint64 atMs, double row, const QPoint& at) {
    const QString text = atMs < 0 ? QString() : SessionText(atMs, row);
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(at, text, m_ui->HistoryTimeline);
  });
  m_ui->HistoryDetailsSplitter->setStretchFactor(0, 2);
  m_ui->HistoryDetailsSplitter->setStretchFactor(1, 3);
  // Gives the heat map and timeline their empty state before there is any answer to show.
  ShowPlayTime({});
}

THistoryTab::~THistoryTab() = default;

// A missing store disables the search box but is no reason to stop the start-up, so both paths
// return true. The null m_store is what Search and HistoryResultsViewSelect test later.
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
  // Noted before the text changes, because setText runs Search through the change signal.
  // OnSearchDone uses it to pick the row, so a caller can jump to a player who was not in the
  // list.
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

// The argument is ignored and the text is read from the search box, so a repeated search uses what
// stands there now. If "a", "ab" and "abc" are typed while the first query runs, the later two
// only set the flag, and one more query asks for "abc".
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
  // Must come before the calls to Search below, which would otherwise only set the flag again and
  // never send a query.
  m_searching = false;
  if (!found.value) {
    // The repeat is started even after a failure; the failure stays on the status line until the
    // new answer replaces it.
    if (m_searchAgain) Search(QString());
    return ShowFailure(found.error);
  }
  // The text moved on meanwhile: only its newest state is worth showing.
  if (m_searchAgain) return Search(QString());
  const QList<TPlayerSummary>& players = *found.value;
  // A hash requested by ShowPlayer wins; otherwise the current row's hash is carried over, so a
  // refresh keeps the user's place. It has to be copied before clear() deletes the items.
  const QString selected = m_select.isEmpty() && m_ui->HistoryResultsView->currentItem()
                               ? m_ui->HistoryResultsView->currentItem()->text(kHashColumn)
                               : m_select;
  m_select.clear();
  // Clearing and selecting would each signal a change of selection and start details queries of
  // their own. With the signals blocked, the single call at the end does this once for the final
  // state.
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
  // The tree takes ownership of the items here; adding them in one go is cheaper than row by row.
  m_ui->HistoryResultsView->addTopLevelItems(items);
  m_ui->HistoryStatusLabel->setText(
      players.size() == 1 ? u"1 player"_s : QString::number(players.size()) + u" players"_s);
  if (current) m_ui->HistoryResultsView->setCurrentItem(current);
  // Called even when no row was matched: there is then no current item, and the details of the
  // former player are cleared.
  HistoryResultsViewSelect();
}

TCommandNote THistoryTab::SelectedPlayer() const {
  const QTreeWidgetItem* item = m_ui->HistoryResultsView->currentItem();
  // A row can stay current after it has been deselected, so being current is not enough; an empty
  // note then means that no player is chosen.
  if (!item || !item->isSelected()) return {};
  return {item->text(kHashColumn), item->text(kNameColumn), QString()};
}

void THistoryTab::HistoryResultsViewSelect() {
  // Replacing the context object cancels delivery of an older answer, so details of a player
  // selected earlier cannot overwrite those of the present one.
  m_detailsQuery = std::make_unique<QObject>();
  const QTreeWidgetItem* item = m_ui->HistoryResultsView->currentItem();
  if (!item || !item->isSelected() || !m_store) {
    m_ui->HistoryDetailsText->clear();
    ShowPlayTime({});
    return;
  }
  // The hash identifies the player; the name shown in the row is only the last one seen and is not
  // used for the lookup.
  m_store->Ask(m_detailsQuery.get(), &TStoreDatabase::Details, item->text(kHashColumn),
               [this](TStoreResult<TPlayerDetails> details) {
                 if (!details.value) return ShowFailure(details.error);
                 m_ui->HistoryDetailsText->setPlainText(DetailsText(
                     *details.value,
                     [this](const QString& address) { return m_context.ServerNameOf(address); }));
                 ShowPlayTime(details.value->sessions);
               });
}

// Feeds both views from the same sessions. An empty list is valid and gives an empty chart.
void THistoryTab::ShowPlayTime(const QList<TPlayerSession>& sessions) {
  const TWeekHours minutes = WeekHourMinutes(sessions);
  QList<QList<double>> cells;
  for (const auto& day : minutes) cells.append(QList<double>(day.cbegin(), day.cend()));
  m_ui->HistoryHeatMap->SetValues(cells);
  // Kept as a member because SessionText looks the pointer's position up in it; it has to change
  // together with the rows drawn.
  m_sessionRows = SessionRows(sessions);
  // Stored by "host:port": each row says the server as the user knows it.
  for (TSessionRow& row : m_sessionRows) row.server = m_context.ServerNameOf(row.server);
  TChart& timeline = *m_ui->HistoryTimeline;
  timeline.Clear();
  // Starting from the opposite extremes lets the first row set both ends without a special case.
  qint64 from = std::numeric_limits<qint64>::max();
  qint64 to = std::numeric_limits<qint64>::min();
  QStringList servers;
  // Each row must have at least one span, and its spans must be in time order, since only the
  // first start and the last end are looked at.
  for (const TSessionRow& row : std::as_const(m_sessionRows)) {
    servers.append(row.server);
    from = std::min(from, row.spans.front().first);
    to = std::max(to, row.spans.back().second);
  }
  // With no rows the extremes are still in place and would make a nonsensical range, so the last
  // day up to now is used instead.
  if (servers.isEmpty()) {
    to = QDateTime::currentMSecsSinceEpoch();
    from = to - kDayMs;
  }
  // A little room either side, so the first and the last session do not touch the edges.
  const qint64 margin = std::max<qint64>((to - from) / 50, 60 * 1000);
  // The margin is a fiftieth of the range but at least one minute: 100 hours get 2 hours on each
  // side, while 10 minutes would get only 12 seconds and so get 60.
  timeline.SetTimeRange(from - margin, to + margin);
  timeline.SetRows(servers);
  // The index ties the spans to the caption at the same place in the list given to SetRows, so
  // both must follow the order of m_sessionRows.
  for (qsizetype i = 0; i < m_sessionRows.size(); ++i) {
    QList<TChartSpan> spans;
    for (const auto& [start, end] : std::as_const(m_sessionRows[i].spans))
      spans.append({start, end});
    timeline.AddRowSpans(int(i), spans, TChart::TInk::Main);
  }
}

QString THistoryTab::SessionText(qint64 atMs, double row) const {
  // Rows are drawn from the top down: row 0 is the highest value.
  const int index = int(m_sessionRows.size()) - 1 - int(std::lround(row));
  // With 3 rows a pointer at height 1.8 rounds to 2 and gives index 3 - 1 - 2 = 0, the top row.
  // Heights beyond the rows fall outside the list and give no text.
  if (index < 0 || index >= m_sessionRows.size()) return {};
  const TSessionRow& sessions = m_sessionRows[index];
  // What the pointer covers: a pixel or two either side.
  const qint64 slack = qint64(m_ui->HistoryTimeline->MsPerPixel() * 2);
  // Even a session narrower than a pixel can be hit this way. At 30000 ms per pixel the slack is
  // 60000 ms, and where two widened spans overlap the earlier one in the list is taken.
  for (const auto& [start, end] : sessions.spans) {
    if (atMs < start - slack || atMs > end + slack) continue;
    return sessions.server + u"\n"_s +
           LocalTimeText(QDateTime::fromMSecsSinceEpoch(start), TTimePrecision::Minutes) +
           u" - "_s + LocalTimeText(QDateTime::fromMSecsSinceEpoch(end), TTimePrecision::Minutes) +
           u" ("_s + MinutesText(double(end - start) / 60000.0) + u')';
  }
  // Between sessions the row still names its server.
  return sessions.server;
}

void THistoryTab::ShowFailure(const QString& reason) {
  // A refusal by a team's store is its own line; anything else is the store being away.
  m_ui->HistoryStatusLabel->setText(IsStoreRefusal(reason) ? reason
                                                           : TPlayerStore::UnavailableText(reason));
}

// Builds the whole record as plain text in fixed sections. Names are resolved through the function
// passed in, so the text itself does not depend on the window.
QString THistoryTab::DetailsText(const TPlayerDetails& details,
                                 const std::function<QString(const QString&)>& serverName) {
  // An empty function is allowed and leaves the stored address as it is.
  const auto server = [&](const QString& address) {
    return serverName ? serverName(address) : address;
  };
  // An unknown hash ends here, before the summary's fields are read.
  if (!details.found) return u"The store knows nothing of this key hash."_s;
  QStringList lines;
  lines.append(u"Key hash: "_s + details.summary.keyHash);
  lines.append(u"Seen: "_s + SpanText(details.summary.firstSeen, details.summary.lastSeen));
  AppendValues(&lines, u"Names"_s, details.names);
  AppendValues(&lines, u"Addresses"_s, details.addresses);
  // Works on a copy, because the details are const and the addresses in it are replaced by names.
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
    // A valid closing time is what marks a ban as lifted; without one it counts as open, the same
    // test the Bans page uses.
    line += entry.closedAt.isValid()
                ? u"; lifted "_s + TimeText(entry.closedAt) + u" by "_s + entry.closedBy
                : u"; open"_s;
    lines.append(line);
  }
  return lines.join(u'\n');
}
