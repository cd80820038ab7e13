/*
 * Filters a row list in slices driven by a zero-interval single-shot timer. SetText or a change of
 * the rows begins a reading through Restart; ReadSlice gathers matching indices, restarts the
 * timer until the end, then hands the result to the model in one go.
 */
#include "uisupport/rowfilter.h"

#include "uisupport/rowlistmodel.h"

namespace {
// Rows read between looks at the clock.
constexpr qsizetype kRowsPerLook = 1024;
}  // namespace

TRowFilter::TRowFilter(TRowListModel& model, QObject* parent) : QObject(parent), m_model(model) {
  m_matcher.setCaseSensitivity(Qt::CaseInsensitive);
  m_turn.setSingleShot(true);
  m_turn.setInterval(0);
  connect(&m_turn, &QTimer::timeout, this, &TRowFilter::ReadSlice);
  // New rows show unfiltered, and a row removed midway moves the rows not yet read: read
  // again. A row removed from a filtered list leaves the rest as they were.
  connect(&m_model, &TRowListModel::RowsChanged, this, [this] {
    if (m_text.isEmpty() || (!m_running && m_model.Filtered())) return;
    m_applied.clear();
    Restart(false);
  });
}

void TRowFilter::SetText(const QString& text) {
  if (text == m_text) return;
  // Only a finished reading can be narrowed: with "ab" applied, each row holding "abc" is already
  // among those shown. While a reading runs, a new text reads every row.
  const bool narrow = !m_applied.isEmpty() && !m_running &&
                      text.contains(m_applied, Qt::CaseInsensitive) && m_model.Filtered();
  m_text = text;
  if (m_text.isEmpty()) {
    m_running = false;
    m_turn.stop();
    m_found = {};
    m_candidates = {};
    m_applied.clear();
    m_model.SetShown(std::nullopt);
    Q_EMIT Applied();
    return;
  }
  Restart(narrow);
}

void TRowFilter::Restart(bool narrow) {
  m_matcher.setPattern(m_text);
  m_narrowing = narrow;
  m_candidates = narrow ? *m_model.Shown() : QList<int>();
  m_next = 0;
  m_found = {};
  m_running = true;
  m_turn.start();
}

void TRowFilter::ReadSlice() {
  if (!m_running) return;
  QElapsedTimer clock;
  clock.start();
  const QStringList& rows = m_model.Rows();
  const qsizetype end = m_narrowing ? m_candidates.size() : rows.size();
  while (m_next < end) {
    // With 2500 rows the clock is looked at after 1024, 2048 and 2500, so a turn reads at least
    // one block.
    const qsizetype stop = std::min(end, m_next + kRowsPerLook);
    for (; m_next < stop; ++m_next) {
      const int row = m_narrowing ? m_candidates.at(m_next) : int(m_next);
      // Indices are met in ascending order, as SetShown requires.
      if (m_matcher.indexIn(rows.at(row)) >= 0) m_found.append(row);
    }
    if (clock.elapsed() >= kSliceMs) break;
  }
  if (m_next < end) {
    m_turn.start();
    return;
  }
  // Settled before SetShown and Applied, so their receivers see the reading as finished.
  m_running = false;
  m_candidates = {};
  m_applied = m_text;
  m_model.SetShown(std::move(m_found));
  m_found = {};
  Q_EMIT Applied();
}
