#include "win32_icon.hpp"

#include <cstring>

#include "os/system_error_windows.hpp"

namespace platform::win32 {

Result<UniqueIcon> icon_from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
        rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return fail("icon: the image is empty or its pixels do not match its size");
    }
    // A top-down 32-bit DIB: the system reads straight alpha from it and ignores the mask.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(width);
    header.bV5Height = -static_cast<LONG>(height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                        nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!colour || !bits) return fail(os::last_error_text("icon: cannot create its bitmap"));
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out[i + 0] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i + 0];
        out[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = ::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask ? ::CreateIconIndirect(&info) : nullptr;
    const DWORD error = ::GetLastError();
    ::DeleteObject(colour);
    if (mask) ::DeleteObject(mask);
    if (!icon) return fail(os::system_error_text("icon: cannot create it", error));
    return UniqueIcon(icon);
}

}  // namespace platform::win32
