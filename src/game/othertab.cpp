#include "game/othertab.h"

#include "common/maincontext.h"
#include "ui_othertab.h"

TOtherTab::TOtherTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TOtherTab>()), m_context(context) {
  ui->setupUi(this);
}

TOtherTab::~TOtherTab() = default;
