#pragma once

#include "rcon/rconconnection.h"

#include <QObject>

#include <functional>
#include <vector>

class TReplyRouter;

// What needs to send commands: the window's one channel, or a test's recorder.
class TCommandSender {
 public:
  virtual ~TCommandSender() = default;
  // Sends one command; its ticket, or 0 when nothing went out (the sender reports why).
  virtual TTicket SendCommand(const QString& command) = 0;
};

// Commands that must go out one at a time: each step is sent when the reply to the previous
// one has arrived, and only replies to the sequence's own tickets move it on, so the same
// command typed by hand, or any other reply in between, changes nothing.
class TCommandSequence : public QObject {
  Q_OBJECT

 public:
  // A step's command, computed when the step runs (so it reads its controls then).
  using TStep = std::function<QString()>;

  explicit TCommandSequence(TCommandSender& sender, QObject* parent = nullptr);

  // Takes the router's replies and its loss of the connection.
  void Attach(TReplyRouter& router);

  bool Running() const { return m_running; }
  // The step whose reply is awaited, counted from 0.
  int CurrentStep() const { return m_step; }
  int StepCount() const { return int(m_steps.size()); }

  // Sends step 0. False when already running (nothing changes) or when the send was refused
  // (Aborted has then been emitted).
  bool Start(std::vector<TStep> steps);

  void OnReply(const TReply& reply);
  void OnConnectionLost();

 Q_SIGNALS:
  // The reply to step `step`; the next step goes out after every receiver has run.
  void Replied(int step, const TReply& reply);
  void Finished();
  // The connection dropped or a send was refused: no further step is sent.
  void Aborted();

 private:
  bool SendCurrent();

  TCommandSender& m_sender;
  std::vector<TStep> m_steps;
  int m_step = 0;
  TTicket m_ticket = 0;
  bool m_running = false;
};
