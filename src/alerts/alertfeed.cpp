/*
 * Reads a store's alerts in overlapping time windows and passes on those whose ids it has not met.
 * A read is asked for by the poll timer, by the listener or by a retry, and Read() lets one run at
 * a time. The answer updates m_known and m_newest, which set where the next read starts and what
 * it skips.
 */
#include "alerts/alertfeed.h"

#include "store/playerstore.h"

#include <utility>

using namespace Qt::StringLiterals;

TAlertFeed::TAlertFeed(TPlayerStore& store, const TAlertFeedOptions& options, QObject* parent)
    : QObject(parent), m_store(store), m_options(options) {
  connect(&m_poll, &QTimer::timeout, this, &TAlertFeed::Read);
  if (store.Location().kind == TStoreKind::PostgreSQL) {
    m_listener = std::make_unique<TAlertListener>(store.Location(), m_options.listener);
    connect(m_listener.get(), &TAlertListener::Listening, this, &TAlertFeed::Read);
    // An id that a read has already brought needs no further read.
    connect(m_listener.get(), &TAlertListener::Notified, this, [this](const QString& id) {
      if (!m_known.contains(id)) Read();
    });
    connect(m_listener.get(), &TAlertListener::Lost, this, [this](const QString& reason) {
      m_troubled = true;
      Q_EMIT Problem(u"Alerts may come late: "_s + reason);
    });
  } else {
    m_poll.start(m_options.pollMs);
  }
  Read();
}

TAlertFeed::~TAlertFeed() = default;

void TAlertFeed::SetPollMs(int ms) {
  m_options.pollMs = ms;
  if (m_poll.isActive()) m_poll.start(ms);
}

void TAlertFeed::Read() {
  // One read at a time; notifications that come meanwhile make one more.
  if (m_reading) {
    m_readAgain = true;
    return;
  }
  m_reading = true;
  // With the newest alert at 12:00:00 and an overlap of 60000 ms, the next read starts at
  // 11:59:00. Until an alert has been seen, the start is historyMs before now.
  const QDateTime since = m_newest.isValid()
                              ? m_newest.addMSecs(-m_options.overlapMs)
                              : QDateTime::currentDateTimeUtc().addMSecs(-m_options.historyMs);
  m_store.Ask(this, &TStoreDatabase::Alerts, since, [this](TStoreResult<QList<TAlert>> result) {
    m_reading = false;
    // Taken before m_ready is set below, so the first successful read reports its alerts as not
    // fresh, even after failed ones.
    const bool fresh = m_ready;
    if (!result.value) {
      m_troubled = true;
      Q_EMIT Problem(u"Alerts could not be read: "_s + result.error);
      // Nothing else would read again on PostgreSQL until the next alert.
      if (m_listener) QTimer::singleShot(m_options.pollMs, this, &TAlertFeed::Read);
    } else {
      if (std::exchange(m_troubled, false)) Q_EMIT Problem({});
      m_ready = true;
      QList<TAlert> arrived;
      for (const TAlert& alert : std::as_const(*result.value)) {
        if (m_known.contains(alert.id)) continue;
        m_known.insert(alert.id, alert.at);
        if (!m_newest.isValid() || alert.at > m_newest) m_newest = alert.at;
        arrived.append(alert);
      }
      // A later read starts overlapMs before the newest: older ids never come again.
      const QDateTime keepFrom = m_newest.addMSecs(-2 * m_options.overlapMs);
      m_known.removeIf([&](const auto& known) { return known.value() < keepFrom; });
      // The first successful read is announced even when it is empty; later empty ones are silent.
      if (!arrived.isEmpty() || !fresh) Q_EMIT Arrived(arrived, fresh);
    }
    if (m_readAgain) {
      m_readAgain = false;
      Read();
    }
  });
}
