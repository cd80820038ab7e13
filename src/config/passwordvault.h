#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

namespace QKeychain {
class Job;
}

// What one keyring job came to. The reason is written for a person and never holds a
// password or a secret id.
struct TVaultResult {
  enum class TStatus { Done, Missing, Failed };
  TStatus status = TStatus::Failed;
  QString password;  // what a read found
  QString reason;    // why it failed or found nothing

  bool Ok() const { return status == TStatus::Done; }
  bool Missing() const { return status == TStatus::Missing; }
};

// The system keyring (on Linux the Secret Service, through QtKeychain) holding the saved
// connections' passwords: service "korvane", key a connection's secret id.
//
// Jobs run one at a time, in the order they were asked for. Each gets kJobTimeoutMs to
// answer: a keyring that never does (no session bus, a bus without a provider, a locked
// keyring waiting for a person) ends that job with a reason and the next job starts. A
// result arrives through the event loop, never inside the call that asked for it, and only
// while the context object lives.
class TPasswordVault : public QObject {
  Q_OBJECT

 public:
  static constexpr int kJobTimeoutMs = 3000;
  using TDone = std::function<void(const TVaultResult&)>;

  explicit TPasswordVault(QObject* parent = nullptr);
  ~TPasswordVault() override;

  static QString Service();

  // A read someone waits for (the connect dialog) may go ahead of the queued jobs.
  void Read(const QString& secretId, QObject* context, TDone done, bool first = false);
  // The label is what a person sees in their keyring manager.
  void Write(const QString& secretId, const QString& label, const QString& password,
             QObject* context, TDone done);
  // Removing an entry that is not there is a success.
  void Remove(const QString& secretId, QObject* context, TDone done);

  // Jobs asked for and not yet ended.
  int Pending() const;

  // Off where nobody can answer an unlock prompt (korvane-cli without a terminal): a read
  // then takes only an entry the Secret Service holds unlocked, and a locked one fails.
  void SetPromptAllowed(bool allowed) { m_promptAllowed = allowed; }

 private:
  enum class TKind { Read, Write, Remove };
  struct TRequest {
    TKind kind;
    QString secretId;
    QString label;
    QString password;
    QPointer<QObject> context;
    bool hasContext = false;
    TDone done;
  };

  void Enqueue(TRequest request, bool first = false);
  void StartNext();
  void StartKeychainJob();
  void CheckUnlocked();
  void Relabel();
  void JobFinished(QKeychain::Job* job);
  void JobTimedOut();
  void End(TVaultResult result);

  std::deque<TRequest> m_queue;
  bool m_running = false;
  TRequest m_current;
  QPointer<QKeychain::Job> m_job;
  QTimer m_timer;
  bool m_promptAllowed = true;
  int m_generation = 0;  // tells a late D-Bus answer from the current job's
};
