/*
 * Defines the state that the client's windows and pages share, in an order that matters for
 * construction and destruction.
 */
#include "globals.h"

#include "chinesecollate.h"

AppLoggerOwner g_pAppLogger;

std::string g_strRobotWebhook;

HWND g_hWndMain = nullptr;
// FrameMain changes this together with an atomic page id, which is what other threads read.
ContentBase *g_pCurrentPage = nullptr;

std::string g_strAccount;
std::string g_strUserName;
std::string g_strUserId;
std::string g_strLoginPassword;
std::string g_strUserRoles;
std::string g_strRegionId;
std::string g_strAreaId;

int g_bMaximized = 0;

std::string g_strChosenIds[4];
std::map<std::string, std::string> g_mapExamFlag;

std::string g_strLastExamRescan;
std::string g_strLastCourseRescan;
std::string g_strLastExamStatist;
std::string g_strLastCourseStatist;
std::string g_strLastExamLocal;
std::string g_strLastExamPattern;
std::string g_strLastCoursePattern;
std::string g_strLastExamQuantity;
std::string g_strLastCourseQuantity;
std::string g_strLastExamProgress;
std::string g_strLastCourseProgress;
std::string g_strLastExamTemplate;
std::string g_strLastCourseTemplate;

std::string g_strTemplateConfig;
// Atomic, so threads can update the count without a lock.
std::atomic<std::int32_t> g_nUploadedBytes{0};
std::vector<std::string> g_vecIpAddresses;

std::string g_strEditorTemplate;
std::string g_strEditorFolder;

// The facet below belongs to this locale. Being const, the locale cannot be assigned another
// value, which would leave that pointer dangling.
const std::locale g_localeChinese = MakeChineseLocale();
// Needs the locale above, defined before it in this file.
const std::collate<char> *const g_pCollateChinese =
    &std::use_facet<std::collate<char>>(g_localeChinese);

std::string g_strScannerName;
