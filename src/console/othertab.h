#pragma once

#include "console/consolehistory.h"
#include "rcon/rconconnection.h"
#include "uisupport/tabpage.h"

#include <QSet>

#include <functional>
#include <memory>

namespace Ui {
class TOtherTab;
}
class TMainContext;

// The Other tab: the remote console line and the demo recorder.
class TOtherTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TOtherTab(TMainContext& context, QWidget* parent = nullptr);
  ~TOtherTab() override;

  void CommandButtonClick();
  void RecordButtonClick();
  void StopButtonClick();

  // Reads the console history from path and keeps it there from now on.
  void LoadHistory(const QString& path);
  const TConsoleHistory& History() const { return m_history; }
  // The names Tab completes to after the command word: the players listed now.
  void SetPlayerNameSource(std::function<QStringList()> source) {
    m_playerNames = std::move(source);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowReply(const TReply& reply);
  void CompleteCommand();
  void ShowHistoryLine(const std::optional<QString>& line);

  std::unique_ptr<Ui::TOtherTab> ui;
  TMainContext& m_context;
  TConsoleHistory m_history;
  QString m_historyPath;
  std::function<QStringList()> m_playerNames;
  // Commands typed on the console line whose replies have not come yet.
  QSet<TTicket> m_typed;
};
