#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TGroupResultsView;
}
class TGroupAction;

// The results of one action across servers, in a window of its own that stays open beside the
// main window: a row per server ("done", the server's reply, "not sent: offline", "no reply"),
// how many are done, and a retry of the failed rows alone. A row retried says so ("retry 1:
// done"); a retry that could send nothing anywhere says that under the summary.
class TGroupResultsView : public QWidget {
  Q_OBJECT

 public:
  enum TColumn { Server, Address, Result };

  // Takes the action; `description` says what was sent ("Ban Viper-1 (2a2b...)").
  TGroupResultsView(const QString& title, const QString& description,
                    std::unique_ptr<TGroupAction> action, QWidget* parent = nullptr);
  ~TGroupResultsView() override;

  TGroupAction& Action() { return *m_action; }
  // Sends to every row.
  void Start();
  QString SummaryText() const;
  // What the last retry came to when it could send nothing; empty otherwise.
  QString RetryText() const;

  void RetryFailedButtonClick();
  void GroupResultsCloseButtonClick();

 private:
  void ShowRow(int row);
  void UpdateSummary();

  std::unique_ptr<Ui::TGroupResultsView> m_ui;
  std::unique_ptr<TGroupAction> m_action;
  QString m_retryText;
};
