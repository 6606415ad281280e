// A named mutex in the session's Local\ namespace whose name carries the
// user's SID, so that two users in one session never meet on it. The
// system closes the handle when the process ends, however it ends, and the
// mutex goes with the last handle.
#include "platform/instance_lock.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/wide_path.h"

namespace sv {

namespace {

constexpr const wchar_t* kMutexPrefix = L"Local\\stageview-";

// The system's message for `code`, on one line.
std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : Narrow(message);
}

struct CloseHandleOf {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleOf>;

// The SID of the user this process runs as, in its S-1-5-... form.
std::wstring UserSid(std::string& error) {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    error = "cannot read this process's user: " + SystemMessage(GetLastError());
    return {};
  }
  const OwnedHandle token(rawToken);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    error = "cannot read this process's user: " + SystemMessage(GetLastError());
    return {};
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    error = "cannot read this process's user: " + SystemMessage(GetLastError());
    return {};
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

struct InstanceLock::Token {
  explicit Token(HANDLE held) : mutex(held) {}
  OwnedHandle mutex;
};

std::string UserLockPlace(std::string& error) {
  const std::wstring sid = UserSid(error);
  return sid.empty() ? std::string() : Narrow(kMutexPrefix + sid);
}

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() = default;

// Whoever creates the mutex first holds the lock; it is never waited on,
// only made, so its ownership by a thread plays no part.
bool InstanceLock::Acquire(const std::string& place, std::string& error) {
  Release();
  const std::wstring name = Widen(place);
  SetLastError(ERROR_SUCCESS);
  OwnedHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  const DWORD cause = GetLastError();
  if (mutex && cause == ERROR_ALREADY_EXISTS) {
    error = kAlreadyRunning;
    return false;
  }
  if (!mutex) {
    // One this process may not open was made by an instance of this user
    // running elevated: it is taken all the same.
    error =
        cause == ERROR_ACCESS_DENIED ? kAlreadyRunning : "cannot make the lock " + place + ": " + SystemMessage(cause);
    return false;
  }
  token_ = std::make_unique<Token>(mutex.release());
  return true;
}

void InstanceLock::Release() { token_.reset(); }

}  // namespace sv
