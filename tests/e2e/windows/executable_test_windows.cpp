// What Windows sees of orvane-desktop.exe before it runs: the subsystem, the DLLs it needs,
// the version block, the icon group and the manifest. ORVANE_APP names the executable.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring app_path() {
    const char* path = std::getenv("ORVANE_APP");
    if (!path) return {};
    std::wstring wide(std::strlen(path) + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return wide;
}

// The image loaded as data only: its resources and headers, nothing run.
struct Image {
    HMODULE module = LoadLibraryExW(app_path().c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    ~Image() {
        if (module) FreeLibrary(module);
    }
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module, name, type);
        if (!found) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return data ? std::string(data, SizeofResource(module, found)) : std::string();
    }
};

std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) return L"<missing>";
    return static_cast<const wchar_t*>(value);
}

TEST(Executable, IsAWindowedProgramWithItsVersionBlock) {
    const std::wstring path = app_path();
    ASSERT_FALSE(path.empty()) << "ORVANE_APP is not set";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000002u);  // 0.2
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"CompanyName", L"dovrent"},  {L"FileDescription", L"Orvane"}, {L"FileVersion", L"0.2.0"},
        {L"ProductName", L"Orvane"},   {L"ProductVersion", L"0.2.0"},
    };
    for (const auto& [name, expected] : strings) {
        EXPECT_EQ(version_string(block, name), expected) << static_cast<const void*>(name);
    }
}

TEST(Executable, CarriesOneIconGroupOfSixImagesAndItsManifest) {
    Image image;
    ASSERT_NE(image.module, nullptr) << GetLastError();

    // GRPICONDIR: reserved, type 1, count, then 14-byte entries (width, height, ...).
    const std::string group = image.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const auto count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
    ASSERT_EQ(count, 6);
    ASSERT_EQ(group.size(), 6u + 14u * 6u);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const auto width = static_cast<unsigned char>(group[static_cast<std::size_t>(6 + 14 * i)]);
        sizes.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

    const std::string manifest = image.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

TEST(Executable, NeedsNothingButSystemLibrariesAndRunsWithoutAConsole) {
    Image image;
    ASSERT_NE(image.module, nullptr);
    // A data-file mapping: the low bits of the handle mark it; the headers are at the base.
    const auto* base = reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(image.module) & ~ULONG_PTR{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // Statically linked: no compiler runtime DLL (libstdc++, libgcc, libwinpthread) to ship.
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(imports.VirtualAddress, 0u);
    std::vector<std::string> names;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry) {
        names.emplace_back(reinterpret_cast<const char*>(base + entry->Name));
    }
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
        EXPECT_NE(_strnicmp(name.c_str(), "lib", 3), 0) << name << " is not a system library";
    }
}

}  // namespace
