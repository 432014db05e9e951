// The messages of the file locks that let several users share one data
// directory: a look-up or mask file that another process is changing is
// waited for, and a lock that cannot be had says why.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"
#include "shell/messages.h"

namespace kro {

// The text for a lock that was not granted (dos.last_error() tells why).
std::string lock_failure_text(const Dos& dos, std::string_view path);
// Shows it over InfoText 67.
void report_lock_failure(const Dos& dos, Messages& messages, std::string_view path);
// The message of a save of path that failed (dos.last_error() tells why).
std::string save_failure_text(const Dos& dos, std::string_view path);
// The line the screens show while they wait for a file.
std::string lock_wait_text(std::string_view path);

}  // namespace kro
