/*
 * Shows the state of one reconnector at a time as a strip with a countdown and two buttons. Each
 * StateChanged from it runs Update(), which sets the visibility, text and buttons afresh; while
 * the state is Waiting, m_timer runs Update() as well, so the seconds count down. The buttons only
 * call the reconnector, and the strip changes when that reports back. The reconnector is not owned
 * and must stay alive while the banner follows it.
 */
#include "app/connectionbanner.h"

#include "rcon/reconnector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

TConnectionBanner::TConnectionBanner(TReconnector& reconnector, QWidget* parent)
    : QFrame(parent), m_reconnector(&reconnector) {
  // The style sheet below selects by this name, so the two have to change together.
  setObjectName(u"ConnectionBanner"_s);
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet(
      u"#ConnectionBanner { background: #ffd54f; border: 1px solid #b28704; }"
      "#ConnectionBanner QLabel { color: #000000; font-weight: bold; }"_s);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 3, 3, 3);
  m_text = new QLabel(this);
  m_text->setObjectName(u"ConnectionBannerText"_s);
  m_reconnectNowButton = new QPushButton(u"Reconnect now"_s, this);
  m_reconnectNowButton->setObjectName(u"ReconnectNowButton"_s);
  m_stopReconnectButton = new QPushButton(u"Stop"_s, this);
  m_stopReconnectButton->setObjectName(u"StopReconnectButton"_s);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_reconnectNowButton);
  layout->addWidget(m_stopReconnectButton);
  // Hidden explicitly, so that showing the parent does not show the strip before Update() has
  // found the reconnector offline.
  hide();
  connect(m_reconnectNowButton, &QPushButton::clicked, this,
          &TConnectionBanner::ReconnectNowButtonClick);
  connect(m_stopReconnectButton, &QPushButton::clicked, this,
          &TConnectionBanner::StopReconnectButtonClick);
  m_timer.setInterval(200);
  connect(&m_timer, &QTimer::timeout, this, &TConnectionBanner::Update);
  m_stateLink =
      connect(m_reconnector, &TReconnector::StateChanged, this, &TConnectionBanner::Update);
}

void TConnectionBanner::SetReconnector(TReconnector& reconnector) {
  if (m_reconnector == &reconnector) return;
  // Only the link to the old reconnector is cut; left in place, its changes would go on triggering
  // Update() here.
  disconnect(m_stateLink);
  m_reconnector = &reconnector;
  m_stateLink =
      connect(m_reconnector, &TReconnector::StateChanged, this, &TConnectionBanner::Update);
  // The new reconnector may have nothing to signal for a while, so its state is read at once.
  Update();
}

void TConnectionBanner::ReconnectNowButtonClick() {
  m_reconnector->ReconnectNow();
}

void TConnectionBanner::StopReconnectButtonClick() {
  m_reconnector->Stop();
}

void TConnectionBanner::Update() {
  const TReconnector::TState state = m_reconnector->State();
  setVisible(m_reconnector->Offline());
  if (state == TReconnector::TState::Waiting)
    m_timer.start();
  else
    m_timer.stop();
  if (!m_reconnector->Offline()) return;
  QString text = u"Offline since "_s + m_reconnector->OfflineSince().toString(u"hh:mm:ss"_s);
  if (state == TReconnector::TState::Waiting) {
    // Rounded up: 4001 ms shows 5 s and 4000 ms shows 4 s, so 0 s appears only when no time is
    // left.
    const int seconds = (m_reconnector->RemainingMs() + 999) / 1000;
    text += u", reconnecting in %1 s"_s.arg(seconds);
  } else if (state == TReconnector::TState::Trying) {
    text += u", reconnecting..."_s;
  }
  m_text->setText(text);
  m_reconnectNowButton->setEnabled(state != TReconnector::TState::Trying);
  m_stopReconnectButton->setEnabled(state != TReconnector::TState::Stopped);
}
