/*
 * Keeps a PostgreSQL LISTEN connection on a worker thread and passes its news to the owner's
 * thread. The worker opens the connection, subscribes, and then runs a small query on a timer to
 * notice a dead link. A failure in any of these steps ends in Fail(), which closes the connection
 * and starts the retry timer, and that timer leads back to Connect(). The public object only posts
 * Start and Stop; signals and m_backendPid are handled in closures posted to its own thread.
 */
#include "alerts/alertlistener.h"

#include "store/storesql.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {
// How the listener's connection shows in pg_stat_activity, unless its owner says.
constexpr char kApplicationName[] = "korvane-alerts";

// The server's own text is preferred; the driver's serves when there is none, as when no server
// was reached. Line breaks become spaces, so the reason fits on one line.
QString Reason(const QSqlError& error) {
  const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
  return text.simplified();
}
}  // namespace

// The listener's side: its connection and timers, used on the listener's thread alone.
class TAlertListenerWorker {
 public:
  TAlertListenerWorker(TWorkerThread& thread, TAlertListener* owner, const TStoreLocation& location,
                       const TAlertListenerOptions& options)
      : m_thread(thread),
        m_owner(owner),
        m_location(location),
        m_options(options),
        m_delayMs(options.retryFirstMs) {
    // Qt keeps database connections by name for the whole process, so two listeners must not share
    // one. The counter is atomic because listeners may be made on different threads.
    static std::atomic<int> counter{0};
    m_connectionName = u"korvane-alerts-%1"_s.arg(++counter);
  }

  // Runs on the worker's thread, not in the constructor, because a QTimer belongs to the thread
  // that makes it. Both timers must exist before Connect(), which uses them on success and on
  // failure.
  void Start() {
    m_heartbeat = std::make_unique<QTimer>();
    QObject::connect(m_heartbeat.get(), &QTimer::timeout, m_heartbeat.get(), [this] { Beat(); });
    m_retry = std::make_unique<QTimer>();
    m_retry->setSingleShot(true);
    QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] { Connect(); });
    Connect();
  }

  // The timers go first, so neither a heartbeat nor a retry can touch the connection once it is
  // closed.
  void Stop() {
    m_heartbeat.reset();
    m_retry.reset();
    Close();
  }

 private:
  void Connect() {
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
      return Fail(u"the Qt PostgreSQL driver is not installed (libqt6sql6-psql)"_s);
    if (const QString error = Open(); !error.isEmpty()) return Fail(error);
    const int pid = BackendPid();
    // BackendPid() has already called Fail() here, so the retry is set; calling it again would
    // double the pause twice.
    if (pid == 0) return;
    // Reset only after a query has answered: a server that accepts connections but fails the query
    // still meets growing pauses.
    m_delayMs = m_options.retryFirstMs;
    m_lostSaid = false;
    m_heartbeat->start(m_options.heartbeatMs);
    m_thread.ToOwnerThread([owner = m_owner, pid] {
      owner->m_backendPid = pid;
      Q_EMIT owner->Listening();
    });
  }

  // Connects and listens: why not, or empty.
  QString Open() {
    // An error return below leaves the connection registered; Fail() removes it through Close(),
    // so the next attempt can use the same name.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_connectionName);
    // No password: libpq reads PGPASSWORD or ~/.pgpass itself.
    db.setHostName(m_location.host);
    db.setPort(m_location.port);
    db.setUserName(m_location.user);
    db.setDatabaseName(m_location.database);
    // A link that went silent fails the heartbeat within seconds, instead of holding this
    // thread, and the window's close, for the minutes TCP would retry.
    QString options =
        u"connect_timeout=%1;application_name=%2;keepalives_idle=10;keepalives_interval=3;"
        u"keepalives_count=3;tcp_user_timeout=%3"_s.arg(
            QString::number(m_options.connectTimeoutSeconds), m_options.applicationName,
            QString::number(m_options.connectTimeoutSeconds * 2000));
    if (!m_location.sslMode.isEmpty()) options += u";sslmode="_s + m_location.sslMode;
    db.setConnectOptions(options);
    if (!db.open()) return Reason(db.lastError());
    QSqlDriver* driver = db.driver();
    if (!driver->subscribeToNotification(m_options.channel)) {
      const QString reason = Reason(driver->lastError());
      return reason.isEmpty() ? u"LISTEN failed"_s : reason;
    }
    // The heartbeat timer is the context object, so Stop() cuts this connection when it destroys
    // the timer.
    QObject::connect(
        driver, &QSqlDriver::notification, m_heartbeat.get(),
        [this](const QString&, QSqlDriver::NotificationSource, const QVariant& payload) {
          const QString id = payload.toString();
          if (id.isEmpty()) return;
          m_thread.ToOwnerThread([owner = m_owner, id] { Q_EMIT owner->Notified(id); });
        });
    return {};
  }

  // The heartbeat's query: the server process's id, or 0 when it failed (and the connection
  // is dropped).
  int BackendPid() {
    // The inner block ends the query before Fail() runs, because Qt wants no query or handle in
    // use when a connection is removed.
    QString reason;
    {
      QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
      if (query.exec(StoreSql(TStoreSql::ListenerHeartbeat, TStoreKind::PostgreSQL)) &&
          query.next())
        return query.value(0).toInt();
      reason = Reason(query.lastError());
    }
    Fail(reason.isEmpty() ? u"the connection was lost"_s : reason);
    return 0;
  }

  void Beat() { BackendPid(); }

  // May be called when nothing was opened, as when the driver is missing. The local handle must be
  // gone before removeDatabase, hence the inner block.
  void Close() {
    {
      QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
      if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(m_connectionName)) QSqlDatabase::removeDatabase(m_connectionName);
  }

  void Fail(const QString& reason) {
    Close();
    m_heartbeat->stop();
    // Repeated failures in one outage still zero the process id and set a retry, but only the
    // first emits Lost. Connect() clears the flag on success.
    const bool say = !m_lostSaid;
    m_lostSaid = true;
    m_thread.ToOwnerThread([owner = m_owner, reason, say] {
      owner->m_backendPid = 0;
      if (say) Q_EMIT owner->Lost(reason);
    });
    // Windows that lost the server together do not all come back at the same moment.
    const int jitter = int(QRandomGenerator::global()->bounded(m_delayMs / 5 + 1));
    // With the defaults the pauses are 500, 1000, 2000, 4000, 8000 and then 15000 ms, each with up
    // to a fifth added: 500 becomes 500 to 600.
    m_retry->start(m_delayMs + jitter);
    m_delayMs = std::min(m_delayMs * 2, m_options.retryMaxMs);
  }

  TWorkerThread& m_thread;
  TAlertListener* m_owner;
  TStoreLocation m_location;
  TAlertListenerOptions m_options;
  QString m_connectionName;
  std::unique_ptr<QTimer> m_heartbeat;
  std::unique_ptr<QTimer> m_retry;
  int m_delayMs;
  bool m_lostSaid = false;
};

TAlertListener::TAlertListener(const TStoreLocation& location, const TAlertListenerOptions& options,
                               QObject* parent)
    : QObject(parent), m_thread(u"alert listener"_s) {
  TAlertListenerOptions checked = options;
  if (checked.channel.isEmpty()) checked.channel = QString::fromLatin1(kAlertChannel);
  if (checked.applicationName.isEmpty())
    checked.applicationName = QString::fromLatin1(kApplicationName);
  // These limits keep the worker's arithmetic sound: a pause of 0 would stay 0 when doubled, and
  // the longest pause must not be below the first.
  checked.heartbeatMs = std::max(1, checked.heartbeatMs);
  checked.retryFirstMs = std::max(1, checked.retryFirstMs);
  checked.retryMaxMs = std::max(checked.retryFirstMs, checked.retryMaxMs);
  m_worker = std::make_unique<TAlertListenerWorker>(m_thread, this, location, checked);
  m_thread.Post([worker = m_worker.get()] { worker->Start(); });
}

TAlertListener::~TAlertListener() {
  // Posted, since the timers and the connection must be closed on the thread that made them. The
  // worker is still alive then: members are destroyed in reverse order, m_thread before m_worker.
  m_thread.Post([worker = m_worker.get()] { worker->Stop(); });
}
