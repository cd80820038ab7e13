// One start-up, measured in a process of its own (bench/startup runs it and takes medians).
//
//   --mode program --program-folder P --working-folder W
//       the windows exactly as the program builds them (CreateKorvaneWindows), the main
//       window shown; stops at its first paint.
//   --mode floor --census "QPushButton=31,QLabel=40,QLabel/hidden=12,..."
//       a bare QMainWindow with that many widgets of each kind in plain layouts, the hidden
//       ones in a hidden holder; stops at its first paint.
//
// Prints one line: "painted_ns=<CLOCK_MONOTONIC at the end of the first paint> hwm_kb=<VmHWM>
// widgets=<QWidgets in the window> census=<kind=count,...>". The caller notes the clock
// before it starts the process, so the time covers exec, loading and the start-up itself.

#include "support/benchsupport.h"

#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QDockWidget>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace {

qint64 MonotonicNs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The nearest Qt class a widget is made of: our own classes count as what they derive from.
QString QtKind(const QWidget* widget) {
  const QMetaObject* meta = widget->metaObject();
  while (meta->superClass() && meta->className()[0] != 'Q') meta = meta->superClass();
  return QString::fromLatin1(meta->className());
}

// Widgets that a form places (they have names); parts that Qt makes inside composite widgets
// (scroll bars, viewports, headers, "qt_" names) come again with the composite in the floor.
QMap<QString, int> Census(const QWidget* window) {
  QMap<QString, int> census;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) ||
        qobject_cast<const QTabBar*>(widget->parentWidget()))
      continue;
    // Hidden: on another tab, in a dialog not shown, a hidden button.
    const bool shown = widget->isVisibleTo(window) && widget->window() == window;
    census[QtKind(widget) + (shown ? QString() : QStringLiteral("/hidden"))] += 1;
  }
  return census;
}

QString CensusText(const QMap<QString, int>& census) {
  QStringList parts;
  for (auto it = census.begin(); it != census.end(); ++it)
    parts.append(it.key() + u'=' + QString::number(it.value()));
  return parts.join(u',');
}

QWidget* MakeWidget(const QString& kind, QWidget* parent) {
  static const QMap<QString, std::function<QWidget*(QWidget*)>> kMakers = {
      {QStringLiteral("QPushButton"),
       [](QWidget* p) { return new QPushButton(QStringLiteral("Button"), p); }},
      {QStringLiteral("QLabel"), [](QWidget* p) { return new QLabel(QStringLiteral("Label"), p); }},
      {QStringLiteral("QLineEdit"), [](QWidget* p) { return new QLineEdit(p); }},
      {QStringLiteral("QCheckBox"),
       [](QWidget* p) { return new QCheckBox(QStringLiteral("Check"), p); }},
      {QStringLiteral("QRadioButton"),
       [](QWidget* p) { return new QRadioButton(QStringLiteral("Radio"), p); }},
      {QStringLiteral("QGroupBox"),
       [](QWidget* p) { return new QGroupBox(QStringLiteral("Group"), p); }},
      {QStringLiteral("QListView"), [](QWidget* p) { return new QListView(p); }},
      {QStringLiteral("QListWidget"), [](QWidget* p) { return new QListWidget(p); }},
      {QStringLiteral("QTableWidget"), [](QWidget* p) { return new QTableWidget(20, 1, p); }},
      {QStringLiteral("QSpinBox"), [](QWidget* p) { return new QSpinBox(p); }},
      {QStringLiteral("QToolButton"), [](QWidget* p) { return new QToolButton(p); }},
      {QStringLiteral("QComboBox"), [](QWidget* p) { return new QComboBox(p); }},
      {QStringLiteral("QPlainTextEdit"), [](QWidget* p) { return new QPlainTextEdit(p); }},
      {QStringLiteral("QTabWidget"), [](QWidget* p) { return new QTabWidget(p); }},
      {QStringLiteral("QStatusBar"), [](QWidget* p) { return new QStatusBar(p); }},
      {QStringLiteral("QMenu"), [](QWidget* p) { return new QMenu(p); }},
      {QStringLiteral("QDialog"), [](QWidget* p) { return new QDialog(p); }},
      {QStringLiteral("QTreeView"), [](QWidget* p) { return new QTreeView(p); }},
      {QStringLiteral("QTreeWidget"), [](QWidget* p) { return new QTreeWidget(p); }},
      {QStringLiteral("QSplitter"), [](QWidget* p) { return new QSplitter(p); }},
      {QStringLiteral("QFrame"), [](QWidget* p) { return new QFrame(p); }},
      {QStringLiteral("QDockWidget"), [](QWidget* p) { return new QDockWidget(p); }},
  };
  const auto maker = kMakers.find(kind);
  if (maker != kMakers.end()) return (*maker)(parent);
  return new QWidget(parent);
}

// A window that notes the end of its first paint: a zero timer queued from the top-level
// paint runs once the whole backing store, children included, has been painted and flushed.
class TPaintWatch : public QObject {
 public:
  TPaintWatch(QWidget* window, std::function<void()> done) : m_window(window), m_done(done) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
      m_seen = true;
      QTimer::singleShot(0, m_window, m_done);
    }
    return false;
  }

 private:
  QWidget* m_window;
  std::function<void()> m_done;
  bool m_seen = false;
};

[[noreturn]] void Report(QWidget* window) {
  const qint64 paintedNs = MonotonicNs();
  const qint64 peakKb = PeakKb();
  std::printf("painted_ns=%lld hwm_kb=%lld widgets=%lld census=%s\n", (long long)paintedNs,
              (long long)peakKb, (long long)window->findChildren<QWidget*>().size(),
              qPrintable(CensusText(Census(window))));
  std::fflush(stdout);
  // Teardown is not part of either measurement.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("mode"), QStringLiteral("program or floor"), QStringLiteral("mode")});
  parser.addOption(
      {QStringLiteral("program-folder"), QStringLiteral("folder"), QStringLiteral("path")});
  parser.addOption(
      {QStringLiteral("working-folder"), QStringLiteral("folder"), QStringLiteral("path")});
  parser.addOption(
      {QStringLiteral("census"), QStringLiteral("kind=count,..."), QStringLiteral("census")});
  parser.process(application);

  if (parser.value(QStringLiteral("mode")) == QStringLiteral("program")) {
    SetUpKorvaneApplication();
    static TScriptedDialogs dialogs;
    static std::unique_ptr<TMainForm> form =
        CreateKorvaneWindows({parser.value(QStringLiteral("program-folder")),
                              parser.value(QStringLiteral("working-folder")), &dialogs});
    if (!form || !dialogs.errors.isEmpty()) {
      std::fprintf(stderr, "start-up failed: %s\n", qPrintable(dialogs.errors.join(u'|')));
      return 2;
    }
    static TPaintWatch watch(form.get(), [] { Report(form.get()); });
    form->show();
    return QApplication::exec();
  }

  // The floor: the same kinds and numbers of widgets, nothing else.
  static QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor"));
  auto* central = new QWidget(&window);
  auto* grid = new QGridLayout(central);
  auto* holder = new QWidget(central);
  auto* holderLayout = new QGridLayout(holder);
  holder->hide();
  window.setCentralWidget(central);
  int shown = 0;
  int hidden = 0;
  constexpr int kColumns = 12;
  for (const QString& entry :
       parser.value(QStringLiteral("census")).split(u',', Qt::SkipEmptyParts)) {
    const QString key = entry.section(u'=', 0, 0);
    const int count = entry.section(u'=', 1).toInt();
    const bool isHidden = key.endsWith(QStringLiteral("/hidden"));
    const QString kind = key.section(u'/', 0, 0);
    for (int i = 0; i < count; ++i) {
      if (kind == QStringLiteral("QMainWindow")) continue;
      if (kind == QStringLiteral("QStatusBar") && !isHidden) {
        window.statusBar()->setObjectName(QStringLiteral("w"));
        continue;
      }
      if (kind == QStringLiteral("QDialog") || kind == QStringLiteral("QMenu")) {
        MakeWidget(kind, &window)->setObjectName(QStringLiteral("window"));
        continue;
      }
      QWidget* widget = MakeWidget(kind, isHidden ? holder : central);
      widget->setObjectName(QStringLiteral("w"));
      if (isHidden) {
        holderLayout->addWidget(widget, hidden / kColumns, hidden % kColumns);
        ++hidden;
      } else {
        grid->addWidget(widget, shown / kColumns, shown % kColumns);
        ++shown;
      }
    }
  }
  window.resize(798, 619);
  static TPaintWatch watch(&window, [] { Report(&window); });
  window.show();
  return QApplication::exec();
}
