#include "serversettings/settingstab.h"

#include "common/maincontext.h"
#include "ui_settingstab.h"

TSettingsTab::TSettingsTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TSettingsTab>()), m_context(context) {
  ui->setupUi(this);
}

TSettingsTab::~TSettingsTab() = default;
