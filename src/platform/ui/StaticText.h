#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// A left-aligned static text at rect (pixels). The fonts here can draw a line
// wider than a dialog layout allowed for; the text then widens to the right
// rather than cut the line.
QLabel* AddStaticText(QWidget* parent, const QRect& rect, const QString& text);
// Sets the text of such a static, widening it as needed.
void SetStaticText(QLabel* label, const QString& text);
