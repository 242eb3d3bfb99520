#pragma once

#include <string_view>

// The ADO backend's texts: the failures it gives as the reasons of its
// steps, each a whole sentence; every "%s" is filled in by FormatText
// (base/text_format.h), in order.

// A failed call that no component, provider or system describes.
// %s: its result code, eight upper-case hexadecimal digits.
inline constexpr std::string_view kOleErrorText = "OLE error %s";

// An ADO class that cannot be made: its name; why (the call's text).
inline constexpr std::string_view kCannotCreateText = "Cannot create %s: %s";

// An ADO member that was to give an object and gave none. %s: the member.
inline constexpr std::string_view kNoObjectText = "ADO returned no object for %s";

// The thread's COM set-up was refused. %s: CoInitialize's answer, eight
// upper-case hexadecimal digits.
inline constexpr std::string_view kCoInitializeAnsweredText = "CoInitialize answered %s";

inline constexpr std::string_view kCannotConvertText = "Cannot convert a text to UTF-16";
inline constexpr std::string_view kBindOutOfOrderText =
    "Parameters must be bound in order";
inline constexpr std::string_view kNoRowText = "The query returned no row";
inline constexpr std::string_view kNoNumberText = "The query returned no number";
inline constexpr std::string_view kNotRunText = "The query has not run";
