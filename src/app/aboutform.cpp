#include "app/aboutform.h"

#include "app/artwork.h"
#include "ui_aboutform.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutForm>()) {
  ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  ui->LogoImage->setPixmap(DrawLogo(64));
  ui->Label2->setText(kSupportUrl);
  ui->Label2->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  ui->Label2->installEventFilter(this);
  connect(ui->CloseButton, &QPushButton::clicked, this, &TAboutForm::CloseButtonClick);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::CloseButtonClick() {
  accept();
}

void TAboutForm::Label2Click() {
  QDesktopServices::openUrl(QUrl(kSupportUrl));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->Label2 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label2Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
