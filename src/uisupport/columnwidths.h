#pragma once

#include "config/appsettings.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QTreeView;

// The column widths of a view as a user lives with them. The first time the view shows rows,
// each column becomes as wide as its header and what it shows, never narrower than the width
// its owner gave it for texts that come later ("reconnecting in 30 s"); until the user sizes a
// column it grows (never shrinks) to what the view shows later, checked at most once a second.
// A width the user gives a column is kept in settings.ini, one key per view ("State=142,Map=120",
// columns by their titles), and is the column's width from then on, across restarts. The last
// column stretches as the view says and is left to it.
class TColumnWidths : public QObject {
  Q_OBJECT

 public:
  // Owned by the view; the settings must outlive it.
  TColumnWidths(QTreeView& view, TAppSettings& settings, TAppSetting key);

  // The widths settings.ini holds for the view, by column title.
  static QHash<QString, int> Parse(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fit();
  void OnResized(int column, int oldWidth, int newWidth);
  void Save();
  QString Title(int column) const;
  bool Stretched(int column) const;

  QTreeView& m_view;
  TAppSettings& m_settings;
  TAppSetting m_key;
  QHash<QString, int> m_user;  // the user's widths, by title
  bool m_fitted = false;       // sized to the rows once
  bool m_ours = false;         // a resize of ours is going on
  QTimer m_fit;
  QTimer m_save;
};
