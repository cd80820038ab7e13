#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutForm;
}

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kSupportUrl = QStringLiteral("https://korvane.example.org/support");

  explicit TAboutForm(QWidget* parent = nullptr);
  ~TAboutForm() override;

  void CloseButtonClick();
  void Label2Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TAboutForm> ui;
};
