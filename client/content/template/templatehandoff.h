// Hands a template to the page that opened the check dialog: the pages' current images as
// PNG blocks by position and the configuration text, sent with WM_TEMPLATE_CONFIG.
#pragma once

#include <control/controlpager.h>
#include <pagekey.h>

#include <win/types.h>

#include <map>
#include <string>

// Sends the pages' images (positions from 1 in key order; encoding stops at the first image
// that fails) and the text to the window and waits until it has handled them. The receiver
// takes a block by setting its entry to null; the blocks left are freed here. The number of
// images sent.
int SendTemplateConfig(HWND window, const std::map<PageKey, ControlPager *> &pages,
                       const std::string &configText);
