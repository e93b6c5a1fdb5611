// Puts a text on the clipboard.
#pragma once

// 1, or 0 when the clipboard could not take it.
int CopyTextToClipboard(const char *text);
