#pragma once

#include "rcon/listreply.h"

#include <QStringList>

#include <functional>

class QPushButton;
class TListBox;
class TMainContext;

// Shows one server list: logs the listing's start, holds the Refresh button while the reply
// arrives, and replaces the rows when it is complete (after an optional reordering).
void BindServerList(TMainContext& context, TListKind kind, TListBox* list, QPushButton* refresh,
                    std::function<void(QStringList&)> arrange = {});
