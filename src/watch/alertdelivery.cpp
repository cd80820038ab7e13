/*
 * Keeps a set of webhook senders in step with the destinations in the store and passes each alert
 * to those enabled. A timer runs Refresh, which first writes local changes back and then asks for
 * the list; OnRead adds, switches or removes senders to match. Sender signals come back as
 * notices, disables and dropped counts. Store replies arrive later, so their handlers look the
 * destination up again by id. Alerts posted before the first successful read are held and sent
 * after it.
 */
#include "watch/alertdelivery.h"

#include "alerts/alertevents.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <QDateTime>
#include <QSet>

using namespace Qt::StringLiterals;

TAlertDelivery::TAlertDelivery(TSharedStore* store, TAlertDeliveryOptions options, QObject* parent)
    : QObject(parent), m_store(store), m_options(std::move(options)) {
  connect(&m_timer, &QTimer::timeout, this, &TAlertDelivery::Refresh);
}

// Members are destroyed in reverse order of declaration, so the senders go before m_network, which
// they were given a pointer to.
TAlertDelivery::~TAlertDelivery() = default;

void TAlertDelivery::Start() {
  // The timer first fires after a whole interval, hence the direct call below. The floor of 100 ms
  // keeps a tiny or negative setting from flooding the store with reads.
  m_timer.start(std::max(100, m_options.refreshMs));
  Refresh();
}

const TWebhookSender* TAlertDelivery::Sender(const QString& id) const {
  const auto found = m_destinations.find(id);
  return found == m_destinations.end() ? nullptr : found->second.sender.get();
}

TWebhookAlert TAlertDelivery::WebhookAlertOf(const TAlert& alert, qint64 sequence) {
  TWebhookAlert sent;
  sent.id = sequence;
  sent.alertId = alert.id;
  sent.rule = alert.ruleId;
  sent.title = AlertTitle(alert);
  sent.server = alert.server;
  // With only one of the two known, trimming removes the leftover blank: an empty name and "ab12"
  // give "ab12".
  if (!alert.playerName.isEmpty() || !alert.keyHash.isEmpty())
    sent.player = (alert.playerName + u' ' + alert.keyHash).trimmed();
  sent.text = alert.detail;
  sent.atMs =
      alert.at.isValid() ? alert.at.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
  return sent;
}

void TAlertDelivery::Post(const TAlert& alert) {
  if (!m_read) {
    // Bounded like a destination's own queue.
    if (m_early.size() >= m_options.webhook.bound) m_early.removeFirst();
    m_early.append(alert);
    return;
  }
  // One number per alert, shared by every destination.
  const TWebhookAlert sent = WebhookAlertOf(alert, ++m_sequence);
  for (auto& [id, destination] : m_destinations)
    if (!destination.sender->IsDisabled()) destination.sender->Post(sent);
}

void TAlertDelivery::Refresh() {
  for (auto& [id, destination] : m_destinations) WriteBack(id);
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  // One read at a time: a turn that finds the last one unanswered only does the write-backs.
  if (!store || m_reading) return;
  m_reading = true;
  store->Ask(this, &TStoreDatabase::Webhooks, [this](auto result) {
    m_reading = false;
    if (!result.value) {
      // Said once until it reads again; the destinations known keep sending.
      if (result.error != m_lastError)
        Q_EMIT Notice(u"cannot read the webhook destinations: "_s + result.error);
      m_lastError = result.error;
      return;
    }
    m_lastError.clear();
    OnRead(*result.value);
  });
}

void TAlertDelivery::OnRead(const QList<TWebhookDestination>& rows) {
  QSet<QString> listed;
  for (const TWebhookDestination& row : rows) {
    listed.insert(row.id);
    const auto found = m_destinations.find(row.id);
    if (found == m_destinations.end()) {
      Add(row);
      continue;
    }
    TDestination& destination = found->second;
    TWebhookSender& sender = *destination.sender;
    // The flag is up only during the calls below, so a DisabledChanged emitted within them is not
    // written back to the store it came from.
    destination.fromStore = true;
    if (row.Disabled() && !sender.IsDisabled()) {
      sender.Disable(row.disabledReason);
    } else if (!row.Disabled() && sender.IsDisabled() && !destination.disableUnwritten) {
      // Enabled again by an admin; a disable of ours the store has not taken yet stands.
      sender.Enable();
    }
    destination.fromStore = false;
  }
  for (auto it = m_destinations.begin(); it != m_destinations.end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    // Said before the erase, which destroys the sender and its queue count with it.
    Q_EMIT Notice(u"webhook %1: removed, %2 alerts not sent"_s.arg(it->second.shown)
                      .arg(it->second.sender->Queued()));
    it = m_destinations.erase(it);
  }
  if (!m_read) {
    // Set before the loop, or Post would put each alert back into m_early.
    m_read = true;
    const QList<TAlert> early = std::exchange(m_early, {});
    for (const TAlert& alert : early) Post(alert);
  }
}

void TAlertDelivery::Add(const TWebhookDestination& row) {
  QString error;
  const std::optional<QUrl> url = ParseWebhookUrl(row.url, &error);
  const std::optional<TWebhookFormat> format = ParseWebhookFormat(row.format);
  const QString shown = row.id + u" ("_s + RedactedUrl(QUrl(row.url)) + u')';
  if (!url || !format) {
    // Not one korvane-cli adds: said each time it is read, and skipped.
    Q_EMIT Notice(u"webhook %1: skipped: %2"_s.arg(shown, url ? u"unknown format"_s : error));
    return;
  }
  // Created only once the row has parsed, so a skipped row leaves no entry without a sender.
  // References to map entries stay valid while others are added or erased.
  TDestination& destination = m_destinations[row.id];
  destination.shown = shown;
  destination.sender =
      std::make_unique<TWebhookSender>(*url, *format, &m_network, m_options.webhook);
  TWebhookSender* sender = destination.sender.get();
  const QString id = row.id;
  // The sender is also the context object, so the connections end with it.
  connect(sender, &TWebhookSender::DisabledChanged, sender,
          [this, id](const QString& reason) { OnDisabledChanged(id, reason); });
  connect(sender, &TWebhookSender::Waiting, sender,
          [this, shown](qint64 waitMs, const QString& why) {
            Q_EMIT Notice(
                u"webhook %1: %2; waiting %3 s"_s.arg(shown, why).arg(double(waitMs) / 1000.0));
          });
  connect(
      sender, &TWebhookSender::Rejected, sender,
      [this, shown](const QList<qint64>& ids, const QString& why) {
        Q_EMIT Notice(u"webhook %1: %2 alerts not taken: %3"_s.arg(shown).arg(ids.size()).arg(why));
      });
  connect(sender, &TWebhookSender::Dropped, sender, [this, id](qint64 total) {
    // The first of a run is said at once; the count goes to the store with the next read.
    const TDestination& destination = m_destinations.at(id);
    // With 40 drops written, number 41 is said and the following ones are silent until a
    // write-back raises droppedWritten.
    if (total == destination.droppedWritten + 1)
      Q_EMIT Notice(u"webhook %1: queue full, dropping the oldest alerts"_s.arg(destination.shown));
  });
  Q_EMIT Notice(u"webhook %1: sending alerts as %2"_s.arg(shown, row.format));
  if (row.Disabled()) {
    destination.fromStore = true;
    sender->Disable(row.disabledReason);
    destination.fromStore = false;
  }
}

void TAlertDelivery::OnDisabledChanged(const QString& id, const QString& reason) {
  const auto found = m_destinations.find(id);
  if (found == m_destinations.end()) return;
  TDestination& destination = found->second;
  Q_EMIT Notice(u"webhook %1: %2"_s.arg(
      destination.shown, reason.isEmpty() ? u"enabled again"_s : u"disabled: "_s + reason));
  if (destination.fromStore) return;
  // Until the store confirms it, this keeps OnRead from enabling the sender on a row that still
  // says enabled.
  destination.disableUnwritten = !reason.isEmpty();
  WriteBack(id);
}

void TAlertDelivery::WriteBack(const QString& id) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  const auto found = m_destinations.find(id);
  if (!store || found == m_destinations.end()) return;
  TDestination& destination = found->second;
  if (destination.disableUnwritten && destination.sender->IsDisabled()) {
    store->Ask(this, &TStoreDatabase::DisableWebhook, id, destination.sender->DisabledReason(),
               [this, id](TStoreResult<bool> result) {
                 const auto found = m_destinations.find(id);
                 // Not taken: tried again with the next read.
                 if (found != m_destinations.end() && result.value)
                   found->second.disableUnwritten = false;
               });
  }
  // A total of 40 with 25 written leaves 15 to add. The reply counts those 15 only, so drops made
  // meanwhile go with a later call; droppedWriting stops the same 15 from being added twice.
  const qint64 dropped = destination.sender->DroppedCount() - destination.droppedWritten;
  if (dropped > 0 && !destination.droppedWriting) {
    destination.droppedWriting = true;
    store->Ask(
        this, &TStoreDatabase::AddWebhookDropped, id, dropped, [this, id, dropped](auto result) {
          const auto found = m_destinations.find(id);
          if (found == m_destinations.end()) return;
          found->second.droppedWriting = false;
          // On failure droppedWritten stays, so the next refresh asks for these again along with
          // newer ones.
          if (!result.value) return;
          found->second.droppedWritten += dropped;
          Q_EMIT Notice(u"webhook %1: %2 alerts dropped (queue full)"_s.arg(found->second.shown)
                            .arg(dropped));
        });
  }
}
