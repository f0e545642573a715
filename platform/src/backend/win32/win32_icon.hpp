#pragma once
// Icons made from RGBA pixels (the application context's window icon, a tray image).

#include <windows.h>

#include <cstdint>
#include <span>
#include <utility>

#include "platform/result.hpp"

namespace platform::win32 {

// Owns one HICON.
class UniqueIcon {
public:
    UniqueIcon() = default;
    explicit UniqueIcon(HICON icon) noexcept : icon_(icon) {}
    ~UniqueIcon() {
        if (icon_) ::DestroyIcon(icon_);
    }
    UniqueIcon(UniqueIcon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
    UniqueIcon& operator=(UniqueIcon&& other) noexcept {
        if (this != &other) {
            if (icon_) ::DestroyIcon(icon_);
            icon_ = std::exchange(other.icon_, nullptr);
        }
        return *this;
    }
    UniqueIcon(const UniqueIcon&) = delete;
    UniqueIcon& operator=(const UniqueIcon&) = delete;

    HICON get() const noexcept { return icon_; }

private:
    HICON icon_ = nullptr;
};

// `rgba` holds width * height pixels, rows top to bottom, straight (not premultiplied) alpha.
Result<UniqueIcon> icon_from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace platform::win32
