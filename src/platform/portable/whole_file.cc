#include "platform/whole_file.h"

#include "base/text_format.h"
#include "platform/platform_texts.h"

std::string TooLargeText(size_t max_size) {
  return FormatText(kTooLargeReason, {std::to_string(max_size)});
}
