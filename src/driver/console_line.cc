#include "driver/console_line.h"

#include <string>

#include "driver/driver_texts.h"

void WriteConsoleLine(Console& console, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  console.Write(line);
}

std::string BannerText() {
  std::string text = "\r\n";
  text += kTitleLine;
  text += "\r\n";
  text += kNoticeLine;
  text += "\r\n";
  return text;
}

std::string UsageText() {
  std::string text(kUsageLine1);
  text += "\r\n";
  text += kUsageLine2;
  text += "\r\n";
  text += kUsageLine3;
  return text;
}
