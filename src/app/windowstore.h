#pragma once

#include "store/commandrecorder.h"
#include "store/playerstore.h"
#include "store/storelocation.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class TAppSettings;
class TRconClient;

// What the window keeps in the player store: every player list it receives (a refresh, or the
// background poll that reads the list without showing it), an audit entry for each command
// sent on the user's behalf and the ban ledger. The store's own thread does the I/O.
class TWindowStore : public QObject {
  Q_OBJECT

 public:
  TWindowStore(TRconClient& client, TAppSettings& settings,
               std::function<void(const QString&)> log, QObject* parent = nullptr);
  ~TWindowStore() override;

  // Opens the store the sources name; a bad location is logged and nothing is recorded.
  void Open(const TStoreLocationSources& sources);
  // Null when no store is open.
  TPlayerStore* Store() const { return m_store.get(); }
  TCommandRecorder& Recorder() { return m_recorder; }

  // Reads the player list without showing it, for the store alone; nothing while not
  // logged in or while a list is already arriving. The poll timer calls it.
  void PollPlayers();
  const QTimer& PollTimer() const { return m_poll; }

 private:
  void ApplyPollPeriod();
  void ApplyOperator();
  void RecordPlayers(const QStringList& lines);
  QString Server() const;

  TRconClient& m_client;
  TAppSettings& m_settings;
  std::function<void(const QString&)> m_log;
  std::unique_ptr<TPlayerStore> m_store;
  TCommandRecorder m_recorder;
  QTimer m_poll;
  TTicket m_pollTicket = 0;
};
