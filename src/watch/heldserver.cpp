/*
 * Ties the four parts that work on one server to its session and gathers what they say into the
 * single Log signal. Notices pass through as they are, while alerts and ended runs are first made
 * into one line of text. Alerts, whether from the evaluator or the runner, are also posted to the
 * delivery. The work itself happens in the parts; here are only the wiring, done once at
 * construction, and the two formatters.
 */
#include "watch/heldserver.h"

#include "alerts/alertevents.h"
#include "config/savedconnections.h"
#include "watch/alertdelivery.h"

using namespace Qt::StringLiterals;

namespace {
TScheduleRunnerOptions RunnerOptions(const TSavedConnection& connection, const QString& holder) {
  TScheduleRunnerOptions options;
  options.serverName = connection.name;
  options.group = connection.group;
  options.holder = holder;
  return options;
}
}  // namespace

THeldServer::THeldServer(TServerSession& session, const TServerStatus* status, TSharedStore* store,
                         TFleetRules& rules, const TAppSettings& settings,
                         const TSavedConnection& connection, const QString& holder,
                         TAlertDelivery& delivery, QObject* parent)
    : QObject(parent),
      m_enforcer(session, store, rules,
                 TBanEnforcer::OptionsOf(settings, connection.name, connection.group, holder)),
      m_evaluator(session, store, rules,
                  TAlertEvaluator::OptionsOf(settings, connection.name, holder)),
      m_runner(session, store, RunnerOptions(connection, holder)),
      m_sampler(session, status, store, {.serverName = connection.name}) {
  connect(&m_enforcer, &TBanEnforcer::Notice, this, &THeldServer::Log);
  connect(&m_evaluator, &TAlertEvaluator::Notice, this, &THeldServer::Log);
  // The delivery is captured by reference, so it has to outlive this object.
  connect(&m_evaluator, &TAlertEvaluator::Raised, this, [this, &delivery](const TAlert& alert) {
    Q_EMIT Log(AlertLine(alert));
    delivery.Post(alert);
  });
  // May stop the runner's timer at once, when no job in the shared list targets this server.
  m_runner.FollowJobs(rules);
  connect(&m_runner, &TScheduleRunner::Notice, this, &THeldServer::Log);
  connect(&m_sampler, &TPopulationSampler::Notice, this, &THeldServer::Log);
  connect(&m_runner, &TScheduleRunner::Ran, this,
          [this](const TScheduleRun& run) { Q_EMIT Log(RunLine(run)); });
  connect(&m_runner, &TScheduleRunner::Alerted, this, [this, &delivery](const TAlert& alert) {
    Q_EMIT Log(AlertLine(alert));
    delivery.Post(alert);
  });
}

THeldServer::~THeldServer() = default;

QString THeldServer::AlertLine(const TAlert& alert) {
  // Up, down and playerless lines take the detail after a colon; a line that names a player puts
  // it in brackets instead, as the colon already leads to the name.
  const QString detail = alert.detail.isEmpty() ? QString() : u": "_s + alert.detail;
  if (alert.event == kAlertEventDown) return alert.server + u" is down"_s + detail;
  if (alert.event == kAlertEventUp) return alert.server + u" is up again"_s + detail;
  // "eu-alpha: Watched player joined: [X] Viper (known cheater)"
  // An alert of no one server (a job skipped for its author) has no prefix.
  QString line = (alert.server.isEmpty() ? QString() : alert.server + u": "_s) + AlertTitle(alert);
  if (!alert.playerName.isEmpty()) line += u": "_s + alert.playerName;
  if (!alert.detail.isEmpty())
    line += alert.playerName.isEmpty() ? detail : u" ("_s + alert.detail + u')';
  return line;
}

QString THeldServer::RunLine(const TScheduleRun& run) {
  // Status and result go in through one arg call, so a %1 inside a server's reply stays plain text
  // and is not taken for a placeholder.
  return u"%1: job %2 %3%4"_s.arg(run.server)
      .arg(run.jobId)
      .arg(run.status, run.result.isEmpty() ? QString() : u": "_s + run.result);
}
