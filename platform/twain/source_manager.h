// The source manager behind DSM_Entry: one per process, shared by every thread. It lists the
// sources of its providers (SANE devices, the folder sources named in TWAIN_FOLDER_SOURCES,
// and whatever a program or test adds) under ids that stay the same for the life of the
// process, keeps each application's and each open source's state, delivers a source's events
// through the enabling thread's message queue and runs native transfers.
#pragma once

#include <win/types.h>

namespace twain {

// The message a source posts to the thread that enabled it: wParam is the source's id,
// lParam the event (MSG_XFERREADY, MSG_CLOSEDSREQ). MSG_PROCESSEVENT recognises it.
inline constexpr UINT kSourceEventMessage = 0xC0F1;

// Environment variable listing folders (separated by ':') to offer as folder sources.
inline constexpr char kFolderSourcesVariable[] = "TWAIN_FOLDER_SOURCES";

} // namespace twain
