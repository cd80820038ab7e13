#include "config/passwordvault.h"

#include <qt6keychain/keychain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaObject>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kSecretService = u"org.freedesktop.secrets"_s;
const QString kSecretPath = u"/org/freedesktop/secrets"_s;

// The Secret Service's own search for our entry, by the attributes QtKeychain gives it (the
// key as "user", the service as "server"). It never prompts.
QDBusMessage SearchItemsCall(const QString& secretId) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      kSecretService, kSecretPath, u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
  const QMap<QString, QString> attributes{{u"user"_s, secretId},
                                          {u"server"_s, TPasswordVault::Service()}};
  call << QVariant::fromValue(attributes);
  return call;
}

QList<QDBusObjectPath> PathsOf(const QVariant& value) {
  QList<QDBusObjectPath> paths;
  if (value.canConvert<QDBusArgument>()) {
    value.value<QDBusArgument>() >> paths;
  } else {
    paths = value.value<QList<QDBusObjectPath>>();
  }
  return paths;
}

// A keyring's own message names no secret as far as we know; should one ever quote the id or
// the password, it is cut out before the text goes anywhere.
QString Scrubbed(QString text, const QString& secretId, const QString& password) {
  if (!secretId.isEmpty()) text.replace(secretId, u"…"_s);
  if (!password.isEmpty()) text.replace(password, u"…"_s);
  return text.trimmed();
}

}  // namespace

TPasswordVault::TPasswordVault(QObject* parent) : QObject(parent) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  m_timer.setSingleShot(true);
  m_timer.setInterval(kJobTimeoutMs);
  connect(&m_timer, &QTimer::timeout, this, &TPasswordVault::JobTimedOut);
}

TPasswordVault::~TPasswordVault() {
  // A job still out is left to end by itself (it deletes itself) and must find no one here;
  // QtKeychain's queue is released as on a timeout, so a later vault's jobs still run.
  if (QKeychain::Job* job = m_job) {
    job->disconnect(this);
    Q_EMIT job->finished(job);
  }
}

QString TPasswordVault::Service() {
  return u"korvane"_s;
}

void TPasswordVault::Read(const QString& secretId, QObject* context, TDone done, bool first) {
  Enqueue({TKind::Read, secretId, {}, {}, context, context != nullptr, std::move(done)}, first);
}

void TPasswordVault::Write(const QString& secretId, const QString& label, const QString& password,
                           QObject* context, TDone done) {
  Enqueue({TKind::Write, secretId, label, password, context, context != nullptr, std::move(done)});
}

void TPasswordVault::Remove(const QString& secretId, QObject* context, TDone done) {
  Enqueue({TKind::Remove, secretId, {}, {}, context, context != nullptr, std::move(done)});
}

int TPasswordVault::Pending() const {
  return int(m_queue.size()) + (m_running ? 1 : 0);
}

void TPasswordVault::Enqueue(TRequest request, bool first) {
  if (first) {
    m_queue.push_front(std::move(request));
  } else {
    m_queue.push_back(std::move(request));
  }
  // Started from the event loop, so no result ever arrives inside the asking call.
  if (!m_running) QMetaObject::invokeMethod(this, &TPasswordVault::StartNext, Qt::QueuedConnection);
}

void TPasswordVault::StartNext() {
  if (m_running || m_queue.empty()) return;
  m_current = std::move(m_queue.front());
  m_queue.pop_front();
  if (m_current.hasContext && !m_current.context) {
    // Nobody waits for it any more.
    StartNext();
    return;
  }
  m_running = true;
  ++m_generation;
  m_timer.start();
  if (m_current.kind == TKind::Read && !m_promptAllowed) {
    CheckUnlocked();
    return;
  }
  StartKeychainJob();
}

void TPasswordVault::CheckUnlocked() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    End({TVaultResult::TStatus::Failed, QString(),
         Scrubbed(bus.lastError().message(), m_current.secretId, QString())});
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(
      bus.asyncCall(SearchItemsCall(m_current.secretId), kJobTimeoutMs), this);
  connect(
      watcher, &QDBusPendingCallWatcher::finished, this,
      [this, watcher, generation = m_generation] {
        watcher->deleteLater();
        if (generation != m_generation || !m_running) return;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
          End({TVaultResult::TStatus::Failed, QString(),
               Scrubbed(reply.errorMessage(), m_current.secretId, QString())});
          return;
        }
        if (!PathsOf(reply.arguments().at(0)).isEmpty()) {
          StartKeychainJob();
          return;
        }
        if (!PathsOf(reply.arguments().at(1)).isEmpty()) {
          End({TVaultResult::TStatus::Failed, QString(),
               u"the keyring is locked, and without a terminal nobody is there to unlock it"_s});
          return;
        }
        End({TVaultResult::TStatus::Missing, QString(), u"the keyring has no such entry"_s});
      });
}

void TPasswordVault::StartKeychainJob() {
  QKeychain::Job* job = nullptr;
  switch (m_current.kind) {
    case TKind::Read:
      job = new QKeychain::ReadPasswordJob(Service());
      break;
    case TKind::Write: {
      auto* write = new QKeychain::WritePasswordJob(Service());
      write->setTextData(m_current.password);
      job = write;
      break;
    }
    case TKind::Remove:
      job = new QKeychain::DeletePasswordJob(Service());
      break;
  }
  // No parent: a job that outlives its time must outlive us too, as its keyring call still
  // points at it. It deletes itself once it has ended.
  job->setAutoDelete(true);
  job->setKey(m_current.secretId);
  m_job = job;
  connect(job, &QKeychain::Job::finished, this, &TPasswordVault::JobFinished);
  job->start();
}

void TPasswordVault::JobFinished(QKeychain::Job* job) {
  if (job != m_job) return;
  job->disconnect(this);
  m_job = nullptr;
  TVaultResult result;
  switch (job->error()) {
    case QKeychain::NoError:
      if (m_current.kind == TKind::Write && !m_current.label.isEmpty()) {
        Relabel();
        return;
      }
      result.status = TVaultResult::TStatus::Done;
      if (m_current.kind == TKind::Read)
        result.password = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
      break;
    case QKeychain::EntryNotFound:
      result.status = m_current.kind == TKind::Remove ? TVaultResult::TStatus::Done
                                                      : TVaultResult::TStatus::Missing;
      result.reason = u"the keyring has no such entry"_s;
      break;
    default:
      result.status = TVaultResult::TStatus::Failed;
      result.reason = Scrubbed(job->errorString(), m_current.secretId, m_current.password);
      if (result.reason.isEmpty()) result.reason = u"the keyring refused the request"_s;
      break;
  }
  End(std::move(result));
}

void TPasswordVault::Relabel() {
  // QtKeychain names an entry after its key and service; a person looking through their
  // keyring wants the server's name. The password is stored by now, so a label that cannot be
  // set leaves the write a success.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    End({TVaultResult::TStatus::Done, QString(), QString()});
    return;
  }
  auto* search = new QDBusPendingCallWatcher(
      bus.asyncCall(SearchItemsCall(m_current.secretId), kJobTimeoutMs), this);
  connect(search, &QDBusPendingCallWatcher::finished, this,
          [this, search, generation = m_generation] {
            search->deleteLater();
            if (generation != m_generation || !m_running) return;
            const QDBusMessage reply = search->reply();
            QList<QDBusObjectPath> items;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
              items = PathsOf(reply.arguments().at(0));
            if (items.isEmpty()) {
              End({TVaultResult::TStatus::Done, QString(), QString()});
              return;
            }
            QDBusConnection bus = QDBusConnection::sessionBus();
            auto remaining = std::make_shared<int>(int(items.size()));
            for (const QDBusObjectPath& item : items) {
              QDBusMessage set = QDBusMessage::createMethodCall(
                  kSecretService, item.path(), u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
              set << u"org.freedesktop.Secret.Item"_s << u"Label"_s
                  << QVariant::fromValue(QDBusVariant(m_current.label));
              auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(set, kJobTimeoutMs), this);
              connect(watcher, &QDBusPendingCallWatcher::finished, this,
                      [this, watcher, remaining, generation] {
                        watcher->deleteLater();
                        if (--*remaining > 0 || generation != m_generation || !m_running) return;
                        End({TVaultResult::TStatus::Done, QString(), QString()});
                      });
            }
          });
}

void TPasswordVault::JobTimedOut() {
  if (QKeychain::Job* job = m_job) {
    job->disconnect(this);
    m_job = nullptr;
    // QtKeychain runs its jobs one at a time and cannot cancel one: its queue moves on when a
    // job says it has finished. The stuck call is left to end by itself; the job then
    // deletes itself.
    Q_EMIT job->finished(job);
  }
  End({TVaultResult::TStatus::Failed, QString(),
       u"the keyring did not answer within %1 s"_s.arg(kJobTimeoutMs / 1000)});
}

void TPasswordVault::End(TVaultResult result) {
  m_timer.stop();
  TRequest request = std::move(m_current);
  m_current = {};
  m_running = false;
  if (!m_queue.empty())
    QMetaObject::invokeMethod(this, &TPasswordVault::StartNext, Qt::QueuedConnection);
  if (request.done && (!request.hasContext || request.context)) request.done(result);
}
