#pragma once

#include "store/storerecords.h"
#include "uisupport/tabpage.h"

#include <memory>

namespace Ui {
class THistoryTab;
}
class TMainContext;
class TPlayerStore;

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

  void HistorySearchEditChange(const QString& text);
  void HistoryResultsViewSelect();
  // The text a player's details show.
  static QString DetailsText(const TPlayerDetails& details);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Search(const QString& text);
  void OnSearchDone(quint64 request, const QList<TPlayerSummary>& players);
  void OnPlayerFound(quint64 request, const TPlayerDetails& details);
  void OnQueryFailed(quint64 request, const QString& reason);

  std::unique_ptr<Ui::THistoryTab> m_ui;
  TMainContext& m_context;
  TPlayerStore* m_store = nullptr;
  quint64 m_searchRequest = 0;  // the search out now; 0 for none
  bool m_searchAgain = false;   // the text changed while it was out
  quint64 m_detailsRequest = 0;
  QString m_select;  // the key hash to select when the results come
};
