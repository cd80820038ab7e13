// One timed showing of a long ban list, either through the program's own Bans tab or through
// the least a Qt client must do to show the same rows (the floor). One measurement per process,
// so the peak memory printed belongs to that measurement alone.

#include "support/benchprogram.h"

#include "uisupport/listbox.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr char kFrameStart = '\x02';
constexpr char kTerminator = '\x04';

struct TResult {
  qsizetype rows = 0;
  double ms = 0;
  qint64 baseKb = 0;  // peak before the request: the client's fixed cost
};

// Lets shows, layouts and first paints settle so they are not counted.
constexpr int kSettleMs = 200;

// One ban line, painted once before the clock starts so both clients have their fonts and
// glyphs ready: the first text ever drawn loads them, which is no part of showing a list.
const QString kSampleRow = u"Key: 0123456789abcdef0123456789abcdef Time Left: 86399"_s;

TResult RunProgram(const TServerOptions& options) {
  TBenchProgram program;
  auto* list = program.Find<TListBox>("BansListBox");
  auto* refresh = program.Find<QPushButton>("RefeshBansButton");
  program.Show("BansTabSheet");
  list->Rows().SetRows({kSampleRow});
  list->repaint();
  list->Rows().Clear();
  list->repaint();
  program.LogIn(options.host, options.port, options.password);

  bool replaced = false;
  QObject::connect(list->model(), &QAbstractItemModel::modelReset,
                   [&replaced] { replaced = true; });

  TResult result;
  result.baseKb = PeakKb();
  QElapsedTimer clock;
  clock.start();
  refresh->click();
  if (!WaitFor([&] { return replaced && refresh->isEnabled() && list->AllRowsPlaced(); },
               options.timeoutMs))
    Fail(u"the ban list did not arrive"_s);
  list->repaint();
  result.ms = double(clock.nsecsElapsed()) / 1e6;
  result.rows = list->Count();
  return result;
}

TResult RunFloor(const TServerOptions& options) {
  QListView view;
  QStringListModel model;
  view.setUniformItemSizes(true);
  view.setModel(&model);
  // About the size of the Bans tab's list in the main window as it opens.
  view.resize(648, 294);
  view.show();
  Idle(kSettleMs);
  model.setStringList({kSampleRow});
  view.repaint();
  model.setStringList({});
  view.repaint();

  QTcpSocket socket;
  FloorLogIn(socket, options.host, options.port, options.password.toLatin1());
  Idle(kSettleMs);

  QByteArray reply;
  qsizetype scanned = 0;
  bool shown = false;
  QObject::connect(&socket, &QIODevice::readyRead, [&] {
    reply.append(socket.readAll());
    const qsizetype end = reply.indexOf(kTerminator, scanned);
    scanned = reply.size();
    if (end < 0) return;
    QStringList rows;
    rows.reserve(reply.count('\n') + 1);
    qsizetype start = 0;
    while (start < end) {
      qsizetype lineEnd = reply.indexOf('\n', start);
      if (lineEnd < 0 || lineEnd > end) lineEnd = end;
      if (lineEnd > start)
        rows.append(QString::fromLatin1(QByteArrayView(reply).sliced(start, lineEnd - start)));
      start = lineEnd + 1;
    }
    model.setStringList(std::move(rows));
    shown = true;
  });

  const QByteArray request = kFrameStart + QByteArray("exec admin.listBannedKeys\n");
  TResult result;
  result.baseKb = PeakKb();
  QElapsedTimer clock;
  clock.start();
  socket.write(request);
  if (!WaitFor([&] { return shown; }, options.timeoutMs)) Fail(u"the ban list did not arrive"_s);
  view.repaint();
  result.ms = double(clock.nsecsElapsed()) / 1e6;
  result.rows = model.rowCount();
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QCommandLineOption modeOption(u"mode"_s, u"program or floor"_s, u"mode"_s);
  QCommandLineParser parser;
  const TServerOptions options = ProcessServerOptions(
      parser, u"Times one showing of the ban list: the program's Bans tab or the floor."_s,
      {modeOption}, 600000);
  const QString mode = parser.value(modeOption);

  TResult result;
  if (mode == u"program"_s)
    result = RunProgram(options);
  else if (mode == u"floor"_s)
    result = RunFloor(options);
  else
    Fail(u"--mode must be program or floor"_s);

  std::printf("rows=%lld ms=%.1f peak_kb=%lld base_kb=%lld\n", static_cast<long long>(result.rows),
              result.ms, static_cast<long long>(PeakKb()), static_cast<long long>(result.baseKb));
  std::fflush(stdout);
  return 0;
}
