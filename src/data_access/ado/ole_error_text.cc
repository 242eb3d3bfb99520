/*
 * Words a failed COM call by filling one string from successive sources, each tried only while the
 * string is still empty after trimming.
 */
#include "data_access/ado/ole_error_text.h"

#include <cstdio>

#include "base/error_text.h"
#include "base/text_format.h"
#include "data_access/ado/ado_texts.h"

std::string HexCode(uint32_t code) {
  // Eight digits plus the terminating NUL; code 5 gives "00000005".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%.8X", static_cast<unsigned>(code));
  return digits;
}

std::string ComposeOleErrorText(std::string_view call_description,
                                const std::function<std::string()>& provider_description,
                                const std::function<std::string(uint32_t)>& system_text,
                                uint32_t code) {
  std::string text = TrimErrorText(call_description);
  // An empty std::function is skipped, since calling it would throw std::bad_function_call.
  if (text.empty() && provider_description) text = TrimErrorText(provider_description());
  if (text.empty() && system_text) text = TrimErrorText(system_text(code));
  if (text.empty()) text = FormatText(kOleErrorText, {HexCode(code)});
  return text;
}
