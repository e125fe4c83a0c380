// The user's words for a save that wrote nothing: "Сохранить как..." and "Сохранить вид..." word
// their failures alike.
#pragma once

#include <exception>
#include <string>
#include <system_error>

// "Не удалось сохранить файл NAME (reason)".
std::string SaveFailureText(const std::string& fileName, const std::string& reason);

// Why a file could not be made, written or read, from the system's error (or a replacement's
// refusal, platform::ReplaceRefusal), in the user's words.
std::string SystemErrorReason(const std::error_code& error);

// Why a save failed, from what it threw: the system's error or a lack of memory in the user's
// words, anything else by its own text.
std::string SaveFailureReason(const std::exception& error);
