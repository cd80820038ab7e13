// libFuzzer harness: menu.xml. Any bytes give a menu whose links hang together (parents before
// children, each child listed once by its parent), handlers only on the categories' direct
// children, and actions for every item.
#include "fuzzsupport.h"

#include "players/messagemenu.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml = FuzzBytes(data, size);
  TMessageMenu menu;
  menu.topLevel.append(7);
  QString error;
  const TMenuLoad load = ParseMessageMenu(xml, u"menu.xml"_s, &menu, &error);
  FUZZ_CHECK(load != TMenuLoad::NotFound);
  FUZZ_CHECK((load == TMenuLoad::Loaded) == error.isEmpty());
  if (load == TMenuLoad::Loaded) FUZZ_CHECK(menu.topLevel.size() >= 4);

  const qsizetype count = menu.items.size();
  qsizetype linked = 0;
  for (const int top : menu.topLevel) {
    FUZZ_CHECK(top >= 0 && top < count && menu.items[top].parent == -1);
    FUZZ_CHECK(menu.items[top].category == TMenuCategory::None);
    ++linked;
  }
  for (qsizetype i = 0; i < count; ++i) {
    const TMenuItem& item = menu.items[i];
    FUZZ_CHECK(item.parent >= -1 && item.parent < i);
    for (const int child : item.children) {
      FUZZ_CHECK(child > i && child < count && menu.items[child].parent == i);
      ++linked;
    }
    const bool bindable = item.parent >= 0 && menu.items[item.parent].parent == -1 &&
                          menu.topLevel.indexOf(item.parent) < 4;
    if (!bindable) FUZZ_CHECK(item.category == TMenuCategory::None);
    // A separator line is never bound, whatever its category.
    if (item.IsSeparator()) FUZZ_CHECK(item.category == TMenuCategory::None);
    if (load == TMenuLoad::Loaded && bindable && !item.IsSeparator())
      FUZZ_CHECK(item.category != TMenuCategory::None);

    const TMenuAction action =
        MenuAction(item.category, item.caption, u"|ccc| "_s, item.caption, true);
    FUZZ_CHECK(action.chatCommand.isEmpty() == (item.category == TMenuCategory::None));
    FollowUpCommand(action.followUp, item.caption, item.caption);
  }
  FUZZ_CHECK(linked == count);
  return 0;
}
