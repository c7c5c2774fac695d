#include "platform/ui/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_charHeight = std::max(1, metrics.height());
}

QFont DialogFont(int pointSize)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    return font;
}

QFont PaneFont()
{
    QFont font;
    // MS Gothic where it is installed; IPAGothic draws a Japanese character
    // exactly two blanks wide, which the aligned colons of the panes need.
    font.setFamilies({QStringLiteral("MS Gothic"), QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}
