/*
 * Holds the shared worker as a function-local static, started by the first call.
 */
#include "base/background.h"

using namespace Qt::StringLiterals;

namespace Background {

TWorkerThread& Worker() {
  static TWorkerThread worker(u"background"_s);
  return worker;
}

}  // namespace Background
