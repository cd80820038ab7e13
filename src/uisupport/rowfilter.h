#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringMatcher>
#include <QTimer>

class TRowListModel;

// Narrows a list to the rows holding a text (any case), a slice of rows per event-loop turn,
// so a million rows never hold the window up; the list shows the new rows once all are read.
// A text that extends the one shown reads only the rows shown. A change of the rows starts
// the reading again.
class TRowFilter : public QObject {
  Q_OBJECT

 public:
  // The work of one turn stays under this.
  static constexpr int kSliceMs = 4;

  explicit TRowFilter(TRowListModel& model, QObject* parent = nullptr);

  void SetText(const QString& text);
  QString Text() const { return m_text; }
  // True while rows are still being read.
  bool Running() const { return m_running; }

 Q_SIGNALS:
  // The list shows what the text selects.
  void Applied();

 private:
  void Restart(bool narrow);
  void ReadSlice();

  TRowListModel& m_model;
  QString m_text;
  QString m_applied;  // the text whose rows are shown; empty: all rows
  QStringMatcher m_matcher;
  QList<int> m_candidates;  // rows to read, when narrowing what is shown
  bool m_narrowing = false;
  qsizetype m_next = 0;
  QList<int> m_found;
  bool m_running = false;
  QTimer m_turn;
};
