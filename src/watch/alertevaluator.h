#pragma once

#include "rcon/playerlist.h"
#include "store/alertrecords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTimer>

class TAppSettings;
class TFleetRules;
class TServerSession;
class TSharedStore;

struct TAlertEvaluatorOptions {
  QString serverName;  // the saved connection's name: what alerts name
  QString holder;      // the watcher's name, written with each alert
  // Down after this many failed polls of the session (TServerSession::FailedPolls: poll periods
  // passed while the server could not be reached).
  int downAfterPolls = 2;
  qint64 flapMs = 10 * 60 * 1000;  // at most one down and one up alert per server within it
  // A key seen again within the gap is the same presence (no new alert); a matched key still
  // listed is touched in the store at least once per touchMs, so a restarted watcher or
  // another one joins the same presence.
  qint64 presenceGapMs = 5 * 60 * 1000;
  int touchMs = 60 * 1000;
};

// Evaluates the store's alert rules (as the watcher's TFleetRules read them last, with the
// active fleet bans) on the server of one session, on every poll, and writes the alerts to the
// store. Every alert is unique there by rule, server and subject (a player's
// presence, an outage, a crossing of a player count), so two evaluators of the same server (a
// lease handed over, a second watcher) or a restarted one never write the same event twice.
//
// Attach one to each session whose server this process holds, like TBanEnforcer.
class TAlertEvaluator : public QObject {
  Q_OBJECT

 public:
  TAlertEvaluator(TServerSession& session, TSharedStore* store, TFleetRules& rules,
                  TAlertEvaluatorOptions options, QObject* parent = nullptr);
  ~TAlertEvaluator() override;

  // [Alerts] DownAfterPolls and FlapMinutes of the settings.
  static TAlertEvaluatorOptions OptionsOf(const TAppSettings& settings, const QString& serverName,
                                          const QString& holder);

  const TAlertEvaluatorOptions& Options() const { return m_options; }
  const QList<TAlertRule>& Rules() const;
  // Failed polls in a row now.
  int FailedPolls() const;

 Q_SIGNALS:
  // An alert this evaluator wrote (another writer's of the same event is not told here).
  void Raised(const TAlert& alert);
  void Notice(const QString& line);

 private:
  enum class TState { Unknown, Fired, Armed };
  void OnList(const QList<TPlayerFields>& players);
  void OnPollFailed(int failedPolls);
  void OnRead(bool changed);
  void Evaluate();
  void EvaluateCount(int count);
  void EvaluatePlayers();
  void CheckAddresses(const TAlertRule& rule, const TPlayerFields& player);
  void Raise(const TAlertRule& rule, const QString& event, const QString& detail);
  void End(const TAlertRule& rule, const QString& event, const QString& after);
  void SendHits(const QList<TPlayerAlertHit>& hits);
  void Failed(const QString& what, const QString& error);
  TAlert AlertOf(const TAlertRule& rule, const QString& event, const QString& detail) const;

  TServerSession& m_session;
  TSharedStore* m_store;
  TFleetRules& m_rules;
  TAlertEvaluatorOptions m_options;
  QHash<QString, QRegularExpression> m_patterns;  // by rule id
  QSet<QString> m_bannedKeys;                     // lower case
  bool m_evaluateAfterRead = false;               // a list came before the rules were read
  QList<TPlayerFields> m_list;
  QHash<QString, TState> m_states;  // by rule id: Fired is down, or past the threshold
  // "rule|key" of the hits last sent, and when they were.
  QSet<QString> m_sent;
  QElapsedTimer m_sentAt;
  // Banned-address matches found, "rule|key" -> what matched; and the keys asked about.
  QHash<QString, QString> m_addressHits;
  QSet<QString> m_addressAsked;
  QString m_lastError;
};
