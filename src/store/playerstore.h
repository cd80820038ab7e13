#pragma once

#include "base/workerthread.h"
#include "store/alertrecords.h"
#include "store/fleetrecords.h"
#include "store/playerrecords.h"
#include "store/schedulerecords.h"
#include "store/storedatabase.h"
#include "store/storelocation.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

class TStoreWorker;
struct TStoreQueue;

// A query's answer: the value, or why the store could not give one.
template <typename T>
struct TStoreResult {
  std::optional<T> value;
  QString error;  // set when there is no value
};

template <typename T>
using TStoreCallback = std::function<void(TStoreResult<T>)>;

// What a TStoreDatabase method answers: T of its std::optional<T>.
template <typename Method>
struct TStoreMethod;
template <typename T, typename... Params>
struct TStoreMethod<std::optional<T> (TStoreDatabase::*)(Params...)> {
  using Answer = T;
};
template <typename Method>
using TStoreAnswer = typename TStoreMethod<Method>::Answer;

// The player store as the program uses it: writes and queries return at once and the store's
// own thread does the I/O, so a slow, locked, full or unreachable store never holds up the
// caller. Writes wait in a queue of at most TStoreOptions::queueBound events (past it the
// oldest go, and a notice says how many) until the store takes them, retried with growing
// pauses. A query answers its callback on the store's owner thread, unless the context object
// (an object of that thread) is gone by then; an answer nobody waits for any more is dropped.
class TPlayerStore : public QObject {
  Q_OBJECT

 public:
  explicit TPlayerStore(const TStoreLocation& location, const TStoreOptions& options = {},
                        QObject* parent = nullptr);
  // Gives the queue a short while to be written, then stops the thread.
  ~TPlayerStore() override;

  const TStoreLocation& Location() const { return m_location; }
  // Who the store's connection is, as last read (the store opened, or a refusal since); a
  // store that is no team's until then.
  const TStoreIdentity& Identity() const { return m_identity; }

  // Events without a time (a null `at`) are taken as happening now.
  void RecordPlayerList(TPlayerListSeen list);
  void RecordAudit(TAuditEntry entry);
  void RecordBan(TBanRecord ban);
  void RecordBanClose(TBanClose close);

  // Runs `method` of the store's database on the store's thread with the arguments given
  // (copied now) and the error it fills in last, and hands what it answers to the callback,
  // given last, on this thread, unless `context` (an object of this thread) is gone by then:
  //   store.Ask(this, &TStoreDatabase::FleetBans, true, [this](TStoreResult<...> result) {...});
  // Like the writes, it runs in turn on the store's thread, between batches.
  template <typename Method, typename... ArgsThenDone>
  void Ask(QObject* context, Method method, ArgsThenDone&&... argsThenDone) {
    static_assert(sizeof...(ArgsThenDone) >= 1, "the callback comes last");
    AskWith(context, method, std::forward_as_tuple(std::forward<ArgsThenDone>(argsThenDone)...),
            std::make_index_sequence<sizeof...(ArgsThenDone) - 1>());
  }

  // Events not yet written.
  int PendingEvents() const;
  // Tries at once to write every waiting event and blocks the calling thread until they are
  // written (true), an attempt failed or the time is up. For korvane-cli's exit and tests;
  // never call it from the window.
  bool Flush(int timeoutMs);

  static QString UnavailableText(const QString& reason);
  static QString BackText();

 Q_SIGNALS:
  // A line for the event log: unavailable, back, read-only, events dropped.
  void Notice(const QString& text);
  // A transaction with this many events was committed.
  void Written(int events);
  // Identity() changed.
  void IdentityChanged(const TStoreIdentity& identity);

 private:
  void Enqueue(TStoreEvent event);
  template <typename Method, typename Tuple, std::size_t... I>
  void AskWith(QObject* context, Method method, Tuple argsThenDone, std::index_sequence<I...>) {
    static_assert(
        std::is_invocable_v<Method, TStoreDatabase&, std::tuple_element_t<I, Tuple>..., QString*>,
        "the arguments are not those of the method, less its error");
    using TResult = TStoreResult<TStoreAnswer<Method>>;
    TStoreCallback<TStoreAnswer<Method>> done(std::get<sizeof...(I)>(std::move(argsThenDone)));
    m_thread.Run<TResult>(
        context,
        [worker = m_worker.get(), method,
         args = std::make_tuple(std::get<I>(std::move(argsThenDone))...)]() mutable {
          TResult result;
          Query(
              worker,
              [&](TStoreDatabase& database, QString* error) {
                result.value = std::apply(
                    [&](auto&... values) { return (database.*method)(values..., error); }, args);
                return result.value.has_value();
              },
              &result.error);
          return result;
        },
        std::move(done));
  }
  // On the store's thread: `find` on the open database, or why it could not be asked.
  static void Query(TStoreWorker* worker,
                    const std::function<bool(TStoreDatabase&, QString*)>& find, QString* error);

  friend class TStoreWorker;

  TStoreLocation m_location;
  TStoreOptions m_options;
  TStoreIdentity m_identity;
  std::shared_ptr<TStoreQueue> m_queue;
  // Used on m_thread alone; it outlives the thread, which is stopped first.
  std::unique_ptr<TStoreWorker> m_worker;
  TWorkerThread m_thread;
};
