#pragma once

#include "rcon/listreply.h"

#include <QStringList>

#include <functional>

class QPushButton;
class TListBox;
class TMainContext;

// Shows one server list: logs the listing's start line, holds the Refresh button while the
// reply arrives, and replaces the rows when it is complete. `arrange` turns the reply's lines
// into rows (pairing, sorting); without it each line is a row.
void BindServerList(TMainContext& context, TListKind kind, const QString& startLine, TListBox* list,
                    QPushButton* refresh, std::function<QStringList(QStringList)> arrange = {});
