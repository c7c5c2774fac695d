#pragma once

#include <QIcon>

// The program's icon, drawn in code: a note on a disc.
QIcon AppIcon();
