// Decoding the page blocks of papers that an editor shows.
#pragma once

#include <imagehelpers.h>

#include <win/types.h>

// Decodes each block into its page (taking the blocks over, nulling the handles, with
// bTakeOwnership). An A4 page takes tens of milliseconds, so all but the first decode on
// threads of their own meanwhile; a block that does not decode leaves its page empty.
void DecodePageBlocks(HGLOBAL *blocks, SharedBitmap *pages, int count, bool bTakeOwnership);
