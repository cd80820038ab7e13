#pragma once

#include "players/playtime.h"
#include "session/commandrecorder.h"
#include "store/playerstore.h"
#include "uisupport/tabpage.h"

#include <functional>
#include <memory>

namespace Ui {
class THistoryTab;
}
class TMainContext;

// The History tab: the players the store knows, found by a name fragment, a key hash prefix or
// an address prefix while typing, and everything kept of the one selected. Every query runs on
// the store's thread; at most one search is out at a time and the newest text goes next.
class THistoryTab : public TTabPage {
  Q_OBJECT

 public:
  explicit THistoryTab(TMainContext& context, QWidget* parent = nullptr);
  ~THistoryTab() override;

  // Takes the store the window opened.
  bool StartUp() override;

  // Searches for a player and selects it when found: by key hash, or by name without one.
  void ShowPlayer(const QString& keyHash, const QString& name);
  // The player the results have selected (key hash and last name); empty when none is.
  TCommandNote SelectedPlayer() const;

  void HistorySearchEditChange(const QString& text);
  void HistoryResultsViewSelect();
  // The text a player's details show; the servers (stored by "host:port") as `serverName`
  // names them.
  static QString DetailsText(const TPlayerDetails& details,
                             const std::function<QString(const QString&)>& serverName = {});
  // His sessions in the heat map (weekday by hour) and the timeline (a row per server); none
  // for a player not chosen.
  void ShowPlayTime(const QList<TPlayerSession>& sessions);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Search(const QString& text);
  void OnSearchDone(const TStoreResult<QList<TPlayerSummary>>& players);
  void ShowFailure(const QString& reason);
  QString SessionText(qint64 atMs, double row) const;

  std::unique_ptr<Ui::THistoryTab> m_ui;
  TMainContext& m_context;
  TPlayerStore* m_store = nullptr;
  bool m_searching = false;    // a search is out
  bool m_searchAgain = false;  // the text changed while it was out
  // The context of the details asked for last: a new selection replaces it, so an older
  // answer is dropped.
  std::unique_ptr<QObject> m_detailsQuery;
  QString m_select;                  // the key hash to select when the results come
  QList<TSessionRow> m_sessionRows;  // what the timeline shows
};
