#pragma once

#include "rcon/listreply.h"
#include "serversettings/settingscatalogue.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TReplyRouter;
class TRelayRouter;
class TServerFleet;
class TServerSession;

// Which server the window shows, and what the tabs follow of it. With one saved server or none
// that is the window's own session; once Follow() hands it the fleet, the fleet's session the
// window makes current (the Servers panel's current row). The window subscribes and shows.
//
// The tabs listen to Router(), which re-emits the current session's router: a switch ends what
// the last session still owed them (as a lost connection does) and hands them the next one's
// cached lists, and every player list the current session's status poll reads. Each session
// keeps its own bounded log and status text, the settings last downloaded from it, and which of
// its player lists the Players tab shows.
class TCurrentServer : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLogLines = 1000;
  // How old a cached list may be and still be shown on a switch without a read.
  static constexpr int kListFreshMs = 30000;

  explicit TCurrentServer(TServerSession& own, QObject* parent = nullptr);
  ~TCurrentServer() override;

  TServerSession& Session() const { return *m_current; }
  // The window's own session: the current one with one saved server or none.
  TServerSession& OwnSession() const { return m_own; }
  bool IsCurrent(const TServerSession& session) const { return &session == m_current; }
  // The fleet's index of the current session; -1 for the window's own.
  int FleetIndex() const { return FleetIndexOf(m_current); }
  // What the tabs listen to: the current session's router, relayed.
  TReplyRouter& Router();

  // With two saved servers or more: the fleet's sessions are the ones shown from now on, each
  // starting with the log so far.
  void Follow(TServerFleet& fleet);
  // Where a closed session the connect dialog added hands over: the fleet's index of the n-th
  // server as the user sees them listed (-1 past the last).
  void SetViewOrder(std::function<int(int n)> order) { m_viewOrder = std::move(order); }
  // Shows this session from now on; CurrentChanged follows.
  void SetCurrent(TServerSession& session);
  void SetCurrentIndex(int fleetIndex);
  // The connect dialog's server, with a fleet: the session of that saved name or address, or
  // one more fleet session, is made current and connected unless it is up or connecting
  // already. False when it was logged in already: nothing was done.
  bool Open(const QString& name, const QString& host, int port, const QString& password);
  // Closes the current session by our own choice. One the connect dialog added leaves the
  // fleet once closed; the first server as listed becomes current then.
  void Close();

  // A line of the current session's log, or of this session's.
  void AppendLog(const QString& line) { AppendLog(*m_current, line); }
  void AppendLog(TServerSession& session, const QString& line);
  // A line of the program's own, in every session's log.
  void AppendNotice(const QString& line);
  QStringList Log() const { return m_views.value(m_current).log; }
  void SetStatusText(TServerSession& session, const QString& text);
  QString StatusText() const { return m_views.value(m_current).status; }
  // The seed of the last greeting a session sent while it was current.
  QString DigestSeed() const { return m_digestSeed; }

  // The settings just downloaded from the current session, kept with their time.
  void KeepSettings(const TSettingsCatalogue::TValues& values);
  // Empty when none were downloaded from the current session.
  std::optional<TSettingsCatalogue::TValues> KeptSettings() const;
  // The current session's list, or its kept settings, is missing or older than ListFreshMs().
  bool ListStale(TListKind kind) const;
  bool SettingsStale() const;
  // The current session's player list is younger than its poll period: the poll keeps it, and
  // reading it again would show nothing new.
  bool PlayersPolledFresh() const;
  int ListFreshMs() const { return m_listFreshMs; }
  void SetListFreshMs(int ms) { m_listFreshMs = ms; }

 Q_SIGNALS:
  // Another session is current; the tabs have its cached lists already.
  void CurrentChanged();
  // A line of the current session's log; its status text changed.
  void LogAppended(const QString& line);
  void StatusTextChanged(const QString& text);
  // The current session's connection: made, ended, made again by the reconnection.
  void Connected();
  void Disconnected();
  void Reconnected();

 private:
  struct TView {
    QStringList log;  // the last kLogLines
    QString status;
    TSettingsCatalogue::TValues settings;
    QDateTime settingsAt;  // null: never downloaded
    QDateTime playersAt;   // when the list the Players tab shows of it was read
  };

  // What the log and the status say of a session's events, whichever session is current.
  void Wire(TServerSession& session);
  int FleetIndexOf(const TServerSession* session) const;
  // Ends a closed session the connect dialog added.
  void RemoveAdded(TServerSession* session);
  bool Stale(const QDateTime& at) const;

  TServerSession& m_own;
  TServerSession* m_current;
  std::unique_ptr<TRelayRouter> m_relay;
  TServerFleet* m_fleet = nullptr;
  std::function<int(int n)> m_viewOrder;
  QHash<const TServerSession*, TView> m_views;
  int m_listFreshMs = kListFreshMs;
  QString m_digestSeed;
};
