#pragma once

#include <QFrame>
#include <QTimer>

class QLabel;
class QPushButton;
class TReconnector;

// The offline strip above the tabs, where the stale lists are, so the offline state cannot be
// missed: since when, the countdown to the next try, "Reconnect now" and "Stop". It shows
// itself while the reconnection is offline and hides once the program is back.
class TConnectionBanner : public QFrame {
  Q_OBJECT

 public:
  TConnectionBanner(TReconnector& reconnector, QWidget* parent);

  // Follows another server's reconnection (the window's current server changed).
  void SetReconnector(TReconnector& reconnector);

  void ReconnectNowButtonClick();
  void StopReconnectButtonClick();

 private:
  void Update();

  TReconnector* m_reconnector;
  QMetaObject::Connection m_stateLink;
  QLabel* m_text = nullptr;
  QPushButton* m_reconnectNowButton = nullptr;
  QPushButton* m_stopReconnectButton = nullptr;
  // The countdown.
  QTimer m_timer;
};
