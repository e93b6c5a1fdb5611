// Copying, freeing and writing movable global-memory blocks (page images handed around).
#pragma once

#include <string>

#include <win/global_memory.h>

// A new zero-initialised block holding the same bytes; null without a block or when the
// source cannot be locked. The source's lock count is left as it was.
HGLOBAL CopyHGlobal(HGLOBAL block);
// A new block holding the bytes; null when no memory could be had.
HGLOBAL HGlobalFromBytes(const std::string &bytes);
// Frees the block; null does nothing.
void FreeHGlobal(HGLOBAL block);
// Writes the block's bytes to folder/fileName, replacing an existing file and creating the
// folder with every missing parent first. Nothing happens for an empty folder or name or
// a null block.
void WriteHGlobalToFile(const std::string &folder, const std::string &fileName, HGLOBAL block);
