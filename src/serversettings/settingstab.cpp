/*
 * Links the tab's controls to the server and to profile files, addressing each control by
 * catalogue index. Apply and download are two command sequences with one step per setting, and
 * only one may run at a time. Download answers gather in m_slots and reach the controls only when
 * the whole run has finished. Profiles bypass the server: saving takes the controls' current
 * values and loading fills them, with m_profileLoads deciding which load may still show its
 * result.
 */
#include "serversettings/settingstab.h"

#include "base/background.h"
#include "rcon/commandsequence.h"
#include "serversettings/settingsprofile.h"
#include "ui_settingstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

TSettingsTab::TSettingsTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::TSettingsTab>()), m_context(context) {
  m_ui->setupUi(this);
  // The form names its controls after the catalogue, so they are found by name once here.
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) {
    const TSettingEntry& entry = TSettingsCatalogue::Entry(i);
    QWidget* control = findChild<QWidget*>(entry.control.toString());
    // Value and SetValue treat whatever is not an edit as a check box and use it without a null
    // check, so each name must find the right kind. Debug builds stop here on a mismatch.
    Q_ASSERT(entry.kind == TSettingKind::Text ? qobject_cast<QLineEdit*>(control) != nullptr
                                              : qobject_cast<QCheckBox*>(control) != nullptr);
    m_controls[i] = control;
  }
  connect(m_ui->ApplyButton, &QPushButton::clicked, this, &TSettingsTab::ApplyButtonClick);
  connect(m_ui->DownloadSettingsButton, &QPushButton::clicked, this,
          &TSettingsTab::DownloadSettingsButtonClick);
  connect(m_ui->SaveProfileButton, &QPushButton::clicked, this,
          &TSettingsTab::SaveProfileButtonClick);
  connect(m_ui->LoadProfileButton, &QPushButton::clicked, this,
          &TSettingsTab::LoadProfileButtonClick);

  m_apply = new TCommandSequence(m_context, this);
  m_apply->Attach(m_context.Router());
  connect(m_apply, &TCommandSequence::Finished, this, [this] {
    SetSequenceButtonsEnabled(true);
    m_context.AppendLog(u"Server settings have been applied..."_s);
  });
  // An interrupted run must enable the buttons as a finished one does, or they would stay
  // disabled.
  connect(m_apply, &TCommandSequence::Aborted, this, [this] {
    SetSequenceButtonsEnabled(true);
    m_context.AppendLog(u"Applying server settings interrupted..."_s);
  });

  m_download = new TCommandSequence(m_context, this);
  m_download->Attach(m_context.Router());
  connect(m_download, &TCommandSequence::Replied, this, &TSettingsTab::DownloadReplied);
  connect(m_download, &TCommandSequence::Finished, this, &TSettingsTab::DownloadFinished);
  connect(m_download, &TCommandSequence::Aborted, this, &TSettingsTab::DownloadAborted);
}

// Defined here because destroying the unique_ptr needs the form's complete type.
TSettingsTab::~TSettingsTab() = default;

// Null for a switch's index, which is how Value and SetValue tell the two kinds apart.
QLineEdit* TSettingsTab::Edit(int index) const {
  return qobject_cast<QLineEdit*>(m_controls.at(index));
}

QCheckBox* TSettingsTab::CheckBox(int index) const {
  return qobject_cast<QCheckBox*>(m_controls.at(index));
}

QString TSettingsTab::Value(int index) const {
  if (const QLineEdit* edit = Edit(index)) return edit->text();
  return TSettingsCatalogue::SwitchValue(CheckBox(index)->isChecked());
}

TSettingsCatalogue::TValues TSettingsTab::Values() const {
  TSettingsCatalogue::TValues values;
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) values[i] = Value(i);
  return values;
}

// For a check box, any text but "1" unchecks it; FillValue and Load have already reduced switch
// values to "1" or "0".
void TSettingsTab::SetValue(int index, const QString& value) {
  if (QLineEdit* edit = Edit(index))
    edit->setText(value);
  else
    CheckBox(index)->setChecked(value == TSettingsCatalogue::SwitchValue(true));
}

void TSettingsTab::SetValues(const TSettingsCatalogue::TUpdates& updates) {
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
    if (updates[i]) SetValue(i, *updates[i]);
}

bool TSettingsTab::Applying() const {
  return m_apply->Running();
}

bool TSettingsTab::Downloading() const {
  return m_download->Running();
}

void TSettingsTab::SetSequenceButtonsEnabled(bool enabled) {
  m_ui->DownloadSettingsButton->setEnabled(enabled);
  m_ui->ApplyButton->setEnabled(enabled);
}

void TSettingsTab::ApplyButtonClick() {
  // The buttons are disabled meanwhile; one run at a time.
  if (Applying() || Downloading()) return;
  if (!m_context.RequireConnection()) return;
  std::vector<TCommandSequence::TStep> steps;
  steps.reserve(TSettingsCatalogue::kCount);
  // Each step reads its control when it is called, not at the click, so a text changed before then
  // is what goes out.
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
    steps.push_back([this, i] {
      return TSettingsCatalogue::ApplyCommand(TSettingsCatalogue::Entry(i), Value(i));
    });
  // Disabled first: a refused first send ends the run at once and enables them again.
  SetSequenceButtonsEnabled(false);
  m_apply->Start(std::move(steps));
}

void TSettingsTab::DownloadSettingsButtonClick() {
  // The buttons are disabled meanwhile; one run at a time.
  if (Applying() || Downloading()) return;
  if (!m_context.RequireConnection()) return;
  m_context.AppendLog(u"Requesting server settings..."_s);
  // Disabled before Start, for the same reason as in ApplyButtonClick.
  SetSequenceButtonsEnabled(false);
  // Starts from empty slots, so an answer from an earlier run cannot fill a control.
  m_slots = {};
  std::vector<TCommandSequence::TStep> steps;
  steps.reserve(TSettingsCatalogue::kCount);
  // Queued in table order, which makes a step's number the catalogue index DownloadReplied looks
  // up.
  for (const TSettingEntry& entry : TSettingsCatalogue::Entries())
    steps.push_back([query = TSettingsCatalogue::Query(entry)] { return query; });
  m_download->Start(std::move(steps));
}

void TSettingsTab::DownloadReplied(int step, const TReply& reply) {
  m_slots[TSettingsCatalogue::Entry(step).slot] = TSettingsCatalogue::DownloadValue(reply.text);
}

// The controls are filled and the buttons enabled before Downloaded goes out, so a receiver sees
// the new values and can start another run.
void TSettingsTab::DownloadFinished() {
  SetValues(TSettingsCatalogue::FillValues(m_slots));
  m_slots = {};
  m_context.AppendLog(u"Settings successfully received..."_s);
  SetSequenceButtonsEnabled(true);
  Q_EMIT Downloaded();
}

// The answers so far are dropped: a run that ends after 10 of 25 replies changes no control.
void TSettingsTab::DownloadAborted() {
  m_slots = {};
  SetSequenceButtonsEnabled(true);
  m_context.AppendLog(u"Downloading server settings interrupted..."_s);
}

void TSettingsTab::SaveProfileButtonClick() {
  // The dialog works on a copy, so cancelling keeps the remembered name. The chosen name is kept
  // before the write, so it is offered again even if saving fails.
  QString fileName = m_saveFileName;
  if (!m_context.Dialogs().GetSaveFileName(window(), kSaveProfileTitle,
                                           m_context.Folders().programFolder, kProfileFilter,
                                           &fileName))
    return;
  m_saveFileName = fileName;
  QString error;
  if (!TSettingsProfile::Save(fileName, Values(), &error))
    m_context.Dialogs().ShowError(window(), error);
}

void TSettingsTab::LoadProfileButtonClick() {
  QString fileName = m_loadFileName;
  if (!m_context.Dialogs().GetOpenFileName(window(), kLoadProfileTitle,
                                           m_context.Folders().programFolder, kProfileFilter,
                                           &fileName))
    return;
  m_loadFileName = fileName;
  struct TLoaded {
    TSettingsCatalogue::TUpdates updates;
    QString error;
  };
  // Each load takes a number, and only the newest may show. If load 1 is still reading a large
  // file when load 2 shows a small one, load 1 finds the counter at 2 and is dropped.
  const quint64 load = ++m_profileLoads;
  const auto show = [this, load](const TLoaded& loaded) {
    if (load != m_profileLoads) return;
    m_loadingProfile = false;
    SetValues(loaded.updates);
    // After a read error the updates are empty, so the controls are unchanged behind the message.
    if (!loaded.error.isEmpty()) m_context.Dialogs().ShowError(window(), loaded.error);
  };
  // Captures only the file name and touches no member or widget, so it can run off the GUI thread.
  const auto read = [fileName] {
    TLoaded loaded;
    loaded.updates = TSettingsProfile::Load(fileName, &loaded.error);
    return loaded;
  };
  // A missing file has size 0 and is read at once. Both paths use the same read and show, so they
  // end alike.
  if (QFileInfo(fileName).size() <= kReadInBackgroundBytes) {
    show(read());
    return;
  }
  // Stays set until the newest load shows its result; a dropped one returns before clearing it.
  m_loadingProfile = true;
  Background::Run<TLoaded>(this, read, show);
}
