#pragma once

#include "uisupport/tabpage.h"

#include <QDir>
#include <QPointer>

#include <memory>

namespace Ui {
class TMapsTab;
}
class TMainContext;
class TListBox;
class TCommandSequence;

// The Maps tab: the local map list, the server's rotation and the map commands.
class TMapsTab : public TTabPage {
  Q_OBJECT

 public:
  static inline const QString kMapsFile = QStringLiteral("maps.dat");

  explicit TMapsTab(TMainContext& context, QWidget* parent = nullptr);
  ~TMapsTab() override;

  TListBox* LocalMapsListBox() const;
  TListBox* MapsListBox() const;

  // Start-up: fills the local map list from maps.dat in the working folder.
  bool LoadLocalMaps(const QDir& workingFolder, QString* error);

  void RefreshPage() override { RefreshMapList(); }
  void RefreshMapList();
  void GetCurrentMap();

  void RefreshMapsButtonClick();
  void MapsGroupBoxEnter();
  void AddMapButtonClick();
  void RemoveMapButtonClick();
  void SaveMapsButtonClick();
  void RunNextMapButtonClick();
  void RestartMapButtonClick();
  void Button1Click();

 private:
  void OnFocusChanged(QWidget* old, QWidget* now);
  void SendAndLog(const QString& command, const QString& line);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Focus that moves in with the page switch is not the user entering the group.
  bool m_pageJustShown = false;
  // The last widget of this window that had the focus: coming back to the window is not
  // entering the group.
  QPointer<QWidget> m_lastFocus;
  TCommandSequence* m_currentMapQuery = nullptr;

  std::unique_ptr<Ui::TMapsTab> ui;
  TMainContext& m_context;
};
