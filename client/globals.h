// The scanning client's process-wide objects. They are all defined in globals.cpp, in the
// order they are built before the program starts; they are destroyed in reverse order after
// it ends, so the logger's owner goes last. No constructor reads a file, the registry or the
// network, needs a display, or throws.
#pragma once

#include "applogger.h"

#include <win/types.h>

#include <atomic>
#include <cstdint>
#include <locale>
#include <map>
#include <string>
#include <vector>

extern AppLoggerOwner g_pAppLogger;

// The chat robot's webhook address with its access token; empty until start-up reads it
// from the settings (ReadRobotWebhook), and empty when it is not configured.
extern std::string g_strRobotWebhook;

class ContentBase;

// The main window (FrameMain); null until the program has created it. Worker threads post
// to it (device changes, the platform client's notices).
extern HWND g_hWndMain;
// The main window's current page, null when there is none; written on the UI thread only.
extern ContentBase *g_pCurrentPage;

// The signed-in user.
extern std::string g_strAccount; // typed at the sign-in dialog; empty after a URL launch
extern std::string g_strUserName;
extern std::string g_strUserId;
extern std::string g_strLoginPassword; // the encrypted text the sign-in request carried
extern std::string g_strUserRoles;
extern std::string g_strRegionId;
extern std::string g_strAreaId;

// 1 while the client's windows fill the work area through their maximise button (the main
// window starts so), 0 after restore.
extern int g_bMaximized;

// The exam list's chosen ids and each exam's teach mode.
extern std::string g_strChosenIds[4];
extern std::map<std::string, std::string> g_mapExamFlag;

// The exam and course each page kind remembers.
extern std::string g_strLastExamRescan;
extern std::string g_strLastCourseRescan;
extern std::string g_strLastExamStatist;
extern std::string g_strLastCourseStatist;
extern std::string g_strLastExamLocal;
extern std::string g_strLastExamPattern;
extern std::string g_strLastCoursePattern;
extern std::string g_strLastExamQuantity;
extern std::string g_strLastCourseQuantity;
extern std::string g_strLastExamProgress;
extern std::string g_strLastCourseProgress;
extern std::string g_strLastExamTemplate;
extern std::string g_strLastCourseTemplate;

extern std::string g_strTemplateConfig;
extern std::atomic<std::int32_t> g_nUploadedBytes;
extern std::vector<std::string> g_vecIpAddresses;

inline constexpr char g_strUploadEndedMsg[] = "已结束阅卷，请继续阅卷后再上传试卷！";

// The result editor's remembered recognition template and its working folder.
extern std::string g_strEditorTemplate;
extern std::string g_strEditorFolder;

// Orders student names: the Chinese locale and its collate facet (pinyin order).
extern const std::locale g_localeChinese;
extern const std::collate<char> *const g_pCollateChinese;

extern std::string g_strScannerName;
