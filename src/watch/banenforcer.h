#pragma once

#include "rcon/playerlist.h"
#include "rcon/rconconnection.h"
#include "store/fleetrecords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class TAppSettings;
class TFleetRules;
class TServerSession;
class TSharedStore;

struct TBanEnforcerOptions {
  QString serverName;  // the saved connection's name: what scopes and claims name
  QString group;       // its Group=; empty for none
  QString holder;      // who claims: the watcher's name
  bool pushNativeBans = false;
  int nativeBanCap = 100;
};

// Enforces the fleet bans on the server of one session. Every player list the session reads
// is judged against the active bans whose scope covers the server, as the watcher's
// TFleetRules read them last (a new ban judges the last list at once); for a listed
// key with such a ban it claims the sighting in the store (only the process that inserted the
// claim acts), reads the player list again, and kicks only if the same id still carries the
// same key hash; for a permanent ban with pushNativeBans it also adds the key to the server's
// own ban list (at most nativeBanCap keys, the oldest taken off first). Each enforcement is an
// audit entry "enforced fleet ban <id>". Keys it pushed come off the server's list once their
// ban is revoked or has expired, when the server is up (on its return, if it was away).
//
// While the store cannot be reached it goes on with the bans read last; the kicks it does
// then are written as claims once the store answers again.
//
// Attach one to each session whose server this process watches:
//   new TBanEnforcer(session, &store, rules,
//                    TBanEnforcer::OptionsOf(settings, name, group, holder), &session);
class TBanEnforcer : public QObject {
  Q_OBJECT

 public:
  TBanEnforcer(TServerSession& session, TSharedStore* store, TFleetRules& rules,
               TBanEnforcerOptions options, QObject* parent = nullptr);
  ~TBanEnforcer() override;

  // [Watch] PushNativeBans and NativeBanCap of the settings.
  static TBanEnforcerOptions OptionsOf(const TAppSettings& settings, const QString& serverName,
                                       const QString& group, const QString& holder);

  const TBanEnforcerOptions& Options() const { return m_options; }
  // The active bans read last, of every scope.
  const QList<TFleetBan>& Bans() const;
  // Kicks done while the store could not be asked, not yet written.
  int UnwrittenClaims() const { return int(m_unwritten.size()); }

  // The text of an enforcement's audit entry.
  static QString AuditText(const QString& banId);

 Q_SIGNALS:
  // A banned player was kicked.
  void Enforced(const TFleetBan& ban, const TPlayerFields& player);
  // A line for the program's log.
  void Notice(const QString& line);

 private:
  struct TStep;
  void OnList(const QList<TPlayerFields>& players);
  void OnRead(bool changed);
  void Judge();
  void Enforce(const TFleetBan& ban, const TPlayerFields& player);
  void Verify(const std::shared_ptr<TStep>& step);
  void OnReply(const TReply& reply);
  void Kick(const std::shared_ptr<TStep>& step);
  void Kicked(const std::shared_ptr<TStep>& step, const QString& result);
  void Done(const std::shared_ptr<TStep>& step, bool kicked);
  void PushNative(const std::shared_ptr<TStep>& step);
  void RemoveEnded();
  void SendRemovals(const QStringList& keys);
  void WriteUnwritten();

  TServerSession& m_session;
  TSharedStore* m_store;
  TFleetRules& m_rules;
  TBanEnforcerOptions m_options;
  QSet<QString> m_banIds;    // of the bans last judged by
  bool m_checkEnded = true;  // keys pushed here may have to come off
  bool m_removing = false;
  QList<TPlayerFields> m_list;
  QSet<QString> m_busy;  // key hashes being enforced now
  QHash<TTicket, std::shared_ptr<TStep>> m_waiting;
  QList<TEnforcementClaim> m_unwritten;
  QHash<TTicket, QString> m_removals;  // keys taken off the server's list, not yet answered
  QStringList m_unremoved;             // keys to take off at the next login
  bool m_writing = false;
};
