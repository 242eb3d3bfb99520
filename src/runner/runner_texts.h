#pragma once

#include <string_view>

// The tool runner's messages.

inline constexpr std::string_view kCannotStartMessage = "Cannot start process.";
inline constexpr std::string_view kReasonLabel = "Reason: ";
inline constexpr std::string_view kMessageLineBreak = "\r\n";
inline constexpr std::string_view kExecutionFailedMessage = "Process execution failed.";
