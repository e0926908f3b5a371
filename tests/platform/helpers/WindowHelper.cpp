// A second process for the cross-process message tests.
//   serve CLASS [SCALE]  makes a top-level window of class CLASS and a message-only window of
//                        class CLASS.hidden, starts a second thread that makes no queue for
//                        half a second and then pumps, printing "second <message> <wParam>
//                        <lParam>" for what it gets, prints "ready <window> <message-only
//                        window> <thread id> <second thread's id>" and pumps its main thread, printing one line for
//                        each message it gets: "window <message> <wParam> <lParam>" (window procedure), "thread
//                        <message> <wParam> <lParam>" (thread messages), "copydata <data value> <hex bytes>"
//                        (WM_COPYDATA, answered with the byte count), and "quit <code>" before it ends with 0. A posted
//                        WM_APP + 1 makes it stop looking at its queue for wParam ms. SCALE is
//                        given to Win32PosixTestSetTimeoutScale.
//   raw SOCKET WINDOW UID  runs as user UID (when not 0), connects to SOCKET itself and posts
//                        WM_APP to WINDOW; prints "answered <error>", or "refused" when the
//                        other side closes the connection.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "MessageFrame.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string bytes;
    for (DWORD index = 0; index < data->cbData; ++index) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<const unsigned char*>(data->lpData)[index]);
      bytes += pair;
    }
    Say("copydata " + std::to_string(data->dwData) + " " + (bytes.empty() ? "-" : bytes));
    return static_cast<LRESULT>(data->cbData);
  }
  if (message >= WM_USER)
    Say("window " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
  return DefWindowProcA(window, message, wParam, lParam);
}

int Serve(const char* className, double scale) {
  if (scale > 0) Win32PosixTestSetTimeoutScale(scale);
  std::string hidden = std::string(className) + ".hidden";
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = className;
  if (RegisterClassExA(&windowClass) == 0) return 3;
  windowClass.lpszClassName = hidden.c_str();
  if (RegisterClassExA(&windowClass) == 0) return 3;
  HWND window =
      CreateWindowExA(0, className, "helper", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND messageOnly = CreateWindowExA(0, hidden.c_str(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr || messageOnly == nullptr) return 3;
  std::promise<DWORD> secondId;
  std::thread([&secondId] {
    secondId.set_value(GetCurrentThreadId());
    Sleep(500);
    MSG got;
    while (GetMessageW(&got, nullptr, 0, 0) > 0)
      Say("second " + std::to_string(got.message) + " " + std::to_string(got.wParam) + " " +
          std::to_string(got.lParam));
  }).detach();
  Say("ready " + Hex(reinterpret_cast<uintptr_t>(window)) + " " + Hex(reinterpret_cast<uintptr_t>(messageOnly)) + " " +
      std::to_string(GetCurrentThreadId()) + " " + std::to_string(secondId.get_future().get()));
  MSG message;
  for (;;) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) break;
    if (message.hwnd == nullptr) {
      Say("thread " + std::to_string(message.message) + " " + std::to_string(message.wParam) + " " +
          std::to_string(message.lParam));
      continue;
    }
    if (message.message == WM_APP + 1) {
      Say("stall " + std::to_string(message.wParam));
      Sleep(static_cast<DWORD>(message.wParam));
      continue;
    }
    DispatchMessageW(&message);
  }
  Say("quit " + std::to_string(message.wParam));
  return 0;
}

// Speaks the frames by hand, so that nothing of the layer's own client checks the other side.
int Raw(const char* socketPath, const char* windowText, const char* userText) {
  auto user = static_cast<uid_t>(std::strtoul(userText, nullptr, 10));
  if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) return 3;
  int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Say(std::string("cannot connect: ") + std::strerror(errno));
    return 0;
  }
  win32posix::MessageFrame request;
  request.kind = win32posix::MessageFrameKind::PostMessage;
  request.sequence = 1;
  request.window = std::strtoull(windowText, nullptr, 16);
  request.message = WM_APP;
  std::vector<uint8_t> bytes = win32posix::EncodeMessageFrame(request);
  auto size = static_cast<uint32_t>(bytes.size());
  uint8_t header[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                       static_cast<uint8_t>(size >> 24)};
  bytes.insert(bytes.begin(), header, header + 4);
  if (send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    Say("refused");
    return 0;
  }
  pollfd entry{connection, POLLIN, 0};
  uint8_t answer[256];
  ssize_t got = poll(&entry, 1, 5000) == 1 ? recv(connection, answer, sizeof answer, 0) : -1;
  win32posix::MessageFrame reply;
  if (got <= 4 || !win32posix::DecodeMessageFrame(answer + 4, static_cast<size_t>(got) - 4, &reply)) {
    Say(got < 0 && errno != ECONNRESET ? "no answer" : "refused");
    return 0;
  }
  Say("answered " + std::to_string(reply.error));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) return Serve(argv[2], argc >= 4 ? std::atof(argv[3]) : 0);
  if (argc >= 5 && std::strcmp(argv[1], "raw") == 0) return Raw(argv[2], argv[3], argv[4]);
  return 2;
}
