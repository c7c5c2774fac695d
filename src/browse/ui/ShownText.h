#pragma once

#include <QString>

#include <string_view>

// A tag text (UTF-8) as one line of a cell or label: a tab, line or
// paragraph break shows as a blank and any other control character as
// U+FFFD, so that none cuts the text or breaks the row.
QString ShownText(std::string_view text);
