#pragma once

#include <QPixmap>
#include <QSize>

// The banner across the main window and the about box's logo, drawn rather than shipped.
QPixmap DrawBanner(QSize size);
QPixmap DrawLogo(int side);
