#include "app/win32/Console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/win32/WideText.h"

#include <windows.h>
// After <windows.h>: the shell's calls need its types.
#include <shellapi.h>
#include <shlobj.h>

namespace win32console {
namespace {

// The handle the platform gave the program for `which` leads somewhere (a
// file, a pipe or a console).
bool Leads(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// A console is there to write to: this process's own.
bool HasConsole() {
  HANDLE h = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Opens the standard stream `stream` on the console's `device`.
void Reopen(std::FILE* stream, const wchar_t* device, const char* mode) {
  if (std::freopen(device == std::wstring_view(L"CONIN$") ? "CONIN$" : "CONOUT$", mode, stream)) {
    return;
  }
  // A C runtime that refuses to reopen a stream the program never had (wine's
  // does): the stream is given one opened on the console.
  HANDLE h = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_TEXT);
  if (fd < 0) {
    CloseHandle(h);
    return;
  }
  if (std::FILE* opened = _fdopen(fd, mode)) *stream = *opened;
}

}  // namespace

void AttachParentConsole() {
  const bool in = Leads(STD_INPUT_HANDLE);
  const bool out = Leads(STD_OUTPUT_HANDLE);
  const bool err = Leads(STD_ERROR_HANDLE);
  // Attaching fails where the process has a console already (wine gives the
  // parent's to a window program too); the streams are opened on it all the same.
  if (!(in && out && err) && (AttachConsole(ATTACH_PARENT_PROCESS) || HasConsole())) {
    // What the caller redirected stays redirected.
    if (!out) Reopen(stdout, L"CONOUT$", "w");
    if (!err) Reopen(stderr, L"CONOUT$", "w");
    if (!in) Reopen(stdin, L"CONIN$", "r");
  }
  // Our texts are UTF-8 ("µF", "kΩ").
  SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> Arguments() {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 0; i < count; ++i) words.push_back(win32window::Narrow(wide[i]));
  LocalFree(wide);
  return words;
}

std::filesystem::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // a long path: try again with more room
  }
  return std::filesystem::path(path).parent_path();
}

bool Writable(const std::filesystem::path& folder) {
  const std::filesystem::path probe =
      folder / (L"zintra-write-test-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool RoamingAppData(std::filesystem::path& folder, std::string& error) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
  if (SUCCEEDED(result)) folder = path;
  CoTaskMemFree(path);
  if (FAILED(result)) {
    error = "the user's application data folder is not known (" +
            std::to_string(static_cast<unsigned long>(result)) + ")";
    return false;
  }
  return true;
}

}  // namespace win32console
