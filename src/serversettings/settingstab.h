#pragma once

#include "rcon/rconconnection.h"
#include "serversettings/settingscatalogue.h"
#include "uisupport/tabpage.h"

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace Ui {
class TSettingsTab;
}
class QCheckBox;
class QLineEdit;
class TCommandSequence;
class TMainContext;

// The Settings tab: the server's gameplay settings, one control per catalogue entry.
class TSettingsTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TSettingsTab(TMainContext& context, QWidget* parent = nullptr);
  ~TSettingsTab() override;

  // The control of catalogue entry index (0 to 24): the edit of a text setting or the box of a
  // switch; nullptr when the entry is of the other kind.
  QLineEdit* Edit(int index) const;
  QCheckBox* CheckBox(int index) const;

  // A setting's value as its control shows it now (see TSettingsCatalogue).
  QString Value(int index) const;
  TSettingsCatalogue::TValues Values() const;
  // A switch is checked by "1" and unchecked by anything else.
  void SetValue(int index, const QString& value);
  // Sets every control that has a new value; the others stay as they are.
  void SetValues(const TSettingsCatalogue::TUpdates& updates);

  static inline const QString kDefaultProfileName = u"ServerProfile.con"_s;
  static inline const QString kProfileFilter = u"Config Files (*.con);;All files (*.*)"_s;
  static inline const QString kSaveProfileTitle = u"Select config file for saved server settings"_s;
  static inline const QString kLoadProfileTitle = u"Select server settings config file to load"_s;

  // Sends the 25 settings one at a time, each as its control stands when its turn comes.
  void ApplyButtonClick();
  // Queries the 25 settings one at a time and fills the controls once all are in.
  void DownloadSettingsButtonClick();
  void SaveProfileButtonClick();
  void LoadProfileButtonClick();
  // A profile larger than this is read on the background thread; its values show when read.
  static constexpr qint64 kReadInBackgroundBytes = 64 * 1024;
  // True while a large profile is being read.
  bool LoadingProfile() const { return m_loadingProfile; }

  bool Applying() const;
  bool Downloading() const;

 Q_SIGNALS:
  // Every control shows what the server said (a download finished).
  void Downloaded();

 private:
  void SetSequenceButtonsEnabled(bool enabled);
  void DownloadReplied(int step, const TReply& reply);
  void DownloadFinished();
  void DownloadAborted();

  std::unique_ptr<Ui::TSettingsTab> m_ui;
  TMainContext& m_context;
  std::array<QWidget*, TSettingsCatalogue::kCount> m_controls{};
  TCommandSequence* m_apply = nullptr;
  TCommandSequence* m_download = nullptr;
  TSettingsCatalogue::TSlots m_slots;
  // Each file dialog proposes the file last chosen in it.
  QString m_saveFileName = kDefaultProfileName;
  QString m_loadFileName = kDefaultProfileName;
  // Counts loads, so only the newest one's values show.
  quint64 m_profileLoads = 0;
  bool m_loadingProfile = false;
};
