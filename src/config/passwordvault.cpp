#include "config/passwordvault.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace {

// A keyring's own message names no secret as far as we know; should one ever quote the id or
// the password, it is cut out before the text goes anywhere.
QString Scrubbed(QString text, const QString& secretId, const QString& password) {
  if (!secretId.isEmpty()) text.replace(secretId, u"…"_s);
  if (!password.isEmpty()) text.replace(password, u"…"_s);
  return text.trimmed();
}

}  // namespace

TPasswordVault::TPasswordVault(QObject* parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(kJobTimeoutMs);
  connect(&m_timer, &QTimer::timeout, this, &TPasswordVault::JobTimedOut);
}

TPasswordVault::~TPasswordVault() {
  // A job still out is left to end by itself (it deletes itself); it must find no one here.
  if (m_job) m_job->disconnect(this);
}

QString TPasswordVault::Service() {
  return u"korvane"_s;
}

void TPasswordVault::Read(const QString& secretId, QObject* context, TDone done) {
  Enqueue({TKind::Read, secretId, {}, {}, context, context != nullptr, std::move(done)});
}

void TPasswordVault::Write(const QString& secretId, const QString& label,
                           const QString& password, QObject* context, TDone done) {
  Enqueue({TKind::Write, secretId, label, password, context, context != nullptr, std::move(done)});
}

void TPasswordVault::Remove(const QString& secretId, QObject* context, TDone done) {
  Enqueue({TKind::Remove, secretId, {}, {}, context, context != nullptr, std::move(done)});
}

int TPasswordVault::Pending() const {
  return int(m_queue.size()) + (m_running ? 1 : 0);
}

void TPasswordVault::Enqueue(TRequest request) {
  m_queue.push_back(std::move(request));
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
  m_timer.start();
  job->start();
}

void TPasswordVault::JobFinished(QKeychain::Job* job) {
  if (job != m_job) return;
  job->disconnect(this);
  m_job = nullptr;
  TVaultResult result;
  switch (job->error()) {
    case QKeychain::NoError:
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
