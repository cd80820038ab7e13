#pragma once

#include "watch/alertevaluator.h"
#include "watch/banenforcer.h"
#include "watch/schedulerunner.h"

#include <QObject>
#include <QString>

class TAlertDelivery;
class TAppSettings;
class TFleetRules;
class TServerSession;
class TSharedStore;
struct TSavedConnection;

// What korvane-watch does on one server whose lease it holds: the fleet bans enforced, the
// alert rules evaluated (each alert it writes handed to the delivery) and the scheduled
// commands run, each by a part attached to the server's session; the bans and rules they judge
// by are the watcher's one TFleetRules. Made when the server is held and dropped when it is
// let go, which ends what its parts had under way.
class THeldServer : public QObject {
  Q_OBJECT

 public:
  THeldServer(TServerSession& session, TSharedStore* store, TFleetRules& rules,
              const TAppSettings& settings, const TSavedConnection& connection,
              const QString& holder, TAlertDelivery& delivery, QObject* parent = nullptr);
  ~THeldServer() override;

  const TBanEnforcer& Enforcer() const { return m_enforcer; }
  const TAlertEvaluator& Evaluator() const { return m_evaluator; }
  const TScheduleRunner& Runner() const { return m_runner; }

  // An alert and an ended run as the log has them, one line each.
  static QString AlertLine(const TAlert& alert);
  static QString RunLine(const TScheduleRun& run);

 Q_SIGNALS:
  // One line for the log: its parts' notices, each alert raised and each run ended.
  void Log(const QString& line);

 private:
  TBanEnforcer m_enforcer;
  TAlertEvaluator m_evaluator;
  TScheduleRunner m_runner;
};
