#pragma once

#include <QIcon>
#include <QImage>

// The program's icon, a note on a disc, drawn from the SVG file that is also
// installed for the desktop (data/MERROWBY_APP_ID.svg, built in as a resource).
QIcon AppIcon();

// The icon drawn at size x size pixels; the installed PNGs are these images.
QImage AppIconImage(int size);
