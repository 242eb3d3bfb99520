#include "driver/console_line.h"

#include <string>

#include "driver/driver_texts.h"

void WriteConsoleLine(Console& console, std::string_view text) {
  std::string line(text);
  line += kConsoleLineBreak;
  console.Write(line);
}

std::string BannerText() {
  std::string text(kConsoleLineBreak);
  text += kTitleLine;
  text += kConsoleLineBreak;
  text += kNoticeLine;
  text += kConsoleLineBreak;
  return text;
}

std::string UsageText() {
  std::string text(kUsageLine1);
  text += kConsoleLineBreak;
  text += kUsageLine2;
  text += kConsoleLineBreak;
  text += kUsageLine3;
  return text;
}
