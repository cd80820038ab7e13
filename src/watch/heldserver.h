#pragma once

#include "watch/alertevaluator.h"
#include "watch/banenforcer.h"
#include "watch/populationsampler.h"
#include "watch/schedulerunner.h"

#include <QObject>
#include <QString>

class TAlertDelivery;
class TAppSettings;
class TFleetRules;
class TServerSession;
class TSharedStore;
struct TSavedConnection;
struct TServerStatus;

// What korvane-watch does on one server whose lease it holds: the fleet bans enforced, the
// alert rules evaluated (each alert it writes handed to the delivery), the scheduled commands
// run and the population sampled, each by a part attached to the server's session; the bans
// and rules they judge by are the watcher's one TFleetRules. Made when the server is held and
// dropped when it is let go, which ends what its parts had under way. `status` is the fleet's
// of the server (its player limit, whether it stalled) and outlives it.
class THeldServer : public QObject {
  Q_OBJECT

 public:
  THeldServer(TServerSession& session, const TServerStatus* status, TSharedStore* store,
              TFleetRules& rules, const TAppSettings& settings, const TSavedConnection& connection,
              const QString& holder, TAlertDelivery& delivery, QObject* parent = nullptr);
  ~THeldServer() override;

  const TBanEnforcer& Enforcer() const { return m_enforcer; }
  const TAlertEvaluator& Evaluator() const { return m_evaluator; }
  const TScheduleRunner& Runner() const { return m_runner; }
  const TPopulationSampler& Sampler() const { return m_sampler; }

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
  TPopulationSampler m_sampler;
};
