#include "watch/heldserver.h"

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
                         const TAppSettings& settings, const TSavedConnection& connection,
                         const QString& holder, TAlertDelivery& delivery, QObject* parent)
    : QObject(parent),
      m_enforcer(session, store,
                 TBanEnforcer::OptionsOf(settings, connection.name, connection.group, holder)),
      m_evaluator(session, store, TAlertEvaluator::OptionsOf(settings, connection.name, holder)),
      m_runner(session, store, RunnerOptions(connection, holder)),
      m_sampler(session, status, store, {.serverName = connection.name}) {
  connect(&m_enforcer, &TBanEnforcer::Notice, this, &THeldServer::Log);
  connect(&m_evaluator, &TAlertEvaluator::Notice, this, &THeldServer::Log);
  connect(&m_evaluator, &TAlertEvaluator::Raised, this, [this, &delivery](const TAlert& alert) {
    Q_EMIT Log(AlertLine(alert));
    delivery.Post(alert);
  });
  connect(&m_runner, &TScheduleRunner::Notice, this, &THeldServer::Log);
  connect(&m_sampler, &TPopulationSampler::Notice, this, &THeldServer::Log);
  connect(&m_runner, &TScheduleRunner::Ran, this,
          [this](const TScheduleRun& run) { Q_EMIT Log(RunLine(run)); });
}

THeldServer::~THeldServer() = default;

QString THeldServer::AlertLine(const TAlert& alert) {
  return u"%1: alert %2 %3%4: %5"_s.arg(
      alert.server, alert.kind, alert.event,
      alert.playerName.isEmpty() ? QString() : u" "_s + alert.playerName, alert.detail);
}

QString THeldServer::RunLine(const TScheduleRun& run) {
  return u"%1: job %2 %3%4"_s.arg(run.server)
      .arg(run.jobId)
      .arg(run.status, run.result.isEmpty() ? QString() : u": "_s + run.result);
}
