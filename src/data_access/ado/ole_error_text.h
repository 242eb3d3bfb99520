#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How the Windows data-access layer words a failed COM call. Pure text
// rules, kept free of OS headers so that they are tested on every platform.

// `code` as eight upper-case hexadecimal digits.
std::string HexCode(uint32_t code);

// The text of a failed call with result `code`: the first of these that is
// not empty once trimmed (TrimErrorText): `call_description`, the
// description the failing call left; `provider_description()`, the
// description of the provider's first error on the connection
// (Connection.Errors(0).Description), which keeps the provider's own text
// when the call left none; `system_text(code)`, the system's message for the
// code. When all are empty: "OLE error " and the code as eight upper-case
// hexadecimal digits. The sources are asked in this order, each only when
// the ones before it gave nothing.
std::string ComposeOleErrorText(std::string_view call_description,
                                const std::function<std::string()>& provider_description,
                                const std::function<std::string(uint32_t)>& system_text,
                                uint32_t code);
