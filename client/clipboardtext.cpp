/*
 * Hands a text to the desktop's clipboard, taking null as an empty text.
 */
#include <clipboardtext.h>

#include <win/desktop.h>

int CopyTextToClipboard(const char *text) { return SetClipboardText(text ? text : "") ? 1 : 0; }
