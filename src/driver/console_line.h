#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

// Writes `text` unchanged, then CR LF, as one write.
void WriteConsoleLine(Console& console, std::string_view text);

// The four-line banner (empty line, title, notice, empty line).
std::string BannerText();

// The three lines of the usage text, joined by CR LF.
std::string UsageText();
