#pragma once
// The login entry in the registry: a string value under Run, and its approval as a binary
// value under Explorer\StartupApproved\Run, both beneath one root (HKEY_CURRENT_USER for the
// system's store).

#include <windows.h>

#include <memory>

#include "login_entry_store.hpp"

namespace platform::ext {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupApprovedKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The store beneath `root`, which must stay open as long as the store lives. Tests point it at
// a private key; the system's store uses HKEY_CURRENT_USER.
std::unique_ptr<LoginEntryStore> make_registry_login_entry_store(HKEY root);

}  // namespace platform::ext
