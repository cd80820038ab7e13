#pragma once

#include <QString>
#include <QStringView>

class QLineEdit;
class QWidget;

// One-line edits take a pasted line break as one blank, so a paste of several lines does what
// the user meant instead of being refused when it is sent. Carriage return and line feed
// together are one break; a NUL is one too.
QString BlankLineBreaks(QStringView text);
// Hooks the edit: whatever the user puts into it (paste, drop) has its breaks blanked.
void BlankLineBreaksOfEdit(QLineEdit* edit);
// Every one-line edit under the window now, and every one that takes the focus from now on
// (a list cell's editor, an input box), anywhere in the program.
void BlankLineBreaksOfEdits(QWidget* window);
