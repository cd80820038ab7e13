/*
 * Fills a fixed-size white dialog with the drawn logo and the support address. The address label
 * is styled as a link but gets its clicks through an event filter: a left-button release on it
 * reaches Label2Click(), which hands kSupportUrl to the desktop.
 */
#include "app/aboutform.h"

#include "app/artwork.h"
#include "ui_aboutform.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

using namespace Qt::StringLiterals;

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TAboutForm>()) {
  m_ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  m_ui->LogoImage->setPixmap(DrawLogo(64));
  m_ui->Label2->setText(kSupportUrl);
  m_ui->Label2->setStyleSheet(u"color: blue; text-decoration: underline;"_s);
  m_ui->Label2->installEventFilter(this);
  connect(m_ui->CloseButton, &QPushButton::clicked, this, &TAboutForm::CloseButtonClick);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::CloseButtonClick() {
  accept();
}

void TAboutForm::Label2Click() {
  QDesktopServices::openUrl(QUrl(kSupportUrl));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, as only a mouse event may be read as a QMouseEvent; other
  // events go on to QDialog.
  if (watched == m_ui->Label2 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label2Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
