/*
 * Lays out a fixed-size about box in dialog units, which the dialog's own font turns into pixels,
 * so the layout grows with the font.
 */
#include "app/CAboutDlg.h"

#include "app/AppIcon.h"
#include "platform/ui/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner)
{
    setFont(DialogFont(9));
    // Must follow setFont, since the units are taken from font() as it is now.
    const DialogUnits du(font());
    setWindowTitle(QString::fromUtf8("バージョン情報 Kestrune"));
    setFixedSize(du.X(235), du.Y(55));

    auto* icon = new QLabel(this);
    const QRect iconRect = du.Rect(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(AppIcon().pixmap(iconRect.size()));
    icon->setProperty("controlId", 128);

    auto* name = new QLabel(QStringLiteral("Merrowby Version 1.0"), this);
    name->setGeometry(du.Rect(40, 10, 119, 8));
    auto* line = new QLabel(QString::fromUtf8("iPodの曲をバックアップ"), this);
    line->setGeometry(du.Rect(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setProperty("controlId", 1);
    ok->setGeometry(du.Rect(178, 7, 50, 16));
    // Enter then closes the box, just as a click does.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
