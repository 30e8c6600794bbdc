#include "app/win32/Console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>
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

std::wstring CommandLineOf(const std::vector<std::string>& words) {
  std::wstring line;
  for (std::size_t n = 0; n < words.size(); ++n) {
    const std::wstring word = win32window::Widen(words[n]);
    if (n > 0) line += L' ';
    if (n == 0) {
      // The program's path is read up to its closing quote, without escapes
      // (a path has no quotes).
      line += L'"' + word + L'"';
      continue;
    }
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += word;
      continue;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped;
      // elsewhere they stand for themselves.
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');  // before the closing quote
    line += L'"';
  }
  return line;
}

bool RunAgain(const std::vector<std::string>& words, int& status, std::string& error) {
  std::wstring exe(MAX_PATH, L'\0');
  DWORD n = 0;
  while ((n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()))) ==
         exe.size()) {
    exe.resize(exe.size() * 2);  // a long path: again with more room
  }
  exe.resize(n);
  std::vector<std::string> all{win32window::Narrow(exe)};
  all.insert(all.end(), words.begin(), words.end());
  std::wstring line = CommandLineOf(all);
  STARTUPINFOW start{};
  start.cb = sizeof(start);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &process)) {
    error = "cannot start " + all.front() + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  status = static_cast<int>(code);
  return true;
}

}  // namespace win32console
