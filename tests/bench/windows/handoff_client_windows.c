/* The floor for a second launch on Windows: a static program that does only the hand-off
 * exchange. It finds the running instance's receiver window by class and title and sends it one
 * WM_COPYDATA (data identifier 1542, "cwd|argv0" and a NUL), waiting for the answer.
 * Usage: handoff_client KEY        exit status 0 when answered 1 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 2 || strlen(argv[1]) > 200) return 2;
    wchar_t key[256], name[300], title[300];
    if (!MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, key, 256)) return 2;
    swprintf(name, 300, L"%ls-sic", key);
    swprintf(title, 300, L"%ls-siw", key);
    HWND receiver = FindWindowW(name, title);
    if (!receiver) return 1;
    char text[8192], cwd[4096];
    if (!GetCurrentDirectoryA(sizeof cwd, cwd)) cwd[0] = '\0';
    int length = snprintf(text, sizeof text, "%s|%s", cwd, argv[0]);
    if (length < 0 || (size_t)length + 1 > sizeof text) return 2;
    COPYDATASTRUCT data = {1542, (DWORD)length + 1, text};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(receiver, WM_COPYDATA, 0, (LPARAM)&data, SMTO_ABORTIFHUNG, 20000, &answer)) return 1;
    return answer == 1 ? 0 : 1;
}
