#pragma once

#include "messages/announcements.h"
#include "uisupport/tabpage.h"

#include <QDir>

#include <memory>

namespace Ui {
class TMessagesTab;
}
class TMainContext;
class QTableWidget;
class QTimer;

// The Messages tab: auto-announce and admin chat.
class TMessagesTab : public TTabPage {
  Q_OBJECT

 public:
  // The grid's column leaves this much of the grid's width free.
  static constexpr int kColumnMargin = 25;
  static constexpr int kRowHeight = 16;

  explicit TMessagesTab(TMainContext& context, QWidget* parent = nullptr);
  ~TMessagesTab() override;

  int Delay() const;
  // Brought into the control's range (5 to 1000 seconds).
  void SetDelay(int seconds);
  QString ChatName() const;
  void SetChatName(const QString& name);

  // Start-up: fills the grid from servermessages.dat in the working folder, which Save then
  // writes. On failure the grid is the empty default and *error says why, with a full stop.
  bool LoadAnnouncements(const QDir& workingFolder, QString* error);
  // Every column as wide as the grid less a margin for the scroll bar.
  void SizeAnnounceColumn();

  QTableWidget* AnnounceStringGrid() const;
  QTimer* AnnounceTimer() const { return m_announceTimer; }
  // The grid as the file holds it.
  TAnnouncementTable Announcements() const;
  void SetAnnouncements(const TAnnouncementTable& table);
  int AnnounceIndex() const { return m_rotation.AnnounceIndex(); }
  // Start-up: the rotation begins at row 0.
  void ResetAnnounceIndex() { m_rotation.Reset(); }

  void SendChatButtonClick();
  void SaveButtonClick();
  void AddLineButtonClick();
  void RemoveLineButtonClick();
  void DelaySpinEditChange(int seconds);
  void AnnounceTimerTimer();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString ColourPrefix() const;

  std::unique_ptr<Ui::TMessagesTab> ui;
  TMainContext& m_context;
  QTimer* m_announceTimer = nullptr;
  TAnnounceRotation m_rotation;
  QDir m_workingFolder;
};
