#pragma once

#include <QFont>
#include <QRect>

// Dialog units, the measure dialog layouts are given in: a quarter of the
// dialog font's average character width across, an eighth of its height down.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const { return units * m_charWidth / 4; }
    int Y(int units) const { return units * m_charHeight / 8; }
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

private:
    int m_charWidth;
    int m_charHeight;
};

// The dialog font: the application's font at the given point size.
QFont DialogFont(int pointSize);
// The fixed-pitch Japanese face at a 12-pixel character height that panes
// and the control strip use.
QFont PaneFont();
