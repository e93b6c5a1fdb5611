// What the program's window tests share: a private settings home, a platform whose sign-ins
// answer as told, and pumping until something has happened.
#pragma once

#include "globals.h"
#include "network/netwkserver.h"

#include <ui/testing/ui_test_kit.h>

#include <win/message_queue.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

// XDG folders under a fresh temporary folder for the test's life.
class TempHome {
public:
  // mkdtemp fills in the XXXXXX of the pattern in place, so the same string then names the new
  // folder. Old values are saved before a variable is replaced; nullopt marks one that was unset,
  // which the destructor must tell apart from one set to an empty string.
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-app-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("no temporary folder");
    m_folder = pattern;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      const char *old = std::getenv(name);
      m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }
    ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_folder / "state").c_str(), 1);
  }
  // Restores the environment, unsetting what was unset before, and then deletes the folder. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempHome() {
    for (const auto &[name, value] : m_saved) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  const std::filesystem::path &Folder() const { return m_folder; }

private:
  std::filesystem::path m_folder;
  std::vector<std::pair<const char *, std::optional<std::string>>> m_saved;
};

// Sign-ins that answer as told, optionally held until released. Tests keep one for the
// whole program, so a pool thread still inside it never meets a freed object.
class ScriptedSignIn : public NetwkServer {
public:
  struct Call {
    std::string account, password, env, token, refreshToken;
  };

  // The call is recorded before the wait, so Calls() shows a sign-in that is still held. Waiting
  // gives up m_mutex, which lets Script, Calls and Release run meanwhile. The answer is read after
  // waking, so a result scripted during the hold is the one returned.
  int Login(std::string &errorText, std::string &userName, std::string &roleCode,
            std::string &regionId, std::string &areaId, const char *account,
            const char *password) override {
    std::unique_lock lock(m_mutex);
    m_calls.push_back({account, password, "", "", ""});
    m_wake.wait(lock, [&] { return !m_hold; });
    return Answer(errorText, userName, roleCode, regionId, areaId);
  }
  // Ignores m_hold and answers at once. Account and password stay empty in the record, which tells
  // it apart from a password sign-in.
  int LoginByToken(std::string &errorText, std::string &env, std::string token,
                   std::string refreshToken, std::string, std::string, std::string &userName,
                   std::string &roleCode, std::string &regionId, std::string &areaId) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({"", "", env, token, refreshToken});
    return Answer(errorText, userName, roleCode, regionId, areaId);
  }
  int ListExams(std::string &, bool, int, std::list<_EXAM_ITEM> &) override { return 0; }

  void Script(int result, std::string message, std::string roles = "XXGLY", bool hold = false) {
    std::lock_guard lock(m_mutex);
    m_result = result;
    m_message = std::move(message);
    m_roles = std::move(roles);
    m_hold = hold;
  }
  // The flag changes under the mutex, so a Login between its check and its wait cannot miss the
  // notification.
  void Release() {
    {
      std::lock_guard lock(m_mutex);
      m_hold = false;
    }
    m_wake.notify_all();
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Counts answers given, whereas Calls() lists sign-ins begun: with a single Login held, Calls()
  // has one entry and this is still 0.
  int Returned() {
    std::lock_guard lock(m_mutex);
    return m_returned;
  }
  // The message and roles stay as last scripted; only the result, the hold and the records start
  // afresh.
  void Reset() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_returned = 0;
    m_hold = false;
    m_result = 0;
  }

private:
  // Both sign-ins call this with m_mutex held. A negative result is a failure: it sets the error
  // text and leaves the user fields as the caller had them. Zero or more fills them in.
  int Answer(std::string &errorText, std::string &userName, std::string &roleCode,
             std::string &regionId, std::string &areaId) {
    errorText = m_message;
    if (m_result >= 0) {
      userName = "张老师";
      roleCode = m_roles;
      regionId = "region-9";
      areaId = "area-3";
    }
    ++m_returned;
    return m_result;
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Call> m_calls;
  int m_result = 0;
  std::string m_message;
  std::string m_roles = "XXGLY";
  bool m_hold = false;
  int m_returned = 0;
};

inline ScriptedSignIn &Platform() {
  static ScriptedSignIn *platform = new ScriptedSignIn; // outlives pool threads
  return *platform;
}

// Pumps until the condition holds (bounded).
inline bool PumpUntil(uitest::UiTestKit &kit, const std::function<bool()> &condition) {
  // 3000 rounds with a 5 ms sleep give the condition at least 15 seconds. It is checked on the
  // calling thread after each pumping, so it may read window state directly.
  for (int round = 0; round < 3000; ++round) {
    kit.PumpUntilIdle();
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Takes a quit message a closed main window left, so later modal loops run.
inline void DrainQuit() {
  MSG message;
  while (PeekMessage(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// These are globals of the process, so without this a signed-in user would carry over into the
// next test.
inline void ClearUser() {
  g_strAccount.clear();
  g_strUserName.clear();
  g_strUserRoles.clear();
  g_strRegionId.clear();
  g_strAreaId.clear();
  g_bMaximized = 0;
}

} // namespace apptest
