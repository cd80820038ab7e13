/*
 * A dialog showing the logo and a support address, where eventFilter() turns clicks on the address
 * into Label2Click().
 */
#pragma once

#include <QDialog>

#include <memory>

using namespace Qt::StringLiterals;

namespace Ui {
class TAboutForm;
}

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kSupportUrl = u"https://korvane.example.org/support"_s;

  explicit TAboutForm(QWidget* parent = nullptr);
  /* Defined in the .cpp, where Ui::TAboutForm is complete, as unique_ptr needs to delete it. */
  ~TAboutForm() override;

  void CloseButtonClick();
  void Label2Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TAboutForm> m_ui;
};
